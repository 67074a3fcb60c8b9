/*
 * Turns the bytes of a register write log into frames of writes, and a single write into a line of
 * text. read_file loads the whole file and hands it to decode, which starts a fresh Log and cuts
 * it at the frame marks; describe formats a write and uses gray_decode for the ADTG values. Both
 * readers return false with a reason on failure, and read_file puts the path in front of decode's.
 */
#include "host/sensor/adtg_log.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kxh::sensor::log {

uint16_t gray_decode(uint16_t g) {
    uint16_t r = g & 0x8000;
    // Goes from high to low because each bit needs the result bit above it: 0x0006 gives bit 2 =
    // 1, bit 1 = 1 ^ 1 = 0, bit 0 = 0 ^ 0 = 0, so 4.
    for (int n = 14; n >= 0; n--) r |= uint16_t((((g >> n) ^ (r >> (n + 1))) & 1) << n);
    return r;
}

bool decode(const std::vector<uint8_t>& bytes, Log* out, std::string* error) {
    *out = Log{};
    if (bytes.size() % 4) {
        *error = std::to_string(bytes.size()) + " bytes is not a whole number of 32-bit words";
        return false;
    }
    out->words = bytes.size() / 4;
    if (out->words % 2) {
        *error = "the log ends in half an entry (" + std::to_string(out->words) + " words)";
        return false;
    }
    auto word = [&](size_t i) {
        const uint8_t* p = &bytes[i * 4];
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    // There is a current frame from the start, so writes before a mark have a place and an empty
    // input decodes to one empty frame.
    out->frames.push_back(Frame{});
    for (size_t i = 0; i < out->words; i += 2) {
        uint32_t a = word(i), b = word(i + 1);
        // Both words must match; a pair with the mark value in just one of them is kept as a
        // write.
        if (a == frame_mark && b == frame_mark) {
            out->frames.back().complete = true;
            out->marks++;
            Frame f;
            f.number = unsigned(out->marks);
            out->frames.push_back(f);
            continue;
        }
        Kind k = a == cmos_type ? Kind::Cmos : a == cmos16_type ? Kind::Cmos16 : Kind::Adtg;
        out->frames.back().writes.push_back({k, a, b});
    }
    return true;
}

bool read_file(const std::string& path, Log* out, std::string* error) {
    // a folder opens as a stream but its first read throws
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        *error = "cannot open " + path + ": a folder, not a log file";
        return false;
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        *error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        // Sends a read that throws into the same error branch as one that only sets the stream's
        // state.
        f.setstate(std::ios::badbit);
    }
    if (f.bad()) {
        *error = "cannot read " + path;
        return false;
    }
    if (!decode(bytes, out, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

std::string describe(const Write& w) {
    char b[64];
    switch (w.kind) {
    case Kind::Adtg:
        std::snprintf(b, sizeof b, "ADTG%-2u %04X -> %04X (gray %04X)", w.chip(), w.adtg_reg(), w.adtg_value(),
                      gray_decode(uint16_t(w.adtg_value())));
        break;
    case Kind::Cmos:
    case Kind::Cmos16:
        std::snprintf(b, sizeof b, "%-6s [%u] %03X (word %04X)", w.kind == Kind::Cmos ? "CMOS" : "CMOS16",
                      w.cmos_reg(), w.cmos_value(), unsigned(w.second & 0xFFFF));
        break;
    }
    return b;
}

}  // namespace kxh::sensor::log
