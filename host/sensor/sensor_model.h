// The image sensor model: a timing generator (ADTG) of two chips with 16-bit
// registers, and the sensor's CMOS part with registers 0 to 7 of 12 bits. The
// driver (sensor_facility.cpp) asks the model for the write lists of a frame or of
// an ISO change, lets the breakpoint handlers see them, and hands back what the
// routines finally wrote; the model keeps the registers and derives the live image
// gain from how far the CMOS values stray from the ones it asked for.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace kxh::sensor {

// Code addresses of the three register-write routines in the firmware build the
// host stands in for.
constexpr uint32_t adtg_write_addr = 0x11644;
constexpr uint32_t cmos_write_addr = 0x119CC;
constexpr uint32_t cmos16_write_addr = 0x11AB8;

// List end markers.
constexpr uint32_t adtg_end = 0xFFFFFFFFu;
constexpr uint16_t cmos_end = 0xFFFF;

// ADTG chip selects: the low 4 bits of the routine's context word. 6 writes both.
constexpr uint32_t chip_a = 2, chip_b = 4, chip_both = 6;

constexpr int cmos_count = 8;

inline uint32_t adtg_word(uint32_t reg, uint32_t value) { return (reg << 16) | (value & 0xFFFF); }
inline uint16_t cmos_word(int reg, int value) { return uint16_t(((reg & 7) << 12) | (value & 0xFFF)); }
// 16-bit Gray code of n (the frame counter register counts in it).
inline uint16_t gray(uint16_t n) { return uint16_t(n ^ (n >> 1)); }

// One run of each routine: the ADTG writes by context word, then the two CMOS lists.
struct WriteSet {
    struct Adtg { uint32_t context; std::vector<uint32_t> list; };  // lists end with adtg_end
    std::vector<Adtg> adtg;
    std::vector<uint16_t> cmos;    // routine at cmos_write_addr, ends with cmos_end
    std::vector<uint16_t> cmos16;  // routine at cmos16_write_addr, ends with cmos_end
};

class Model {
  public:
    void reset();
    // The writes programming frame n (ISO as the camera property holds it, 0 = auto).
    WriteSet frame_writes(uint64_t n, int iso) const;
    // The writes of a new ISO setting.
    WriteSet iso_writes(int iso) const;
    // A routine finished: what it wrote lands in the registers. Lists are read up to
    // their end marker or their end, whichever comes first. `intended` is the list
    // as the model made it (what the CMOS registers were meant to get).
    void apply_adtg(uint32_t context, const std::vector<uint32_t>& list);
    void apply_cmos(const std::vector<uint16_t>& written, const std::vector<uint16_t>& intended);

    // Register state.
    uint16_t adtg(uint32_t chip, uint32_t reg) const;  // 0 when never written
    uint16_t cmos(int reg) const { return cmos_[reg & 7]; }
    uint16_t cmos_intended(int reg) const { return intended_[reg & 7]; }
    // Live image gain: 1 + (sum of the CMOS registers' signed 12-bit distance from
    // the intended values) / 1024, kept within 0.25 .. 4.
    double gain() const;

    // ISO to gain stops over ISO 100 (0 .. 7); 0 and nonsense count as ISO 100.
    static int iso_stops(int iso);

  private:
    std::map<uint32_t, uint16_t> adtg_[2];  // chip_a, chip_b
    uint16_t cmos_[cmos_count] = {};
    uint16_t intended_[cmos_count] = {};
};

}  // namespace kxh::sensor
