/*
 * Records drawing calls without drawing a pixel, each once in the ordered calls and once in a
 * typed list.
 */
#include "fake_host.h"
#include "format.h"
#include "framework/ops/draw.h"

using fake::host;

extern "C" {
void bmp_printf(unsigned font, int x, int y, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = fake::vformat(fmt, ap);
    va_end(ap);
    // The copy for the record must come before text is moved away.
    fake::record({"text", (int)font, x, y, 0, 0, text});
    host.texts.push_back({font, x, y, std::move(text), fmt});
}
void bmp_fill(int colour, int x, int y, int w, int h) {
    fake::record({"fill", colour, x, y, w, h, ""});
    host.fills.push_back({colour, x, y, w, h});
}
void draw_line(int x1, int y1, int x2, int y2, int colour) {
    // The colour is the last number here, but the first in a fill.
    fake::record({"line", x1, y1, x2, y2, colour, ""});
    host.lines.push_back({x1, y1, x2, y2, colour});
}
}
