// Call frames of a compiled C script by its frame pointers, and the ends of a
// walk: the host's call, code nothing describes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "arm/emulator/traps.h"
#include "arm/emulator/unwind.h"

namespace {

constexpr uint32_t kRamSize = 0x10000;
constexpr uint32_t kMain = 0x2000, kLeaf = 0x1000;
constexpr uint32_t kMovIpSp = 0xE1A0C00D, kPushFrame = 0xE92D5800, kMovFpSp = 0xE1A0B00D, kNop = 0xE1A00000;

struct Guest {
    std::vector<uint8_t> ram = std::vector<uint8_t>(kRamSize);
    kx::fault::CodeMap code;
    void put(uint32_t a, uint32_t w) { memcpy(&ram[a], &w, 4); }
    // A script function's prologue and a few instructions.
    void function(uint32_t at) {
        const uint32_t words[] = {kMovIpSp, kPushFrame, kMovFpSp, kNop, kNop, kNop, kNop, kNop};
        for (uint32_t i = 0; i < 8; i++) put(at + 4 * i, words[i]);
    }
    Guest() {
        function(kLeaf);
        function(kMain);
        int o = code.add_owner({"C script A:/KX/SCRIPTS/X.C", "", ""});
        code.add_range(o, kLeaf, 0x20, "leaf", "", 0);
        code.add_range(o, kMain, 0x20, "main", "", 0);
    }
};

std::vector<uint32_t> walk(Guest& g, const kxb::Registers& r) {
    kxb::FrameTables tables;
    return kxb::unwind(r, g.ram.data(), kRamSize, g.code, tables, 16);
}

TEST(Unwind, ScriptFramesFollowTheFramePointers) {
    Guest g;
    // main's frame at 0x8000 (called by the host), leaf's at 0x7f00 (called from main+0x10)
    const uint32_t main_fp = 0x8000, leaf_fp = 0x7f00;
    g.put(main_fp, 0), g.put(main_fp + 4, 0x8010), g.put(main_fp + 8, KXB_TRAP(1));
    g.put(leaf_fp, main_fp), g.put(leaf_fp + 4, 0x7f10), g.put(leaf_fp + 8, kMain + 0x14);
    kxb::Registers r;
    r.r[11] = leaf_fp, r.r[13] = leaf_fp - 8, r.r[14] = 0x1234, r.r[15] = kLeaf + 0x18;
    EXPECT_EQ(walk(g, r), (std::vector<uint32_t>{kLeaf + 0x18, kMain + 0x10}));
}

TEST(Unwind, BeforeItsFrameIsSetUpAFunctionReturnsByTheLinkRegister) {
    Guest g;
    const uint32_t main_fp = 0x8000;
    g.put(main_fp, 0), g.put(main_fp + 4, 0x8010), g.put(main_fp + 8, KXB_TRAP(1));
    kxb::Registers r;
    // at leaf's second instruction: ip holds the caller's sp, fp is main's
    r.r[11] = main_fp, r.r[12] = 0x7ff0, r.r[13] = 0x7ff0, r.r[14] = kMain + 0x14, r.r[15] = kLeaf + 4;
    EXPECT_EQ(walk(g, r), (std::vector<uint32_t>{kLeaf + 4, kMain + 0x10}));
}

TEST(Unwind, CodeNothingDescribesEndsAtItsCaller) {
    Guest g;
    kxb::Registers r;
    // a call through a null pointer from main+0x10: no code at 0, the link register
    r.r[11] = 0x8000, r.r[13] = 0x7ff0, r.r[14] = kMain + 0x14, r.r[15] = 0;
    g.put(0x8000, 0), g.put(0x8004, 0x8010), g.put(0x8008, KXB_TRAP(1));
    EXPECT_EQ(walk(g, r), (std::vector<uint32_t>{0, kMain + 0x10}));
    // a link register into nothing known ends the walk at once
    r.r[14] = 0x5000;
    EXPECT_EQ(walk(g, r), (std::vector<uint32_t>{0}));
}

}  // namespace
