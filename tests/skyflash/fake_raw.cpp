#include "fake_host.h"

#include <cstdarg>
#include <cstdio>

#include "framework/font.h"
#include "framework/ops/camera.h"
#include "framework/ops/raw.h"
#include "framework/ops/tasks.h"
#include "framework/menu.h"

namespace fake {
std::vector<Call> calls;
static kxh::raw::Geometry geom;
static bool menu_shown = false;

std::vector<Call> calls_of(const std::string& op) {
    std::vector<Call> out;
    for (const Call& c : calls)
        if (c.op == op) out.push_back(c);
    return out;
}

const kxh::raw::Geometry& geometry() { return geom; }
void set_menu_shown(bool shown) { menu_shown = shown; }

void set_geometry(int width, int height, int x1, int x2) {
    geom = kxh::raw::Geometry{};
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
Frame& Frame::set(int x, int y, int v) {
    values[(size_t)y * geom.width + x] = (uint16_t)v;
    return *this;
}
Frame& Frame::row(int y, int v) {
    for (int x = 0; x < geom.width; x++) set(x, y, v);
    return *this;
}
void* Frame::data() {
    packed.assign(geom.frame_size(), 0);
    for (int y = 0; y < geom.height; y++)
        kxh::raw::pack_row(&values[(size_t)y * geom.width], geom.width, &packed[(size_t)y * geom.pitch()]);
    return packed.data();
}

void set_live_view(bool on) { lv = on ? 1 : 0; }

void reset() {
    calls.clear();
    menu_shown = false;
    lv = 1;
    raw_info.buffer = nullptr;
}
}  // namespace fake

using fake::Call;
using fake::calls;

extern "C" {
kx_raw_info raw_info;
int lv = 1;
struct kx_font font_small = {12, 6};
struct kx_font font_med = {16, 8};
struct kx_font font_large = {24, 12};

void raw_lv_request(void) { calls.push_back(Call{"request", 0, 0, 0, 0, 0, ""}); }
void raw_lv_release(void) { calls.push_back(Call{"release", 0, 0, 0, 0, 0, ""}); }
int raw_update_params(void) {
    calls.push_back(Call{"update", 0, 0, 0, 0, 0, ""});
    return raw_info.buffer ? 1 : 0;
}
int raw_get_pixel_ex(void* frame, int x, int y) {
    return kxh::raw::get_pixel((const uint8_t*)frame, fake::geom, x, y);
}

void bmp_fill(int colour, int x, int y, int w, int h) { calls.push_back(Call{"fill", colour, x, y, w, h, ""}); }
void draw_line(int x1, int y1, int x2, int y2, int colour) { calls.push_back(Call{"line", x1, y1, x2, y2, colour, ""}); }
void bmp_printf(unsigned font, int x, int y, const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    calls.push_back(Call{"text", (int)font, x, y, 0, 0, buf});
}
void msleep(int ms) { calls.push_back(Call{"sleep", ms, 0, 0, 0, 0, ""}); }
kx_word task_create(const char* name, int priority, int stack, kx_task_fn, void*) {
    calls.push_back(Call{"task", priority, stack, 0, 0, 0, name});
    return 1;
}
int menu_add(const char* menu, struct kx_menu_entry* first, int count) {
    calls.push_back({"menu", count, 0, 0, 0, 0, std::string(menu) + "/" + (first && first->name ? first->name : "")});
    return 0;
}
int gui_menu_shown(void) { return fake::menu_shown ? 1 : 0; }
}
