// A host that records what the camera module asks of it, one line per call.
#pragma once
#include <string>

namespace camtest {
// Everything asked since the last clear, lines joined by "; ".
std::string& host_log();
// The next take_picture fails; prop_request refuses id 0xdead.
void fail_next_picture();
void reset_host();
}  // namespace camtest
