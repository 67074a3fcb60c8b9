// Gain of the raw live view, set by the image sensor from the CMOS values its
// routines wrote: each rendered frame's values above black are multiplied by it.
#pragma once

namespace kxh::raw {
void set_live_gain(double gain);  // 1 leaves frames as rendered
double live_gain();
}  // namespace kxh::raw
