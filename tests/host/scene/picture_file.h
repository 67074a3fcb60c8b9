// A picture file as the tests read it back: its pixels (8-bit RGB) and its EXIF
// tags as text. Header-only, for the tests that check pictures (link libjpeg).
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    std::map<int, std::string> exif;  // tag -> value as text ("100", "1/125", "56/10", date)
};

uint32_t get(const std::vector<uint8_t>& t, size_t at, int n) {
    if (at + size_t(n) > t.size()) return 0;
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; i--) v = v << 8 | t[at + size_t(i)];
    return v;
}

// The tags of one IFD of little-endian TIFF data, and of the EXIF IFD it points at.
void read_ifd(const std::vector<uint8_t>& t, uint32_t at, std::map<int, std::string>* out, int depth = 0) {
    uint32_t n = get(t, at, 2);
    for (uint32_t i = 0; i < n; i++) {
        size_t e = at + 2 + 12 * i;
        int tag = int(get(t, e, 2)), type = int(get(t, e + 2, 2));
        uint32_t count = get(t, e + 4, 4), value = get(t, e + 8, 4);
        if (type == 2)
            (*out)[tag] = std::string(count > 4 ? (const char*)&t[value] : (const char*)&t[e + 8],
                                      count ? count - 1 : 0);
        else if (type == 3)
            (*out)[tag] = std::to_string(get(t, e + 8, 2));
        else if (type == 5)
            (*out)[tag] = std::to_string(get(t, value, 4)) + "/" + std::to_string(get(t, value + 4, 4));
        else if (type == 4 && tag == 0x8769 && depth == 0)
            read_ifd(t, value, out, 1);
    }
}

Picture read_picture(const std::filesystem::path& p) {
    Picture pic;
    FILE* f = fopen(p.c_str(), "rb");
    if (!f) return pic;
    jpeg_decompress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_save_markers(&c, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&c, TRUE);
    for (jpeg_saved_marker_ptr m = c.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && memcmp(m->data, "Exif\0\0", 6) == 0) {
            std::vector<uint8_t> tiff(m->data + 6, m->data + m->data_length);
            if (get(tiff, 0, 2) == 0x4949) read_ifd(tiff, get(tiff, 4, 4), &pic.exif);
        }
    jpeg_start_decompress(&c);
    pic.width = int(c.output_width);
    pic.height = int(c.output_height);
    pic.rgb.resize(size_t(pic.width) * size_t(pic.height) * 3);
    while (c.output_scanline < c.output_height) {
        JSAMPROW r = &pic.rgb[size_t(c.output_scanline) * size_t(pic.width) * 3];
        jpeg_read_scanlines(&c, &r, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    fclose(f);
    return pic;
}

}  // namespace
