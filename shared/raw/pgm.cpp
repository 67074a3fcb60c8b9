/*
 * Turns a host folder of binary PGM images into packed 14-bit raw frames. PgmFolder::open parses
 * the candidate files once to settle the frame size and the list of usable paths, but keeps no
 * pixels. render_packed then reads and parses its file again on each call, scales the samples and
 * hands the rows to pack_row. open must succeed before render_packed is called, because the file
 * list, the source width and the geometry come from it.
 */
#include "shared/raw/pgm.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kx::raw {

namespace {

bool read_file(const std::string& path, std::string* data) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    *data = s.str();
    return true;
}

// Next header number, skipping white space and # comments.
bool header_int(const std::string& d, size_t* pos, long* v) {
    // Work on a copy: *pos moves on success alone, so a failed read leaves the caller's position
    // as it was.
    size_t p = *pos;
    for (;;) {
        while (p < d.size() && std::isspace((unsigned char)d[p])) p++;
        if (p < d.size() && d[p] == '#') {
            while (p < d.size() && d[p] != '\n') p++;
            continue;
        }
        break;
    }
    if (p >= d.size() || !std::isdigit((unsigned char)d[p])) return false;
    long n = 0;
    while (p < d.size() && std::isdigit((unsigned char)d[p])) {
        n = n * 10 + (d[p] - '0');
        // Stopping above 1000000 keeps n far from overflowing, however many digits the file holds.
        if (n > 1000000) return false;
        p++;
    }
    *v = n;
    *pos = p;
    return true;
}

}  // namespace

bool parse_pgm(const std::string& d, PgmImage* out, std::string* error) {
    if (d.size() < 2 || d[0] != 'P' || d[1] != '5') {
        *error = "not a binary PGM (no P5 header)";
        return false;
    }
    size_t pos = 2;
    long w, h, maxval;
    if (!header_int(d, &pos, &w) || !header_int(d, &pos, &h) || !header_int(d, &pos, &maxval)) {
        *error = "PGM header incomplete";
        return false;
    }
    if (w < 1 || h < 1 || w > max_side || h > max_side) {
        *error = "PGM size " + std::to_string(w) + "x" + std::to_string(h) + " out of range (1 to 16384)";
        return false;
    }
    if (maxval < 1 || maxval > 65535) {
        *error = "PGM maximum value " + std::to_string(maxval) + " out of range (1 to 65535)";
        return false;
    }
    // Exactly one white-space byte ends the header. What follows is sample data, even where a
    // sample equals a space or a newline, so no further skipping is allowed here.
    if (pos >= d.size() || !std::isspace((unsigned char)d[pos])) {
        *error = "PGM header not ended by white space";
        return false;
    }
    pos++;
    const size_t bytes = maxval > 255 ? 2 : 1;
    const size_t need = (size_t)w * (size_t)h * bytes;
    // pos is at most d.size() here, so the subtraction cannot wrap. Bytes beyond need are ignored.
    if (d.size() - pos < need) {
        *error = "PGM data short: " + std::to_string(d.size() - pos) + " of " + std::to_string(need) + " bytes";
        return false;
    }
    out->width = (int)w;
    out->height = (int)h;
    out->maxval = (int)maxval;
    out->values.resize((size_t)w * (size_t)h);
    const unsigned char* p = (const unsigned char*)d.data() + pos;
    for (size_t i = 0; i < out->values.size(); i++) {
        // Two-byte samples are stored high byte first: 0x01 0x2C reads as 300.
        unsigned v = bytes == 2 ? ((unsigned)p[2 * i] << 8 | p[2 * i + 1]) : p[i];
        // Clamping to maxval keeps the scaling in render_packed within 14 bits.
        out->values[i] = (uint16_t)std::min<unsigned>(v, (unsigned)maxval);
    }
    return true;
}

