/*
 * Encodes RGB pixels as an 8-bit PNG through libpng. save_png() renders the composite into a
 * buffer and hands it to write_png(), which owns the file and the libpng structures and releases
 * them before it returns.
 */
#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "shared/overlay/overlay.h"

namespace kx::overlay {
bool save_png(const std::string& path, std::string* error) {
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    composite_rgb(rgb.data());
    return write_png(path, rgb.data(), width, height, error);
}

bool write_png(const std::string& path, const uint8_t* rgb, int w, int h, std::string* error) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        *error = "cannot write " + path;
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, so a failure in the calls below also
    // ends in this cleanup.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        *error = "PNG encoding failed for " + path;
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; y++) png_write_row(png, rgb + size_t(y) * size_t(w) * 3);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only now, so a full disk can first show here.
    if (fclose(f) != 0) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}
}  // namespace kx::overlay
