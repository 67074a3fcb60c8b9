/*
 * Records the plug-in's watchpoint calls in the global watches, and lets a test find the handlers
 * still set and fire them itself. reset_with_watches has to run before each test that looks at
 * these records, or counts and handles carry over from the last one.
 */
#include "fake_watch.h"

namespace fake {
Watches watches;

void reset_with_watches() {
    reset();
    watches = Watches{};
    set_fonts({14, 7}, {20, 10}, {32, 16});
}

std::vector<Watch> live_watches() {
    std::vector<Watch> v;
    for (const Watch& w : watches.added) {
        bool gone = false;
        for (kx_word d : watches.deleted) gone |= d == w.handle;
        if (!gone && w.handle) v.push_back(w);
    }
    return v;
}
}  // namespace fake

using fake::watches;

extern "C" {
int gdb_setup(void) {
    watches.setups++;
    return 0;
}
kx_word gdb_add_watchpoint(kx_word address, kx_word flags, kx_gdb_handler handler) {
    // Starts at 100, so no handle is ever 0.
    kx_word h = watches.added.size() + 100;
    watches.added.push_back({h, address, flags, handler});
    return h;
}
int gdb_delete_bkpt(kx_word handle) {
    watches.deleted.push_back(handle);
    return 0;
}
}
