// PNG through libpng's simplified API, JPEG through libjpeg with an error
// handler that returns instead of exiting (and, reading, fails on warnings too):
// a full card or a damaged file is an answer, never the end of the process.
#include "shared/scene/image_file.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>
#include <png.h>

#include <cerrno>
#include <cstring>

namespace kx::scene {
namespace {
// Decodes PNG and JPEG files into tightly packed 8-bit RGB rows and encodes such rows as JPEG.
// read_image picks the decoder from the first bytes: read_jpeg gets the open stream, read_png the
// path once the stream is closed. Both refuse a side above this limit before making the pixel
// buffer, which bounds it at 16384 * 16384 * 3 = 805306368 bytes.
constexpr int kMaxSide = 16384;

// mgr must stay the first member: libjpeg hands back only a pointer to it, which jpeg_fail casts
// to the whole struct to reach back and text.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf back;
    char text[JMSG_LENGTH_MAX];
};
void jpeg_fail(j_common_ptr c) {
    auto* e = reinterpret_cast<JpegError*>(c->err);
    (*c->err->format_message)(c, e->text);
    // libjpeg requires that error_exit does not return to it.
    longjmp(e->back, 1);
}
// A warning means the decoder made data up (a file cut short, a corrupt
// segment): the image is refused, not shown with invented rows.
void jpeg_warn(j_common_ptr c, int level) {
    // Level -1 is a warning; trace messages (0 and up) are dropped.
    if (level < 0) jpeg_fail(c);
}

// Plain C state only between setjmp and longjmp.
bool read_jpeg(FILE* f, int* w, int* h, std::vector<uint8_t>* rgb, std::string* error) {
    jpeg_decompress_struct c;
    JpegError e;
    c.err = jpeg_std_error(&e.mgr);
    e.mgr.error_exit = jpeg_fail;
    e.mgr.emit_message = jpeg_warn;
    e.text[0] = 0;
    uint8_t* pixels = nullptr;
    if (setjmp(e.back)) {
        jpeg_destroy_decompress(&c);
        free(pixels);
        *error = std::string("damaged JPEG: ") + e.text;
        return false;
    }
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    // The library turns grey and YCbCr into RGB; CMYK (and YCCK, which it turns
    // into CMYK) is made RGB below. Anything else is named, not guessed at.
    const bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
    if (!cmyk && c.jpeg_color_space != JCS_GRAYSCALE && c.jpeg_color_space != JCS_RGB &&
        c.jpeg_color_space != JCS_YCbCr) {
        *error = "JPEG colour space " + std::to_string(int(c.jpeg_color_space)) + " with " +
                 std::to_string(c.num_components) +
                 " components is not taken (grey, RGB, YCbCr, CMYK and YCCK are)";
        jpeg_destroy_decompress(&c);
        return false;
    }
    c.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&c);
    const int components = cmyk ? 4 : 3;
    if (c.output_width > unsigned(kMaxSide) || c.output_height > unsigned(kMaxSide) ||
        c.output_components != components) {
        jpeg_destroy_decompress(&c);
        *error = "JPEG larger than 16384 pixels on a side";
        return false;
    }
    size_t row = size_t(c.output_width) * size_t(components);
    pixels = static_cast<uint8_t*>(malloc(row * c.output_height));
    if (!pixels) {
        jpeg_destroy_decompress(&c);
        *error = "no memory for the image";
        return false;
    }
    while (c.output_scanline < c.output_height) {
        JSAMPROW r = pixels + row * c.output_scanline;
        jpeg_read_scanlines(&c, &r, 1);
    }
    jpeg_finish_decompress(&c);
    *w = int(c.output_width);
    *h = int(c.output_height);
    if (cmyk) {
        // Files with the Adobe marker (nearly all CMYK JPEGs) store the inks
        // inverted: 255 is no ink.
        const bool inverted = c.saw_Adobe_marker;
        const size_t n = size_t(c.output_width) * c.output_height;
        rgb->resize(n * 3);
        for (size_t i = 0; i < n; i++) {
            const uint8_t* p = pixels + i * 4;
            int k = inverted ? p[3] : 255 - p[3];
            for (int ch = 0; ch < 3; ch++) {
                int ink = inverted ? p[ch] : 255 - p[ch];
                (*rgb)[i * 3 + size_t(ch)] = uint8_t((ink * k + 127) / 255);
            }
        }
    } else {
        rgb->assign(pixels, pixels + row * c.output_height);
    }
    free(pixels);
    jpeg_destroy_decompress(&c);
    return true;
}

