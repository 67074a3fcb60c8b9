/*
 * Builds and checks frame geometries, and packs rows into the 14-byte groups that unpack_row reads
 * back through get_pixel, so the bit layout in pack_row and in get_pixel must change together.
 */
#include "shared/raw/raw_frame.h"

namespace kx::raw {

bool make_geometry(int width, int height, Geometry* g) {
    if (width <= 0 || height <= 0 || width > max_side || height > max_side || width % 8) return false;
    Geometry r;
    r.width = width;
    r.height = height;
    // A thin dark border like a sensor's optical black, as the image area's offsets.
    r.x1 = width >= 64 ? 16 : 0;
    // Width and height are judged separately: 64x64 gets the image area [16, 56) x [8, 64), while
    // 8x64 keeps its full width.
    r.y1 = height >= 64 ? 8 : 0;
    r.x2 = width - (width >= 64 ? 8 : 0);
    r.y2 = height;
    *g = r;
    return true;
}

bool valid(const Geometry& g) {
    return g.width > 0 && g.height > 0 && g.width <= max_side && g.height <= max_side &&
           g.width % 8 == 0 && g.x1 >= 0 && g.x1 <= g.x2 && g.x2 <= g.width && g.y1 >= 0 &&
           g.y1 <= g.y2 && g.y2 <= g.height;
}

static void put_word(uint8_t* p, unsigned w) {
    p[0] = (uint8_t)(w & 0xFF);
    p[1] = (uint8_t)(w >> 8);
}

void pack_row(const uint16_t* v, int width, uint8_t* row) {
    // Columns past the last full group of 8 are not written.
    for (int x = 0; x + 7 < width; x += 8, v += 8, row += bytes_per_group) {
        unsigned p0 = v[0] & 0x3FFF, p1 = v[1] & 0x3FFF, p2 = v[2] & 0x3FFF, p3 = v[3] & 0x3FFF;
        unsigned p4 = v[4] & 0x3FFF, p5 = v[5] & 0x3FFF, p6 = v[6] & 0x3FFF, p7 = v[7] & 0x3FFF;
        // A value that straddles two words is split high bits first: p1 puts its top 2 bits here
        // and its low 12 in the next word, where the mask drops the bits already stored.
        put_word(row + 0, ((p0 << 2) | (p1 >> 12)) & 0xFFFF);
        put_word(row + 2, ((p1 << 4) | (p2 >> 10)) & 0xFFFF);
        put_word(row + 4, ((p2 << 6) | (p3 >> 8)) & 0xFFFF);
        put_word(row + 6, ((p3 << 8) | (p4 >> 6)) & 0xFFFF);
        put_word(row + 8, ((p4 << 10) | (p5 >> 4)) & 0xFFFF);
        put_word(row + 10, ((p5 << 12) | (p6 >> 2)) & 0xFFFF);
        put_word(row + 12, ((p6 << 14) | p7) & 0xFFFF);
    }
}

void unpack_row(const uint8_t* row, int width, uint16_t* values) {
    for (int x = 0; x < width; x++) values[x] = (uint16_t)get_pixel(row, x);
}

}  // namespace kx::raw
