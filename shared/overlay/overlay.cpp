// Framebuffer, text, layers and the plug-ins' drawing names.
#include "shared/overlay/overlay.h"

#include <atomic>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "shared/overlay/font.h"
#include "framework/font.h"

namespace kx::overlay {
namespace {
// Small, medium, large: heights chosen so the plug-ins' 20-pixel line spacing
// fits the medium font.
const char* const font_files[3] = {"Uni2-Terminus14.psf.gz", "Uni2-Terminus20x10.psf.gz",
                                   "Uni2-Terminus32x16.psf.gz"};
// Indexed by size minus one. Each stays at width 0 until load_fonts() fills it, and draw_text()
// draws nothing for a font in that state.
Font fonts[3];
// The large text style of big_bmp_printf: 11 x 21 cells, so a full-screen text of
// 20 lines of 60 characters (the script viewer's) fits 700 x 420. The font's 22nd
// row is blank in every Latin-1 glyph and is dropped.
const char* const big_font_file = "Uni2-Terminus22x11.psf.gz";
constexpr int big_line_height = 21;
Font big_font;
bool fonts_loaded = false;

// fb_mutex guards the pixels of fb and layer_mutex guards layers. No function here takes one while
// holding the other, so there is no lock order to keep.
std::mutex fb_mutex;
std::unique_ptr<Canvas> fb(new Canvas{});
// Iterates by ascending z; layers with an equal z keep the order in which they were added.
std::multimap<int, LayerFn> layers;
std::mutex layer_mutex;

const Font& font_for(int size) {
    int i = size >= 1 && size <= 3 ? size - 1 : 0;
    return fonts[i];
}

// A camera's on-screen display: plain colours at 1-15, the interface tones the
// plug-ins fill panels with (dark, slightly blue, never neutral grey so they stay
// apart from the live view), the colour cube and the grey ramp the menus use.
Rgb palette_entry(int i) {
    static const Rgb base[16] = {
        {0x30, 0x38, 0x40}, {255, 255, 255}, {0, 0, 0},       {128, 128, 128},
        {225, 45, 40},      {70, 190, 80},   {50, 110, 230},  {245, 210, 50},
        {60, 200, 230},     {210, 70, 200},  {245, 145, 35},  {44, 50, 58},
        {64, 64, 64},       {128, 20, 20},   {20, 100, 30},   {100, 140, 210}};
    static const struct { int index; Rgb rgb; } tones[] = {
        {38, {20, 28, 40}},   // graph background
        {40, {16, 20, 27}},   // full-screen text background
        {42, {40, 48, 62}},   // highlighted band
        {46, {92, 98, 108}},  // frame edge
        {50, {34, 38, 46}},   // panel
        {62, {6, 8, 12}},     // shadow
    };
    if (i < 16) return base[i];
    // The tones must be looked up before the cube, because their indexes lie inside 16..231 and
    // would otherwise get cube colours.
    for (auto& t : tones)
        if (t.index == i) return t.rgb;
    if (i < 232) {
        // Splits the index into base-6 digits, each scaled by 51 so that 5 becomes 255. Index 110
        // gives v = 94, digits 2, 3, 4 and the colour 102, 153, 204.
        int v = i - 16;
        auto level = [](int n) { return uint8_t(n * 51); };
        return {level(v / 36), level((v / 6) % 6), level(v % 6)};
    }
    uint8_t g = uint8_t(8 + (i - 232) * 10);
    return {g, g, g};
}
}  // namespace

Rgb palette(uint8_t index) { return palette_entry(index); }

void Canvas::put(int x, int y, int colour) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    px[y][x] = uint8_t(colour);
}

void Canvas::fill(int colour, int x, int y, int w, int h) {
    int x0 = std::max(0, x), y0 = std::max(0, y);
    // The sum is done in long, so where long is wider than int a huge w cannot overflow. x = 700
    // with w = 100 is cut to columns 700..719; a negative w or h counts as 0 and fills nothing.
    long x1 = std::min<long>(width, long(x) + std::max(0, w));
    long y1 = std::min<long>(height, long(y) + std::max(0, h));
    for (long yy = y0; yy < y1; yy++)
        for (long xx = x0; xx < x1; xx++) px[yy][xx] = uint8_t(colour);
}