bool read_png(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgb, std::string* error) {
    png_image img;
    // libpng expects a zeroed struct with only the version set.
    memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) {
        *error = std::string("damaged PNG: ") + img.message;
        return false;
    }
    if (img.width > unsigned(kMaxSide) || img.height > unsigned(kMaxSide)) {
        png_image_free(&img);
        *error = "PNG larger than 16384 pixels on a side";
        return false;
    }
    // Set before PNG_IMAGE_SIZE, which depends on it: 2 x 2 pixels need 2 * 3 * 2 = 12 bytes.
    img.format = PNG_FORMAT_RGB;
    rgb->resize(PNG_IMAGE_SIZE(img));
    // Without a background colour, transparent pixels blend over what the buffer holds: black in
    // the bytes resize added. Stride 0 means rows without padding.
    if (!png_image_finish_read(&img, nullptr, rgb->data(), 0, nullptr)) {
        *error = std::string("damaged PNG: ") + img.message;
        png_image_free(&img);
        return false;
    }
    *w = int(img.width);
    *h = int(img.height);
    return true;
}
}  // namespace

bool read_image(const std::string& host_path, int* w, int* h, std::vector<uint8_t>* rgb, std::string* error) {
    FILE* f = fopen(host_path.c_str(), "rb");
    if (!f) {
        *error = "cannot read " + host_path;
        return false;
    }
    unsigned char magic[8] = {};
    size_t got = fread(magic, 1, sizeof magic, f);
    if (got < sizeof magic && ferror(f)) {  // a folder, an unreadable file
        int why = errno;
        fclose(f);
        *error = "cannot read " + host_path + ": " + strerror(why);
        return false;
    }
    rewind(f);
    bool ok = false;
    if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) {
        ok = read_jpeg(f, w, h, rgb, error);
        fclose(f);
    } else if (got == 8 && memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0) {
        fclose(f);
        ok = read_png(host_path, w, h, rgb, error);
    } else {
        fclose(f);
        *error = host_path + " is neither a PNG nor a JPEG";
    }
    if (ok && (*w <= 0 || *h <= 0)) {
        *error = host_path + " holds no pixels";
        ok = false;
    }
    return ok;
}
namespace {
// Plain C state only between setjmp and longjmp. The stdio destination reports
// a failed fwrite as a library error; errno still says why (ENOSPC on a full card).
bool compress_jpeg(FILE* f, const uint8_t* rgb, int w, int h, int quality, const std::vector<uint8_t>* app1,
                   std::string* error) {
    jpeg_compress_struct cinfo;
    JpegError e;
    cinfo.err = jpeg_std_error(&e.mgr);
    e.mgr.error_exit = jpeg_fail;
    e.text[0] = 0;
    if (setjmp(e.back)) {
        int why = errno;
        jpeg_destroy_compress(&cinfo);
        *error = why ? std::string(strerror(why)) : std::string(e.text);
        errno = why;
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    if (app1) cinfo.write_JFIF_header = FALSE;  // EXIF comes right after the start marker
    jpeg_set_quality(&cinfo, quality, TRUE);
    errno = 0;
    jpeg_start_compress(&cinfo, TRUE);
    if (app1) jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1->data(), unsigned(app1->size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(cinfo.next_scanline) * size_t(w) * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}
}  // namespace

bool write_jpeg(const std::string& host_path, const uint8_t* rgb, int w, int h, int quality,
                const std::vector<uint8_t>* app1, std::string* error, int* error_number) {
    std::string ignored;
    if (!error) error = &ignored;
    int ignored_number = 0;
    if (!error_number) error_number = &ignored_number;
    *error_number = 0;
    FILE* f = fopen(host_path.c_str(), "wb");
    if (!f) {
        *error_number = errno;
        *error = strerror(errno);
        return false;
    }
    bool ok = compress_jpeg(f, rgb, w, h, quality, app1, error);
    if (!ok) *error_number = errno;
    if (ok && (fflush(f) != 0 || ferror(f))) {
        *error_number = errno;
        *error = strerror(errno);
        ok = false;
    }
    if (fclose(f) != 0 && ok) {
        *error_number = errno;
        *error = strerror(errno);
        ok = false;
    }
    return ok;
}

}  // namespace kx::scene
