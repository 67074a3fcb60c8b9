// Reading "adtg.bin", the sensor logger's register write log: 32-bit little-endian
// words in pairs {first, second}:
//   ADTG write        first = the routine's context word (low 4 bits: chip),
//                     second = register << 16 | value
//   CMOS write        0x00FF0000, the command word (register in bits 12-14, value in 0-11)
//   16-bit CMOS write 0xFF000000, the command word
//   frame mark        0xFFFFFFFF, 0xFFFFFFFF
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kxh::sensor::log {

constexpr uint32_t cmos_type = 0x00FF0000u;
constexpr uint32_t cmos16_type = 0xFF000000u;
constexpr uint32_t frame_mark = 0xFFFFFFFFu;

enum class Kind { Adtg, Cmos, Cmos16 };

struct Write {
    Kind kind;
    uint32_t first, second;
    unsigned chip() const { return first & 0xF; }          // ADTG
    unsigned adtg_reg() const { return second >> 16; }
    unsigned adtg_value() const { return second & 0xFFFF; }
    unsigned cmos_reg() const { return (second >> 12) & 7; }  // CMOS
    unsigned cmos_value() const { return second & 0xFFF; }
};

// Writes between two frame marks. frames[0] holds the writes before the first mark
// (number 0); frames[k] those after the k-th mark.
struct Frame {
    unsigned number = 0;
    bool complete = false;  // a frame mark follows it
    std::vector<Write> writes;
};

struct Log {
    size_t words = 0;
    size_t marks = 0;
    std::vector<Frame> frames;
};

// false with the reason when the bytes are not a log (not whole pairs of words).
bool decode(const std::vector<uint8_t>& bytes, Log* out, std::string* error);
bool read_file(const std::string& path, Log* out, std::string* error);

// Gray decoding of a 16-bit value: bit 15 kept, each lower bit n is bit n of g
// exclusive-or bit n + 1 of the result.
uint16_t gray_decode(uint16_t g);

// One line per write, as adtg_read prints it:
//   "ADTG2  0082 -> 0B3A (gray 08D3)"  "CMOS   [2] FF0 (word 2FF0)"  "CMOS16 [4] 41C (word 441C)"
std::string describe(const Write& w);

}  // namespace kxh::sensor::log
