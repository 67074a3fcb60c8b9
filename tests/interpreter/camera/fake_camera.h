// What the camera module's tests add to the recording fake host: the clock,
// pictures, buttons, properties and movie calls, and the record as one line per
// call.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fake_host.h"

namespace camtest {
// Everything asked since the last clear_log, lines joined by "; ".
std::string host_log();
void clear_log();
// The next take_picture fails; prop_request refuses id 0xdead.
void fail_next_picture();
// fake::reset, the menu shown and the properties' first values; no live view.
void reset_host();
// The raw live view: each look (raw_update_params) shows the next level on every
// pixel, the last one repeating; empty: no live view.
extern std::vector<int> raw_levels;
extern size_t raw_look;
// The next look is the first level again.
void restart_live_view();
// get_card_free_kb's answer; the image folder's entries (a "/" ends a folder's name).
extern int free_kb;
extern std::vector<std::string> dcim;
extern size_t found;
// Buttons held from a time of the clock on (the clock goes on with the sleeps).
extern std::map<int, uint32_t> held_from;
}  // namespace camtest
