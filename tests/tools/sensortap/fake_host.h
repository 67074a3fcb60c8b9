// A small stand-in for the host operations the sensortap plug-in calls, so its
// sources run inside a test binary: a record of the drawing, breakpoint, file and
// task calls, an in-memory card file, and switches that make allocation or file
// creation fail.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/ops/sensor.h"
#include "framework/menu.h"

namespace fake {

struct Text {
    unsigned font;
    int x, y;
    std::string text;
};
struct Fill {
    int colour, x, y, w, h;
};
struct Watch {
    kx_word handle;
    kx_word address;
    kx_word flags;
    kx_gdb_handler handler;
};

struct Host {
    // What the plug-in did.
    int setups = 0;
    std::vector<Watch> added;         // every gdb_add_watchpoint, in order
    std::vector<kx_word> deleted;     // every gdb_delete_bkpt
    std::vector<Text> texts;
    std::vector<Fill> fills;
    std::vector<std::string> console;
    std::vector<std::string> tasks;   // "name priority stack"
    void (*task_fn)(void*) = nullptr;
    std::vector<void*> allocated, freed;
    std::vector<size_t> alloc_sizes;
    std::vector<std::string> created;  // paths given to FIO_CreateFileEx
    std::string file;                  // bytes written to the one open file
    int closes = 0;
    int beeps = 0;
    int sleeps = 0;
    std::vector<std::string> menus;  // "Movie/ADTG Logging x1"
    // Switches.
    bool fail_alloc = false;
    bool fail_create = false;
    bool menu_shown = false;
    // Called for every msleep of the task (the test's frames and selects).
    std::function<void(int sleep_number)> on_sleep;
};
extern Host host;
void reset();

// Watchpoints still set (added, not deleted), by address.
std::vector<Watch> live_watches();

}  // namespace fake
