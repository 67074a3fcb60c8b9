// What the skyflash tests add to the recording fake host: raw frames of a chosen
// geometry, the recorder calls ("request", "release", "update" in fake::host.calls),
// live view on or off, and the fonts the graph checks are laid out in.
#pragma once

#include <cstdint>
#include <vector>

#include "fake_host.h"
#include "shared/raw/raw_frame.h"

namespace fake {

// fake::reset, live view on, no frame, and the graphs' fonts.
void reset_with_raw();

// Geometry of every frame the fake serves; also written into raw_info.
void set_geometry(int width, int height, int x1, int x2);
const kx::raw::Geometry& geometry();
void set_live_view(bool on);

// A packed frame of the current geometry.
struct Frame {
    std::vector<uint16_t> values;
    std::vector<uint8_t> packed;
    explicit Frame(int fill = 0);
    Frame& set(int x, int y, int v);
    Frame& row(int y, int v);
    void* data();  // packs and returns the frame pointer
};

}  // namespace fake
