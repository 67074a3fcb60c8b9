// Raw frames in the camera's 14-bit packed layout (see framework/ops/raw.h):
// each run of 8 pixels is 14 bytes, seven little-endian 16-bit words holding the
// 8 values most significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::raw {

constexpr int bits_per_pixel = 14;
constexpr int max_value = (1 << bits_per_pixel) - 1;  // 16383
constexpr int pixels_per_group = 8;
constexpr int bytes_per_group = 14;
constexpr int max_side = 16384;

struct Geometry {
    int width = 0;   // multiple of 8
    int height = 0;
    // Image area [x1, x2) x [y1, y2): the rest is the sensor's dark border.
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int black_level = 2048;
    int white_level = max_value;

    int pitch() const { return width / pixels_per_group * bytes_per_group; }
    size_t frame_size() const { return (size_t)pitch() * (size_t)height; }
};

// A geometry of width x height with a small dark border; false when the sizes are
// out of range (width must be a positive multiple of 8, both at most 16384).
bool make_geometry(int width, int height, Geometry* g);
bool valid(const Geometry& g);

// Packs width values (low 14 bits used) into one row.
void pack_row(const uint16_t* values, int width, uint8_t* row);
void unpack_row(const uint8_t* row, int width, uint16_t* values);

inline unsigned word_at(const uint8_t* p) { return (unsigned)p[0] | ((unsigned)p[1] << 8); }

// Value of pixel x of a packed row; x must be inside the row.
inline int get_pixel(const uint8_t* row, int x) {
    const uint8_t* g = row + (x >> 3) * bytes_per_group;
    switch (x & 7) {
        case 0: return (int)(word_at(g) >> 2);
        case 1: return (int)(((word_at(g) & 0x3) << 12) | (word_at(g + 2) >> 4));
        case 2: return (int)(((word_at(g + 2) & 0xF) << 10) | (word_at(g + 4) >> 6));
        case 3: return (int)(((word_at(g + 4) & 0x3F) << 8) | (word_at(g + 6) >> 8));
        case 4: return (int)(((word_at(g + 6) & 0xFF) << 6) | (word_at(g + 8) >> 10));
        case 5: return (int)(((word_at(g + 8) & 0x3FF) << 4) | (word_at(g + 10) >> 12));
        case 6: return (int)(((word_at(g + 10) & 0xFFF) << 2) | (word_at(g + 12) >> 14));
        default: return (int)(word_at(g + 12) & 0x3FFF);
    }
}

// Bounds-checked read of a whole frame: 0 for a null frame or outside it.
inline int get_pixel(const uint8_t* frame, const Geometry& g, int x, int y) {
    if (!frame || x < 0 || y < 0 || x >= g.width || y >= g.height) return 0;
    return get_pixel(frame + (size_t)y * (size_t)g.pitch(), x);
}

}  // namespace kx::raw
