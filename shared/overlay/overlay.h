// The 720 x 480 palette overlay, the same for both of kxhost's processors: the
// framebuffer the plug-ins draw into, text in three bitmap fonts, composited
// layers (console, message box, menus) and PNG screenshots.
//
// Palette (index: colour): 0 transparent (shown as the live view, or the backdrop
// 0x303840 without one: see set_underlay), 1 white, 2 black, 3 grey 50%, 4 red, 5 green, 6 blue,
// 7 yellow, 8 cyan, 9 magenta, 10 orange, 11 panel slate, 12 dark grey, 13 dark
// red, 14 dark green, 15 steel blue; 16..231 a 6x6x6 colour cube (16 + 36r + 6g + b,
// r,g,b in 0..5) except the interface tones 38 graph background, 40 full-screen
// text background, 42 highlighted band, 46 frame edge, 50 panel, 62 shadow (dark
// blue-greys); 232..255 a grey ramp from dark to light.
// Text: foreground 0 draws in the default colour, white; background 0 leaves
// what is under the text.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "framework/font.h"  // font words

namespace kx::overlay {

constexpr int width = 720;
constexpr int height = 480;

struct Rgb { uint8_t r, g, b; };
Rgb palette(uint8_t index);

// A palette image (the framebuffer, or a scratch image of the same size).
struct Canvas {
    uint8_t px[height][width];
    void fill(int colour, int x, int y, int w, int h);  // clipped
    void put(int x, int y, int colour);                 // clipped
    void line(int x1, int y1, int x2, int y2, int colour);
    // Draws text with a font word (framework/font.h): background fills each cell
    // unless it is 0; '\n' starts a line below; returns the widest line's width.
    int text(unsigned font, int x, int y, std::string_view s, int scale = 1);
    // The large text style of big_bmp_printf: the font word's colours in the
    // large-text font (big_metrics()); its size bits are not used.
    int big_text(unsigned font, int x, int y, std::string_view s);
};

// Font metrics of sizes 1 small, 2 medium, 3 large (others fall back to small).
struct FontMetrics { int width, height; };
FontMetrics metrics(int size);
// The large text style's cell: 11 x 21, so 60 x 20 characters fill 660 x 420.
FontMetrics big_metrics();
// Loads the fonts (boot does this); false with a reason naming the missing file.
bool load_fonts(std::string* error);

// The framebuffer. Lock for any read or write from outside the plug-in calls.
std::mutex& lock();
Canvas& framebuffer();
void clear();

// Layers drawn over a copy of the framebuffer for the screen and for
// screenshots, by ascending z: console 100, message box 200; menus use 50.
using LayerFn = std::function<void(Canvas& c)>;
void add_layer(int z, LayerFn fn);
// Framebuffer + layers into out.
void composite(Canvas& out);
// Composite as RGB (width*height*3 bytes).
void composite_rgb(uint8_t* rgb);
// A composite (with anything drawn over it) as RGB: index 0 shows the underlay
// where one is shown, the backdrop colour elsewhere.
void canvas_rgb(const Canvas& c, uint8_t* rgb);

// The underlay: the camera's live view behind the overlay, width*height RGB
// that fn fills. Shown unless turned off (show_underlay(false): the overlay
// alone, as pixel checks of the drawing want it). reset() clears fn.
using UnderlayFn = std::function<void(uint8_t* rgb)>;
void set_underlay(UnderlayFn fn);
void show_underlay(bool on);
bool underlay_shown();
// PNG of the composite; false with a reason.
bool save_png(const std::string& host_path, std::string* error);
// PNG of w*h RGB pixels (rows of w*3 bytes); false with a reason.
bool write_png(const std::string& host_path, const uint8_t* rgb, int w, int h, std::string* error);

// Why the canvas at (x, y) does not hold exactly what drawing s with font there
// gives (in the large text style when big), or "" when it does. Every visible
// pixel of the text's cells counts: the glyphs' in the text's colour, the rest
// in the background colour, or, with a transparent background, in any colour
// but the text's (a blank is clear: "Abs:    " does not match "Abs: OFF").
// Text wholly off the screen or empty never matches.
std::string text_mismatch(const Canvas& on, unsigned font, int x, int y, std::string_view s, bool big = false);
// The same on the framebuffer (not the composite).
std::string text_mismatch(unsigned font, int x, int y, std::string_view s, bool big = false);
// True when the framebuffer shows s so.
bool shows_text(unsigned font, int x, int y, std::string_view s);
// The same on another canvas (a composite).
bool shows_text(const Canvas& on, unsigned font, int x, int y, std::string_view s);

void reset();
}  // namespace kx::overlay
