// The protection unit's write checks for the first 4 KB (mpu.cpp): whether the
// code is traced (aborts exact), the abort under way with the bytes its write
// changed, and the aborts taken. Its registers are the coprocessor's (coproc.h).
#pragma once

#include <cstdint>
#include <vector>

namespace kxb {

struct ProtectionUnit {
    struct LowWrite {  // a forbidden store's bytes as they were before it
        uint32_t addr = 0, size = 0;
        uint8_t old[8] = {};
    };
    bool precise = false;  // every instruction traced, so the faulting one is known
    uint32_t abort_pc = 0, abort_addr = 0;
    std::vector<LowWrite> undo;
    uint64_t data_aborts = 0;

    void reset() { *this = ProtectionUnit{}; }
};

}  // namespace kxb
