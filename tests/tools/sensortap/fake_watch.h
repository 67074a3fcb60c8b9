// What the sensortap tests add to the recording fake host: the breakpoint
// operations, recorded here, and the fonts the display checks are laid out in.
#pragma once

#include <vector>

#include "fake_host.h"
#include "framework/ops/sensor.h"
#include "framework/menu.h"

namespace fake {

struct Watch {
    kx_word handle;
    kx_word address;
    kx_word flags;
    kx_gdb_handler handler;
};

struct Watches {
    int setups = 0;
    std::vector<Watch> added;      // every gdb_add_watchpoint, in order
    std::vector<kx_word> deleted;  // every gdb_delete_bkpt
};
extern Watches watches;

// fake::reset, no watchpoints, and the display's fonts.
void reset_with_watches();

// Watchpoints still set (added, not deleted), by address.
std::vector<Watch> live_watches();

}  // namespace fake
