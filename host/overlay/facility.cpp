// kxhost's overlay facility: the shared overlay (shared/overlay) cleared at
// boot, and the drawing operations the plug-ins call.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "framework/font.h"
#include "host/core/core.h"
#include "host/overlay/overlay.h"

using namespace kxh;

extern "C" {
struct kx_font font_small = {14, 8};
struct kx_font font_med = {20, 10};
struct kx_font font_large = {32, 16};
}

namespace kxh {
namespace {
// The fonts are loaded before the facilities boot; the plug-ins' font records
// tell their metrics.
void put_font_records() {
    struct { kx_font* rec; int size; } fonts[] = {{&font_small, 1}, {&font_med, 2}, {&font_large, 3}};
    for (auto& f : fonts) {
        overlay::FontMetrics m = overlay::metrics(f.size);
        if (m.height > 0) *f.rec = {kx_word(m.height), kx_word(m.width)};
    }
}

FacilityRegistrar reg({.name = "overlay", .order = 1, .boot = [] {
                           overlay::reset();
                           put_font_records();
                       }});
}  // namespace
}  // namespace kxh

extern "C" {

// The whole formatted text, however long (a full-screen text is about 1000 characters).
static std::string format_v(const char* fmt, va_list ap) {
    char buf[1024];
    va_list again;
    va_copy(again, ap);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    std::string s;
    if (n >= 0 && size_t(n) < sizeof buf) {
        s.assign(buf, size_t(n));
    } else if (n >= 0) {
        s.resize(size_t(n) + 1);
        vsnprintf(s.data(), s.size(), fmt, again);
        s.resize(size_t(n));
    }
    va_end(again);
    return s;
}

void bmp_printf(unsigned font, int x, int y, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = format_v(fmt, ap);
    va_end(ap);
    std::lock_guard g(overlay::lock());
    overlay::framebuffer().text(font, x, y, s);
}
void big_bmp_printf(unsigned font, int x, int y, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = format_v(fmt, ap);
    va_end(ap);
    std::lock_guard g(overlay::lock());
    overlay::framebuffer().big_text(font, x, y, s);
}
void bmp_fill(int colour, int x, int y, int w, int h) {
    std::lock_guard g(overlay::lock());
    overlay::framebuffer().fill(colour, x, y, w, h);
}
void draw_line(int x1, int y1, int x2, int y2, int colour) {
    std::lock_guard g(overlay::lock());
    overlay::framebuffer().line(x1, y1, x2, y2, colour);
}
}