void Canvas::line(int x1, int y1, int x2, int y2, int colour) {
    // Clip to the screen first (Liang-Barsky), so far-off end points cost nothing.
    double ax = x1, ay = y1, bx = x2, by = y2;
    // t0..t1 is the part of the segment still inside, as fractions of the way from the first end
    // point to the second.
    double t0 = 0, t1 = 1, dx = bx - ax, dy = by - ay;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {ax, width - 1 - ax, ay, height - 1 - ay};
    for (int i = 0; i < 4; i++) {
        // Parallel to this edge, so either wholly outside it or not limited by it; there is no
        // crossing to divide for.
        if (p[i] == 0) {
            if (q[i] < 0) return;
            continue;
        }
        double r = q[i] / p[i];
        // Negative p means the line enters across this edge, positive that it leaves. From (-100,
        // 10) to (100, 10) the left edge gives r = -100 / -200 = 0.5, so drawing starts at x = 0.
        if (p[i] < 0) t0 = std::max(t0, r);
        else t1 = std::min(t1, r);
        if (t0 > t1) return;
    }
    int cx1 = int(std::lround(ax + t0 * dx)), cy1 = int(std::lround(ay + t0 * dy));
    int cx2 = int(std::lround(ax + t1 * dx)), cy2 = int(std::lround(ay + t1 * dy));
    int ddx = std::abs(cx2 - cx1), ddy = -std::abs(cy2 - cy1);
    int sx = cx1 < cx2 ? 1 : -1, sy = cy1 < cy2 ? 1 : -1;
    int err = ddx + ddy;
    for (;;) {
        put(cx1, cy1, colour);
        if (cx1 == cx2 && cy1 == cy2) break;
        int e2 = 2 * err;
        // Both tests use the error from before either step, so one pass can move in x and y
        // together, which gives the diagonal steps.
        if (e2 >= ddy) { err += ddy; cx1 += sx; }
        if (e2 <= ddx) { err += ddx; cy1 += sy; }
    }
}

namespace {
int draw_text(Canvas& out, const Font& f, unsigned font, int x, int y, std::string_view s, int scale) {
    // Foreground 0 (a font word with only a size) is the default text colour,
    // white: transparent glyphs would only punch holes into what is below.
    int fg = KX_FONT_FG(font) ? int(KX_FONT_FG(font)) : 1, bg = int(KX_FONT_BG(font));
    // A font that is not loaded has no glyph pixels to read.
    if (f.width == 0) return 0;
    scale = std::clamp(scale, 1, 4);
    int cx = x, cy = y, widest = 0;
    for (unsigned char c : s) {
        if (c == '\n') {
            widest = std::max(widest, cx - x);
            cx = x;
            cy += f.height * scale;
            continue;
        }
        // Glyphs right of or below the screen are skipped but still advance cx, so the returned
        // width is that of the whole text, not of its visible part.
        if (cx >= width || cy >= height) {
            cx += f.width * scale;
            continue;
        }
        const uint8_t* g = f.glyph(c);
        for (int gy = 0; gy < f.height; gy++)
            for (int gx = 0; gx < f.width; gx++) {
                bool on = g[gy * f.width + gx];
                if (!on && bg == 0) continue;
                for (int sy = 0; sy < scale; sy++)
                    for (int sx = 0; sx < scale; sx++)
                        out.put(cx + gx * scale + sx, cy + gy * scale + sy, on ? fg : bg);
            }
        cx += f.width * scale;
    }
    return std::max(widest, cx - x);
}
}  // namespace

int Canvas::text(unsigned font, int x, int y, std::string_view s, int scale) {
    return draw_text(*this, font_for(int(KX_FONT_SIZE(font))), font, x, y, s, scale);
}

int Canvas::big_text(unsigned font, int x, int y, std::string_view s) {
    return draw_text(*this, big_font, font, x, y, s, 1);
}

FontMetrics metrics(int size) {
    const Font& f = font_for(size);
    return {f.width, f.height};
}
FontMetrics big_metrics() { return {big_font.width, big_font.height}; }

bool load_fonts(std::string* error) {
    if (fonts_loaded) return true;
    const char* dir = getenv("KXHOST_FONT_DIR");
    std::string base = dir && *dir ? dir : KX_FONT_DIR;
    const char* const hint = " (the fonts come from the Debian package console-setup-linux)";
    for (int i = 0; i < 3; i++) {
        std::string why;
        if (!read_psf(base + "/" + font_files[i], &fonts[i], &why)) {
            *error = why + hint;
            return false;
        }
    }
    std::string why;
    if (!read_psf(base + "/" + big_font_file, &big_font, &why)) {
        *error = why + hint;
        return false;
    }
    if (big_font.height > big_line_height) crop_rows(&big_font, big_line_height);
    fonts_loaded = true;
    return true;
}

// clear(), composite() and the framebuffer form of shows_text() take this mutex themselves, and it
// is not recursive, so a caller must release it before calling them.
std::mutex& lock() { return fb_mutex; }
Canvas& framebuffer() { return *fb; }
void clear() {
    std::lock_guard g(fb_mutex);
    fb->fill(0, 0, 0, width, height);
}

void add_layer(int z, LayerFn fn) {
    std::lock_guard g(layer_mutex);
    layers.emplace(z, std::move(fn));
}

