// What the camera module's tests add to the recording fake host: the clock,
// pictures, buttons, properties and movie calls, and the record as one line per
// call.
#pragma once
#include <string>

#include "fake_host.h"

namespace camtest {
// Everything asked since the last clear_log, lines joined by "; ".
std::string host_log();
void clear_log();
// The next take_picture fails; prop_request refuses id 0xdead.
void fail_next_picture();
// fake::reset, the menu shown and the properties' first values.
void reset_host();
}  // namespace camtest
