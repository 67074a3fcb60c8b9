// Bench scenarios: one command per line ('#' starts a comment, arguments may be
// double-quoted).
//
//   load FILE.mo            load and link a module
//   init                    init of the loaded modules, callbacks registered
//   deinit                  deinit, in reverse order
//   run MS                  advance virtual time: tasks, frames, timers
//   prop ID VALUE           property change to the handlers of ID
//   menu NAME               print the entries of a top-level menu
//   draw MENU LABEL...      draw an entry (its update callback may draw the screen)
//   select DELTA MENU LABEL...  activate an entry
//   set SYMBOL VALUE        write a word; get SYMBOL prints one
//   call SYMBOL [ARGS...]   call a function, print its result
//   expect TEXT             the console holds TEXT
//   expect-draw TEXT [X Y]  a text drawn since the last clear equals TEXT (at X, Y)
//   expect-no-draw TEXT     no text drawn since the last clear equals TEXT
//   expect-draws N          exactly N texts were drawn since the last clear
//   clear                   forget the drawn texts, clear the overlay
//   screenshot FILE.png     the overlay as PNG
//   draws                   print the texts drawn since the last clear
//   count                   print the instructions executed so far
//   irq [SOURCE...]         interrupts ("short", "nesting" or a source word), taken
//                           in turn when the guest runs with IRQs unmasked
#pragma once

#include <istream>
#include <string>

#include "arm/emulator/bench.h"

namespace kxb {
// Runs a scenario; false with "line N: reason".
bool run_scenario(Bench& b, std::istream& in, std::string* error);
bool run_command(Bench& b, const std::string& line, std::string* error);
}  // namespace kxb