void composite(Canvas& out) {
    {
        std::lock_guard g(fb_mutex);
        out = *fb;
    }
    // The layers are copied and then run with neither mutex held, so a layer function may itself
    // lock the framebuffer or add a layer; an added one first shows in the next composite.
    std::vector<LayerFn> list;
    {
        std::lock_guard g(layer_mutex);
        for (auto& [z, fn] : layers) list.push_back(fn);
    }
    for (auto& fn : list) fn(out);
}

namespace {
std::mutex underlay_mutex;
UnderlayFn underlay;
std::atomic<bool> underlay_on{true};
}  // namespace

void set_underlay(UnderlayFn fn) {
    std::lock_guard g(underlay_mutex);
    underlay = std::move(fn);
}
void show_underlay(bool on) { underlay_on = on; }
bool underlay_shown() { return underlay_on; }

void canvas_rgb(const Canvas& c, uint8_t* rgb) {
    std::vector<uint8_t> under;
    if (underlay_on) {
        // Copied under its mutex and called outside it, so a slow fn does not hold up
        // set_underlay() and fn may call it itself.
        UnderlayFn fn;
        {
            std::lock_guard g(underlay_mutex);
            fn = underlay;
        }
        if (fn) {
            under.resize(size_t(width) * height * 3);
            fn(under.data());
        }
    }
    Rgb pal[256];
    for (int i = 0; i < 256; i++) pal[i] = palette_entry(i);
    // Null when the underlay is off or unset; index 0 then falls through to pal[0], the backdrop.
    const uint8_t* u = under.empty() ? nullptr : under.data();
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint8_t i = c.px[y][x];
            if (i == 0 && u) {
                const uint8_t* p = u + (size_t(y) * width + size_t(x)) * 3;
                *rgb++ = p[0];
                *rgb++ = p[1];
                *rgb++ = p[2];
                continue;
            }
            Rgb p = pal[i];
            *rgb++ = p.r;
            *rgb++ = p.g;
            *rgb++ = p.b;
        }
}

void composite_rgb(uint8_t* rgb) {
    auto c = std::make_unique<Canvas>();
    composite(*c);
    canvas_rgb(*c, rgb);
}

// Walks the cells as draw_text lays them out (scale 1) and judges every visible
// pixel: a lit one holds the text's colour; an unlit one the background, or with
// a transparent background anything but the text's colour, so a blank cell over
// drawn letters, or a glyph inside a larger one, is no match.
std::string text_mismatch(const Canvas& on, unsigned font, int x, int y, std::string_view s, bool big) {
    const Font& f = big ? big_font : font_for(int(KX_FONT_SIZE(font)));
    int fg = KX_FONT_FG(font) ? int(KX_FONT_FG(font)) : 1, bg = int(KX_FONT_BG(font));
    bool compared = false;
    int cx = x, cy = y;
    for (unsigned char c : s) {
        if (c == '\n') {
            cx = x;
            cy += f.height;
            continue;
        }
        const uint8_t* g = f.width ? f.glyph(c) : nullptr;
        for (int gy = 0; g && gy < f.height; gy++)
            for (int gx = 0; gx < f.width; gx++) {
                int px = cx + gx, py = cy + gy;
                if (px < 0 || py < 0 || px >= width || py >= height) continue;
                compared = true;
                bool lit = g[gy * f.width + gx];
                int have = on.px[py][px];
                if (lit ? have == fg : bg ? have == bg : have != fg) continue;
                std::string at = "pixel (" + std::to_string(px) + ", " + std::to_string(py) + ") of '" +
                                 std::string(1, char(c)) + "' is colour " + std::to_string(have);
                if (lit) return at + ", not the text's " + std::to_string(fg);
                if (bg) return at + ", not the background " + std::to_string(bg);
                return at + ", the text's colour, where the text leaves it clear";
            }
        cx += f.width;
    }
    return compared ? "" : "nothing to compare: the text is empty or off the screen";
}

bool shows_text(const Canvas& on, unsigned font, int x, int y, std::string_view s) {
    return text_mismatch(on, font, x, y, s).empty();
}

std::string text_mismatch(unsigned font, int x, int y, std::string_view s, bool big) {
    auto copy = std::make_unique<Canvas>();
    {
        std::lock_guard g(fb_mutex);
        *copy = *fb;
    }
    return text_mismatch(*copy, font, x, y, s, big);
}

bool shows_text(unsigned font, int x, int y, std::string_view s) { return text_mismatch(font, x, y, s).empty(); }

void reset() {
    // clear() releases fb_mutex before layer_mutex is taken. Loaded fonts and the underlay's
    // on/off switch keep their state.
    clear();
    set_underlay(nullptr);
    std::lock_guard g(layer_mutex);
    layers.clear();
}

}  // namespace kx::overlay

