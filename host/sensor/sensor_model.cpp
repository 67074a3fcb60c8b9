/*
 * Builds the register lists for a frame or an ISO change and keeps the registers as the applied
 * lists left them. frame_writes and iso_writes change no state; only apply_adtg and apply_cmos
 * store values, so a list can be altered between being built and being applied. apply_cmos keeps
 * the intended values beside the written ones, and gain turns the difference between them into a
 * factor.
 */
#include "host/sensor/sensor_model.h"

#include <algorithm>
#include <cmath>

namespace kxh::sensor {
namespace {
// Timing generator registers the driver programs.
constexpr uint32_t reg_frame_counter = 0x8172;  // both chips, Gray code
constexpr uint32_t reg_line_count = 0x0082;     // chip a
constexpr uint32_t reg_exposure = 0x0084;       // chip a
constexpr uint32_t reg_gain = 0x8882;           // chip b
constexpr uint32_t reg_black_clamp = 0x8884;    // chip b

uint32_t adtg_gain(int stops) { return 0x0040u << stops; }
// Each stop adds 0x100, so the highest stop, 7, gives 0x7A0 and still fits the register's 12 bits.
int cmos_gain(int stops) { return 0x0A0 + stops * 0x100; }

template <class T>
std::vector<T> ended(std::vector<T> v, T end) {
    v.push_back(end);
    return v;
}
}  // namespace

int Model::iso_stops(int iso) {
    // Also keeps zero and negative values away from the logarithm. Above that the nearest stop is
    // taken: 400 gives 2, 160 gives log2(1.6) = 0.68 and so 1.
    if (iso < 100) return 0;
    int stops = int(std::lround(std::log2(double(iso) / 100.0)));
    return std::clamp(stops, 0, 7);
}

void Model::reset() { *this = Model{}; }

WriteSet Model::frame_writes(uint64_t n, int iso) const {
    const int stops = iso_stops(iso);
    WriteSet w;
    // The counter is cut to 16 bits before Gray coding, so it starts again at 0 after 65536
    // frames.
    w.adtg.push_back({chip_both, ended<uint32_t>({adtg_word(reg_frame_counter, gray(uint16_t(n)))}, adtg_end)});
    w.adtg.push_back({chip_a, ended<uint32_t>({adtg_word(reg_line_count, 0x0B3A), adtg_word(reg_exposure, 0x0400)},
                                              adtg_end)});
    w.adtg.push_back({chip_b, ended<uint32_t>({adtg_word(reg_gain, adtg_gain(stops)),
                                               adtg_word(reg_black_clamp, 0x0800)},
                                              adtg_end)});
    w.cmos = ended<uint16_t>({cmos_word(0, cmos_gain(stops)), cmos_word(1, 0x800), cmos_word(2, 0xFF0),
                              cmos_word(3, 0x003)},
                             cmos_end);
    w.cmos16 = ended<uint16_t>({cmos_word(4, 0x41C + stops), cmos_word(5, 0x30A),
                                cmos_word(6, (n & 1) ? 0x101 : 0x100), cmos_word(7, 0x7FF)},
                               cmos_end);
    return w;
}

// Writes only the registers that depend on ISO, with the same values frame_writes gives for that
// ISO.
WriteSet Model::iso_writes(int iso) const {
    const int stops = iso_stops(iso);
    WriteSet w;
    w.adtg.push_back({chip_b, ended<uint32_t>({adtg_word(reg_gain, adtg_gain(stops))}, adtg_end)});
    w.cmos = ended<uint16_t>({cmos_word(0, cmos_gain(stops))}, cmos_end);
    w.cmos16 = ended<uint16_t>({cmos_word(4, 0x41C + stops)}, cmos_end);
    return w;
}

void Model::apply_adtg(uint32_t context, const std::vector<uint32_t>& list) {
    for (uint32_t w : list) {
        if (w == adtg_end) break;
        // The context is tested bit by bit, so one list can reach both chips.
        if (context & chip_a) adtg_[0][w >> 16] = uint16_t(w);
        if (context & chip_b) adtg_[1][w >> 16] = uint16_t(w);
    }
}

void Model::apply_cmos(const std::vector<uint16_t>& written, const std::vector<uint16_t>& intended) {
    // The lists are walked separately because a changed one may name other registers or end
    // earlier. Registers missing from a list keep their previous value.
    for (uint16_t w : intended) {
        if (w == cmos_end) break;
        intended_[(w >> 12) & 7] = w & 0xFFF;
    }
    for (uint16_t w : written) {
        if (w == cmos_end) break;
        cmos_[(w >> 12) & 7] = w & 0xFFF;
    }
}

uint16_t Model::adtg(uint32_t chip, uint32_t reg) const {
    const std::map<uint32_t, uint16_t>* m = chip == chip_a ? &adtg_[0] : chip == chip_b ? &adtg_[1] : nullptr;
    if (!m) return 0;
    auto it = m->find(reg);
    return it == m->end() ? 0 : it->second;
}

double Model::gain() const {
    int sum = 0;
    // Takes the difference modulo 4096 into the range -2048 to 2047, so 0x001 written for 0xFFF
    // counts as +2. A register raised from 0x2A0 to 0x6A0 adds 1024, which makes the gain 2.0;
    // unchanged lists give 1.0.
    for (int i = 0; i < cmos_count; i++) sum += ((cmos_[i] - intended_[i] + 2048) & 0xFFF) - 2048;
    return std::clamp(1.0 + sum / 1024.0, 0.25, 4.0);
}

}  // namespace kxh::sensor
