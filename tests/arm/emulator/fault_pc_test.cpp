// The load or store behind a data fault, from the start of its block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "arm/emulator/fault_pc.h"

namespace {

constexpr uint32_t kBase = 0x100, kRamSize = 0x10000;
constexpr uint32_t kZ = 1u << 30, kThumb = 0x20, kSvc = 0x13;

// One block: every addressing form, a skipped condition, then a branch.
const uint32_t block[] = {
    0xe1a00000,  // 0  mov r0, r0
    0xe5821008,  // 1  str r1, [r2, #8]
    0xe7910102,  // 2  ldr r0, [r1, r2, lsl #2]
    0xe1d100b6,  // 3  ldrh r0, [r1, #6]
    0xe14d21d0,  // 4  ldrd r2, [sp, #-16]
    0xe92d4010,  // 5  push {r4, lr}
    0x15900000,  // 6  ldrne r0, [r0]
    0xe59f0004,  // 7  ldr r0, [pc, #4]
    0xe4910004,  // 8  ldr r0, [r1], #4 (after r1's other uses: same address as 3's base)
    0xeafffffe,  // 9  b .
    0xe5933000,  // 10 ldr r3, [r3]: past the branch, never the faulting one
};

TEST(DataFaultPc, FindsTheAccessCoveringTheAddress) {
    std::vector<uint8_t> ram(kRamSize);
    memcpy(&ram[kBase], block, sizeof block);
    uint32_t r[16] = {};
    r[0] = 0x9000, r[1] = 0x1000, r[2] = 0x20, r[3] = 0x7000, r[13] = 0x5000;
    struct Case {
        const char* what;
        uint32_t cpsr, address;
        int index;  // -1: none, the block's start
    } cases[] = {
        {"immediate offset", kSvc, 0x28, 1},
        {"scaled register offset", kSvc, 0x1080, 2},
        {"halfword, last byte", kSvc, 0x1007, 3},
        {"doubleword below sp", kSvc, 0x4ff4, 4},
        {"store multiple below sp", kSvc, 0x4ffc, 5},
        {"condition holds", kSvc, 0x9000, 6},
        {"condition fails, then the branch", kSvc | kZ, 0x9000, -1},
        {"pc-relative", kSvc, kBase + 7 * 4 + 8 + 4, 7},
        {"post-indexed: the base itself", kSvc, 0x1000, 8},
        {"no access there", kSvc, 0x12345, -1},
        {"past the branch", kSvc, 0x7000, -1},
        {"Thumb state", kSvc | kThumb, 0x28, -1},
    };
    for (const Case& c : cases) {
        const uint32_t want = c.index < 0 ? kBase : kBase + 4 * uint32_t(c.index);
        EXPECT_EQ(kxb::data_fault_pc(ram.data(), kRamSize, kBase, r, c.cpsr, c.address), want) << c.what;
    }
    // reported at the instruction itself: that one
    EXPECT_EQ(kxb::data_fault_pc(ram.data(), kRamSize, kBase + 8, r, kSvc, 0x1080), kBase + 8);
}

}  // namespace
