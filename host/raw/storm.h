// The storm of the synthetic raw sky, for the rest of the camera's view: the
// live view behind the overlay lights up with the same bolts and flashes.
#pragma once

#include <cstdint>
#include <vector>

#include "shared/raw/sky.h"

namespace kxh::raw {
// The lightning of live-view frame n; none for PGM frames or without a raw source.
kx::raw::Sky::Light storm_light(uint64_t frame);
// The channel of the storm's event i (Sky::bolt_path), so the colour renderings
// draw a bolt where the raw frames have it; empty without a raw source.
std::vector<float> storm_bolt_path(int event);
}  // namespace kxh::raw
