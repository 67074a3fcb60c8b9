// Bench scenarios: one command per line ('#' starts a comment, arguments may be
// double-quoted). The commands kxhost's scenarios also have take the same names
// and arguments there (host/README.md): wait, prop, expect, expect-not,
// expect-count, mark, echo, expect-drawn, expect-not-drawn, fill, screenshot.
//
//   load FILE.mo            load and link a module
//   init                    init of the loaded modules, callbacks registered
//   deinit                  deinit, in reverse order
//   wait TIME               advance virtual time (250, 250ms, 2s): tasks, frames,
//                           timers ("run MS" is the older name)
//   prop NAME|ID VALUE      property change to the handlers of the property
//   menu NAME               print the entries of a top-level menu
//   draw MENU LABEL...      draw an entry (its update callback may draw the screen)
//   select DELTA MENU LABEL...  activate an entry
//   set SYMBOL VALUE        write a word; get SYMBOL prints one
//   call SYMBOL [ARGS...]   call a function, print its result
//   expect TEXT [within TIME]  the console holds TEXT since the last mark (with
//                           within, time runs until it does)
//   expect-not TEXT         ... does not hold TEXT; expect-count TEXT N: N times
//   mark                    later expects read only newer console text
//   echo TEXT               writes TEXT to the bench's log
//   expect-drawn X Y FONT TEXT  the overlay shows exactly TEXT drawn at X, Y with
//                           the font word; expect-not-drawn: it does not
//   fill COLOUR X Y W H     fills an overlay rectangle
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
