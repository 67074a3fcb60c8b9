// The interrupt controller the emulator lacks (irq.cpp): interrupts queued with
// their source words, each taken when the guest next runs with IRQs unmasked,
// and what the firmware's handler reported at each visit.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace kxb {

struct IrqVisit {
    uint32_t tag = 0;      // KXFW_TAG_*: where in the firmware's handler
    uint32_t region7 = 0;  // CP15 c6, c7 at that point
    std::vector<uint32_t> watched;
};

struct InterruptController {
    std::deque<uint32_t> queue;   // source words not taken yet, oldest first
    std::vector<uint32_t> watch;  // guest words each visit records
    std::vector<IrqVisit> visits;
    uint64_t taken = 0;

    void reset() { *this = InterruptController{}; }
};

}  // namespace kxb
