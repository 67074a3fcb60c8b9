/*
 * Serves raw frames and recorder calls from one shared geometry, which sizes frames, packs their
 * rows and locates pixels on reading. A test sets the geometry first, then builds a frame, and
 * points raw_info.buffer at its packed data.
 */
#include "fake_raw.h"

#include "framework/ops/camera.h"
#include "framework/ops/raw.h"

namespace fake {
static kx::raw::Geometry geom;

const kx::raw::Geometry& geometry() { return geom; }

// Leaves raw_info.buffer alone; a Frame built earlier keeps its old size but would be indexed with
// the new width.
void set_geometry(int width, int height, int x1, int x2) {
    geom = kx::raw::Geometry{};
    geom.width = width;
    geom.height = height;
    geom.x1 = x1;
    geom.x2 = x2;
    geom.y2 = height;
    raw_info.height = height;
    raw_info.width = width;
    raw_info.pitch = geom.pitch();
    raw_info.active_x1 = x1;
    raw_info.active_x2 = x2;
    raw_info.active_y2 = height;
}

Frame::Frame(int fill) : values((size_t)geom.width * geom.height, (uint16_t)fill) {}
// Coordinates are unchecked: at width 64, (64, 0) lands on index 64, which is pixel (0, 1).
Frame& Frame::set(int x, int y, int v) {
    values[(size_t)y * geom.width + x] = (uint16_t)v;
    return *this;
}
Frame& Frame::row(int y, int v) {
    for (int x = 0; x < geom.width; x++) set(x, y, v);
    return *this;
}
// Repacks on each call, so later set() calls show only after another data(); the pointer belongs
// to this Frame.
void* Frame::data() {
    packed.assign(geom.frame_size(), 0);
    for (int y = 0; y < geom.height; y++)
        kx::raw::pack_row(&values[(size_t)y * geom.width], geom.width, &packed[(size_t)y * geom.pitch()]);
    return packed.data();
}

void set_live_view(bool on) { lv = on ? 1 : 0; }

void reset_with_raw() {
    reset();
    set_fonts({12, 6}, {16, 8}, {24, 12});
    lv = 1;
    raw_info.buffer = nullptr;
}
}  // namespace fake

extern "C" {
kx_raw_info raw_info;
int lv = 1;

void raw_lv_request(void) { fake::record({"request", 0, 0, 0, 0, 0, ""}); }
void raw_lv_release(void) { fake::record({"release", 0, 0, 0, 0, 0, ""}); }
// Succeeds only once a test has set a buffer; the call is recorded either way.
int raw_update_params(void) {
    fake::record({"update", 0, 0, 0, 0, 0, ""});
    return raw_info.buffer ? 1 : 0;
}
int raw_get_pixel_ex(void* frame, int x, int y) {
    return kx::raw::get_pixel((const uint8_t*)frame, fake::geom, x, y);
}
}
