// framevault_convert: turns a raw recording (.KXR) into PNG frames and a contact
// sheet, so what the recorder kept can be looked at.
//
//   framevault_convert [--columns N] [--thumb W] [--sheet-only] [--raw16] RECORDING OUT_DIR
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "shared/raw/rawvideo.h"

using namespace kx::raw;

namespace {

// Parses the arguments, loads the recording and makes sure the output folder exists before writing
// a picture. Single frames are unpacked row by row, while the contact sheet is sampled straight
// from the packed data; both pass through display unless raw values are asked for, and both end in
// write_png, which takes one block of pixels without padding. The first picture that fails ends
// the run with status 1, and those written before it stay.
bool write_png(const std::string& path, int w, int h, int channels, int depth, const std::vector<uint8_t>& px,
               std::string* error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = p ? png_create_info_struct(p) : nullptr;
    // libpng reports errors by jumping back here, so this one branch cleans up after a failed
    // allocation and after an error in a later png call. p and info must not be reassigned while
    // the writing goes on, because the cleanup reads them after the jump.
    if (!p || !info || setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        std::fclose(f);
        *error = "cannot write " + path;
        return false;
    }
    png_init_io(p, f);
    png_set_IHDR(p, info, (png_uint_32)w, (png_uint_32)h, depth, channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(p, info);
    const size_t stride = (size_t)w * (size_t)channels * (size_t)(depth / 8);
    for (int y = 0; y < h; y++) png_write_row(p, (png_const_bytep)&px[stride * (size_t)y]);
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    // Buffered bytes may reach the disk only at the close, so a full disk can show up here after
    // the png calls have succeeded.
    if (std::fclose(f) != 0) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

// 8-bit display value of a raw value: black level to white level, gamma 2.2.
uint8_t display(int v, const Geometry& g) {
    // Clamping pins values below black to 0 and above white to 1; the max keeps the divisor at 1
    // or more when the two levels coincide. With black 2000 and white 10000, a value of 6000 gives
    // 0.5, then 0.5^(1/2.2) = 0.73 and a result of 186.
    double t = std::clamp((double)(v - g.black_level) / std::max(1, g.white_level - g.black_level), 0.0, 1.0);
    return (uint8_t)std::lround(std::pow(t, 1 / 2.2) * 255);
}

int usage(FILE* to = stderr) {
    std::fprintf(to,
                 "usage: framevault_convert [--columns N] [--thumb W] [--sheet-only] [--raw16] RECORDING OUT_DIR\n"
                 "  writes OUT_DIR/frame_<number>.png for every kept frame and OUT_DIR/contact_sheet.png\n"
                 "  --columns N   thumbnails per row of the sheet (default 8)\n"
                 "  --thumb W     thumbnail width in pixels (default 160)\n"
                 "  --sheet-only  no single frames\n"
                 "  --raw16       single frames as 16-bit grey holding the raw values\n"
                 "Exit status: 0 done, 1 the recording cannot be read or a picture cannot be\n"
                 "written, 2 a usage error.\n");
    return 2;
}

bool number_arg(const char* s, int lo, int hi, int* out) {
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    // An empty text, trailing characters ("8x") and values out of range are refused and leave *out
    // as it was. strtol saturates on overflow, so a huge number fails the range test too.
    if (!*s || *end || v < lo || v > hi) return false;
    *out = (int)v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int columns = 8, thumb = 160;
    bool sheet_only = false, raw16 = false;
    std::vector<std::string> pos;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--columns" || a == "--thumb") {
            int* dst = a == "--columns" ? &columns : &thumb;
            if (i + 1 >= argc || !number_arg(argv[i + 1], a == "--columns" ? 1 : 16, a == "--columns" ? 64 : 2048, dst)) {
                std::fprintf(stderr, "framevault_convert: %s wants a number (%s)\n", a.c_str(),
                             a == "--columns" ? "1 to 64" : "16 to 2048");
                return 2;
            }
            i++;
        } else if (a == "--sheet-only") sheet_only = true;
        else if (a == "--raw16") raw16 = true;
        else if (a == "--help" || a == "-h") { usage(stdout); return 0; }
        else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "framevault_convert: unknown option %s\n", a.c_str());
            return usage();
        } else pos.push_back(a);
    }
    if (pos.size() != 2) return usage();

    Video v;
    std::string error;
    if (!read_video(pos[0], &v, &error)) {
        std::fprintf(stderr, "framevault_convert: %s\n", error.c_str());
        return 1;
    }
    if (!v.warning.empty()) std::fprintf(stderr, "framevault_convert: warning: %s: %s\n", pos[0].c_str(), v.warning.c_str());
    std::error_code ec;
    std::filesystem::create_directories(pos[1], ec);
    // The folder itself is tested rather than the error code of the creation, so one that was
    // already there is accepted.
    if (!std::filesystem::is_directory(pos[1], ec)) {
        std::fprintf(stderr, "framevault_convert: cannot create folder %s\n", pos[1].c_str());
        return 1;
    }
    const Geometry& g = v.geometry;
    std::vector<uint16_t> row((size_t)g.width);

    if (!sheet_only)
        for (const VideoFrame& f : v.frames) {
            std::vector<uint8_t> px((size_t)g.width * g.height * (raw16 ? 2 : 1));
            for (int y = 0; y < g.height; y++) {
                unpack_row(&f.data[(size_t)y * g.pitch()], g.width, row.data());
                for (int x = 0; x < g.width; x++) {
                    size_t i = (size_t)y * g.width + x;
                    if (raw16) {
                        // PNG stores 16-bit samples high byte first: 0x1234 becomes 0x12, 0x34.
                        px[2 * i] = (uint8_t)(row[(size_t)x] >> 8);
                        px[2 * i + 1] = (uint8_t)row[(size_t)x];
                    } else {
                        px[i] = display(row[(size_t)x], g);
                    }
                }
            }
            char name[40];
            std::snprintf(name, sizeof name, "frame_%06llu.png", (unsigned long long)f.number);
            if (!write_png((std::filesystem::path(pos[1]) / name).string(), g.width, g.height, 1, raw16 ? 16 : 8, px, &error)) {
                std::fprintf(stderr, "framevault_convert: %s\n", error.c_str());
                return 1;
            }
        }

    // Contact sheet: thumbnails in frame order; a red bar on the left of a thumbnail
    // marks frames dropped before it.
    const int n = (int)v.frames.size();
    // A narrow frame is not enlarged, and the proportions are kept: 640x360 at the default 160
    // gives 160x90. The lower bound keeps a very wide frame at least one row high.
    const int tw = std::min(thumb, g.width), th = std::max(1, g.height * tw / g.width), gap = 4;
    // A short recording gets a narrower sheet: 3 frames give 3 columns, not 8. With no frames
    // there is still one empty cell, so the picture has a valid size.
    const int cols = std::max(1, std::min(columns, std::max(1, n)));
    const int rows = std::max(1, (n + cols - 1) / cols);
    // Three thumbnails of 160x90 in one row need 3 * 164 + 4 = 496 by 94 + 4 = 98 pixels; the
    // extra gap closes the right and bottom edges.
    const int W = cols * (tw + gap) + gap, H = rows * (th + gap) + gap;
    std::vector<uint8_t> sheet((size_t)W * H * 3, 40);
    for (int k = 0; k < n; k++) {
        const VideoFrame& f = v.frames[(size_t)k];
        const int ox = gap + (k % cols) * (tw + gap), oy = gap + (k / cols) * (th + gap);
        for (int y = 0; y < th; y++) {
            const int ry = y * g.height / th;
            for (int x = 0; x < tw; x++) {
                uint8_t d = display(get_pixel(&f.data[(size_t)ry * g.pitch()], x * g.width / tw), g);
                uint8_t* p = &sheet[((size_t)(oy + y) * W + (ox + x)) * 3];
                p[0] = p[1] = p[2] = d;
            }
        }
        // A number that does not follow on reveals the drop; the first frame has nothing to
        // compare with and gets no bar. The bar fills three of the four gap columns, x from -4 to
        // -2, and stays inside the sheet because ox is at least gap.
        if (k > 0 && f.number != v.frames[(size_t)k - 1].number + 1)
            for (int y = 0; y < th; y++)
                for (int x = -gap; x < -1; x++) {
                    uint8_t* p = &sheet[((size_t)(oy + y) * W + (ox + x)) * 3];
                    p[0] = 220, p[1] = 40, p[2] = 40;
                }
    }
    std::string sheet_path = (std::filesystem::path(pos[1]) / "contact_sheet.png").string();
    if (!write_png(sheet_path, W, H, 3, 8, sheet, &error)) {
        std::fprintf(stderr, "framevault_convert: %s\n", error.c_str());
        return 1;
    }
    // The kept frames as runs of consecutive numbers.
    if (v.fps >= min_fps && v.fps <= max_fps)
        std::printf("%s: %dx%d at %d fps, %d frames", pos[0].c_str(), g.width, g.height, v.fps, n);
    else
        std::printf("%s: %dx%d at an unknown rate, %d frames", pos[0].c_str(), g.width, g.height, n);
    // Frames 3, 4, 5 and 9 print as ": 3-5, 9-9"; a run of one repeats its number.
    for (int k = 0; k < n;) {
        int e = k;
        while (e + 1 < n && v.frames[(size_t)e + 1].number == v.frames[(size_t)e].number + 1) e++;
        std::printf("%s %llu-%llu", k == 0 ? ":" : ",", (unsigned long long)v.frames[(size_t)k].number,
                    (unsigned long long)v.frames[(size_t)e].number);
        k = e + 1;
    }
    std::printf("\ncontact sheet %s: %d columns, frame order row by row\n", sheet_path.c_str(), cols);
    return 0;
}
