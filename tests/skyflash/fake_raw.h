// A small stand-in for the host operations the skyflash plug-in calls, so its
// sources run inside a test binary: raw frames of a chosen geometry, and a record
// of every drawing, sleeping, menu and task call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/raw/raw_frame.h"

namespace fake {

struct Call {
    std::string op;  // "fill", "line", "text", "sleep", "request", "release", "update", "menu", "task"
    int a = 0, b = 0, c = 0, d = 0, e = 0;
    std::string text;
};
extern std::vector<Call> calls;
std::vector<Call> calls_of(const std::string& op);

// Geometry of every frame the fake serves; also written into raw_info.
void set_geometry(int width, int height, int x1, int x2);
const kxh::raw::Geometry& geometry();
void set_menu_shown(bool shown);
void set_live_view(bool on);
void reset();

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
