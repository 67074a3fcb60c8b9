// The system coprocessor (coproc.cpp): the shared ARM946E-S model that answers
// every MRC and MCR of p15, the guest addresses of the transfers that carry a
// code hook (found when their block first runs: a bit per word of RAM, cleared
// when the word is written), and the block whose hooks are being added.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "shared/cp15/cp15.h"

namespace kxb {

struct Coprocessor {
    kx::cp15::Model model;
    std::set<uint32_t> hooks;
    std::vector<uint64_t> scanned;  // blocks scanned for transfers, by word
    uint32_t block_size = 0;
    bool then_trace = false;  // the block writes the protection unit's registers

    void reset(uint32_t ram_bytes) {
        *this = Coprocessor{};
        scanned.assign(ram_bytes / 4 / 64, 0);
    }
};

}  // namespace kxb
