// Bitmap fonts read from PSF files (console-setup-linux's consolefonts).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx::overlay {
struct Font {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // glyph g, row y, column x at (g*height + y)*width + x
    int glyph_of[256] = {};       // Latin-1 code -> glyph index
    const uint8_t* glyph(unsigned char c) const {
        return pixels.data() + size_t(glyph_of[c]) * size_t(width * height);
    }
};
// Reads a PSF1 or PSF2 font, gzip-compressed or not. false with a reason.
bool read_psf(const std::string& path, Font* out, std::string* error);
// Keeps the top rows of every glyph (rows below are dropped).
void crop_rows(Font* f, int rows);
}  // namespace kx::overlay