std::string format_pgm16(int width, int height, const uint16_t* values, int maxval) {
    std::string s = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n" +
                    std::to_string(maxval) + "\n";
    const size_t n = (size_t)width * (size_t)height;
    s.reserve(s.size() + 2 * n);
    for (size_t i = 0; i < n; i++) {
        // High byte first, the order parse_pgm expects when maxval is above 255.
        s.push_back((char)(values[i] >> 8));
        s.push_back((char)(values[i] & 0xFF));
    }
    return s;
}

bool PgmFolder::open(const std::string& dir, std::string* error) {
    files_.clear();
    problems_.clear();
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        *error = "raw frames folder " + dir + " is not a folder";
        return false;
    }
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        std::string n = e.path().filename().string();
        std::string low = n;
        for (char& c : low) c = (char)std::tolower((unsigned char)c);
        if (low.size() > 4 && low.compare(low.size() - 4, 4, ".pgm") == 0 && e.is_regular_file(ec))
            names.push_back(n);
    }
    // Directory order is unspecified, so sorting fixes the playback order. It compares bytes:
    // f10.pgm comes before f2.pgm.
    std::sort(names.begin(), names.end());
    int w = 0, h = 0;
    for (const std::string& n : names) {
        std::string path = (std::filesystem::path(dir) / n).string(), data, why;
        PgmImage img;
        if (!read_file(path, &data)) {
            problems_.push_back(n + ": cannot be read");
            continue;
        }
        if (!parse_pgm(data, &img, &why)) {
            problems_.push_back(n + ": " + why);
            continue;
        }
        // While files_ is empty no size is fixed yet. The first accepted file sets it, so a file
        // rejected earlier has no say in the size.
        if (files_.empty()) {
            if (img.width < 8) {
                problems_.push_back(n + ": narrower than 8 pixels");
                continue;
            }
            w = img.width;
            h = img.height;
        } else if (img.width != w || img.height != h) {
            problems_.push_back(n + ": " + std::to_string(img.width) + "x" + std::to_string(img.height) +
                                " differs from the first frame's " + std::to_string(w) + "x" + std::to_string(h));
            continue;
        }
        files_.push_back(path);
    }
    if (files_.empty()) {
        *error = "raw frames folder " + dir + " holds no usable PGM frame";
        for (const std::string& p : problems_) *error += "; " + p;
        return false;
    }
    source_width_ = w;
    // The packed layout needs a multiple of 8 columns: the rightmost ones are cut.
    Geometry g;
    // w is between 8 and max_side here, so this succeeds. A source 1003 pixels wide gives 1000
    // columns.
    make_geometry(w / 8 * 8, h, &g);
    // The whole cropped picture counts as image area, in place of the border offsets make_geometry
    // chose.
    g.x1 = 0;
    g.y1 = 0;
    g.x2 = g.width;
    g.y2 = g.height;
    geom_ = g;
    return true;
}

bool PgmFolder::render_packed(uint64_t n, uint8_t* frame, std::string* error) const {
    // Needs a non-empty list, which a successful open guarantees; the modulo would divide by zero
    // otherwise.
    const std::string& path = files_[(size_t)(n % files_.size())];
    std::string data, why;
    PgmImage img;
    if (!read_file(path, &data) || !parse_pgm(data, &img, &why) || img.width != source_width_ ||
        img.height != geom_.height) {
        *error = path + ": " + (why.empty() ? "unreadable or changed size" : why);
        std::fill(frame, frame + geom_.frame_size(), 0);
        return false;
    }
    std::vector<uint16_t> row((size_t)geom_.width);
    for (int y = 0; y < geom_.height; y++) {
        // Rows are stepped by the uncropped source width, though just the cropped columns are
        // used. Scaling maps maxval to 16383, so 128 of 255 becomes 8223; the largest product,
        // 65535 * 16383, fits in 32 bits.
        const uint16_t* src = &img.values[(size_t)y * (size_t)img.width];
        for (int x = 0; x < geom_.width; x++)
            row[(size_t)x] = (uint16_t)((uint32_t)src[x] * max_value / (uint32_t)img.maxval);
        pack_row(row.data(), geom_.width, frame + (size_t)y * geom_.pitch());
    }
    return true;
}

}  // namespace kx::raw
