/*
 * Loads a PSF bitmap font, gzipped or plain, into one byte per pixel and a table from the 256
 * character codes to glyph numbers. read_psf reads the whole file into memory, takes the sizes
 * from either header version, checks them against the data, then unpacks the glyphs and last
 * applies the optional Unicode table, decoded by utf8 for version 2. crop_rows works afterwards on
 * a loaded font and relies on the same pixel order: glyph by glyph, rows from the top.
 */
#include "shared/overlay/font.h"

#include <zlib.h>

#include <cstring>

namespace kx::overlay {
namespace {
bool read_all_gz(const std::string& path, std::string* data) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) {
        data->append(buf, size_t(n));
        if (data->size() > (16u << 20)) break;  // no font is that large
    }
    // Only a clean end of file leaves n at 0; a read error makes it negative and the size limit
    // leaves it positive, so both fail.
    bool ok = n == 0;
    gzclose(f);
    return ok;
}

uint32_t le32(const std::string& d, size_t at) {
    uint32_t v;
    memcpy(&v, d.data() + at, 4);
    return v;
}

// One UTF-8 sequence starting at d[i] (i advanced); -1 when malformed.
long utf8(const std::string& d, size_t& i) {
    unsigned char c = (unsigned char)d[i++];
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0) return -1;
    // The mask drops the length bits of the first byte, and each further byte adds six bits: C3 A9
    // gives 3, then 3 << 6 | 0x29 = 0xE9.
    long cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 0; k < extra; k++) {
        if (i >= d.size()) return -1;
        cp = (cp << 6) | ((unsigned char)d[i++] & 0x3F);
    }
    return cp;
}
}  // namespace

bool read_psf(const std::string& path, Font* out, std::string* error) {
    std::string d;
    if (!read_all_gz(path, &d)) {
        *error = "cannot read font " + path;
        return false;
    }
    uint32_t count, bytes_per_glyph, header, flags;
    int w, h;
    bool psf2;
    if (d.size() >= 32 && le32(d, 0) == 0x864AB572u) {
        psf2 = true;
        header = le32(d, 8);
        flags = le32(d, 12);
        count = le32(d, 16);
        bytes_per_glyph = le32(d, 20);
        h = int(le32(d, 24));
        w = int(le32(d, 28));
    } else if (d.size() >= 4 && (unsigned char)d[0] == 0x36 && (unsigned char)d[1] == 0x04) {
        psf2 = false;
        header = 4;
        unsigned mode = (unsigned char)d[2];
        flags = (mode & 0x02) ? 1 : 0;
        count = (mode & 0x01) ? 512 : 256;
        h = (unsigned char)d[3];
        w = 8;
        bytes_per_glyph = uint32_t(h);
    } else {
        *error = "not a PSF font: " + path;
        return false;
    }
    size_t row_bytes = size_t((w + 7) / 8);
    // These checks must precede the unpacking: they bound the allocation and keep every glyph read
    // inside d. bytes_per_glyph may exceed what the rows need, since glyphs are stepped by it and
    // the excess is skipped.
    if (w <= 0 || h <= 0 || w > 64 || h > 64 || count == 0 || count > 65536 ||
        bytes_per_glyph < row_bytes * size_t(h) ||
        d.size() < size_t(header) + size_t(count) * bytes_per_glyph) {
        *error = "damaged PSF font: " + path;
        return false;
    }
    out->width = w;
    out->height = h;
    out->pixels.assign(size_t(count) * size_t(w * h), 0);
    for (uint32_t g = 0; g < count; g++) {
        const unsigned char* src = (const unsigned char*)d.data() + header + size_t(g) * bytes_per_glyph;
        // Rows are padded to whole bytes with the leftmost pixel in the top bit: at width 12 a row
        // takes 2 bytes, and x = 9 is bit 6 of the second.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                out->pixels[(size_t(g) * size_t(h) + size_t(y)) * size_t(w) + size_t(x)] =
                    (src[size_t(y) * row_bytes + size_t(x / 8)] >> (7 - x % 8)) & 1;
    }
    // Without a table glyph i is code i.
    for (int c = 0; c < 256; c++) out->glyph_of[c] = c < int(count) ? c : 0;
    if (flags & 1) {
        // Tracks which codes the table names, because glyph_of already holds the default numbering
        // and cannot show it.
        bool mapped[256] = {};
        size_t i = size_t(header) + size_t(count) * bytes_per_glyph;
        for (uint32_t g = 0; g < count && i < d.size(); g++) {
            // Entries of glyph g up to its terminator (PSF2 0xFF, PSF1 0xFFFF).
            bool in_sequence = false;
            while (i < d.size()) {
                long cp;
                if (psf2) {
                    unsigned char c = (unsigned char)d[i];
                    if (c == 0xFF) { i++; break; }
                    // What follows this mark is a sequence of several characters for one glyph, so
                    // the codes up to the terminator are read past but not mapped.
                    if (c == 0xFE) { i++; in_sequence = true; continue; }
                    cp = utf8(d, i);
                } else {
                    if (i + 2 > d.size()) break;
                    cp = (unsigned char)d[i] | ((unsigned char)d[i + 1] << 8);
                    i += 2;
                    if (cp == 0xFFFF) break;
                    if (cp == 0xFFFE) { in_sequence = true; continue; }
                }
                // The first glyph to list a code keeps it: if glyphs 5 and 9 both list 'A', 'A'
                // stays at 5.
                if (!in_sequence && cp >= 0 && cp < 256 && !mapped[cp]) {
                    out->glyph_of[cp] = int(g);
                    mapped[cp] = true;
                }
            }
        }
        // Once a table exists, codes it leaves out show the question mark, or glyph 0 if that is
        // unmapped too, instead of the default numbering.
        int fallback = mapped['?'] ? out->glyph_of[(unsigned char)'?'] : 0;
        for (int c = 0; c < 256; c++)
            if (!mapped[c]) out->glyph_of[c] = fallback;
    }
    return true;
}

void crop_rows(Font* f, int rows) {
    // A row count that would empty or enlarge the font leaves it unchanged.
    if (rows <= 0 || rows >= f->height) return;
    size_t count = f->pixels.size() / size_t(f->width * f->height);
    std::vector<uint8_t> out(count * size_t(f->width * rows));
    // Rows are stored from the top, so copying the start of each glyph drops its bottom rows: 8x16
    // cut to 14 keeps 112 of 128 bytes.
    for (size_t g = 0; g < count; g++)
        memcpy(out.data() + g * size_t(f->width * rows), f->pixels.data() + g * size_t(f->width * f->height),
               size_t(f->width * rows));
    f->pixels = std::move(out);
    f->height = rows;
}
}  // namespace kx::overlay
