// The faulting load or store of a block (see fault_pc.h).
#include "arm/emulator/fault_pc.h"

#include <bit>
#include <cstring>

namespace kxb {

namespace {

constexpr int kScanLimit = 64;  // a translated block is shorter

bool condition_holds(uint32_t cond, uint32_t cpsr) {
    const bool n = cpsr >> 31 & 1, z = cpsr >> 30 & 1, c = cpsr >> 29 & 1, v = cpsr >> 28 & 1;
    switch (cond) {
    case 0x0: return z;
    case 0x1: return !z;
    case 0x2: return c;
    case 0x3: return !c;
    case 0x4: return n;
    case 0x5: return !n;
    case 0x6: return v;
    case 0x7: return !v;
    case 0x8: return c && !z;
    case 0x9: return !c || z;
    case 0xA: return n == v;
    case 0xB: return n != v;
    case 0xC: return !z && n == v;
    case 0xD: return z || n != v;
    case 0xE: return true;
    default: return false;  // the unconditional space holds no plain load or store
    }
}

// Rm shifted by an immediate, as a load or store's register offset uses it.
uint32_t shifted(uint32_t rm, uint32_t type, uint32_t amount, bool carry) {
    switch (type) {
    case 0: return rm << amount;
    case 1: return amount ? rm >> amount : 0;
    case 2: return amount ? uint32_t(int32_t(rm) >> amount) : uint32_t(int32_t(rm) >> 31);
    default: return amount ? std::rotr(rm, int(amount)) : (uint32_t(carry) << 31 | rm >> 1);
    }
}

struct Access {
    bool is = false;  // a load or store
    uint32_t start = 0, bytes = 0;
};

Access access_of(uint32_t insn, uint32_t pc, const uint32_t r[16], uint32_t cpsr) {
    Access a;
    auto reg = [&](uint32_t n) { return n == 15 ? pc + 8 : r[n]; };
    const uint32_t rn = reg(insn >> 16 & 15);
    const bool p = insn >> 24 & 1, u = insn >> 23 & 1;
    if ((insn & 0x0C000000) == 0x04000000) {
        // LDR, STR, LDRB, STRB
        if ((insn & 0x02000010) == 0x02000010) return a;  // media instructions
        uint32_t off = insn & 0xFFF;
        if (insn & 0x02000000)
            off = shifted(reg(insn & 15), insn >> 5 & 3, insn >> 7 & 31, cpsr >> 29 & 1);
        a = {true, p ? (u ? rn + off : rn - off) : rn, (insn & 0x00400000) ? 1u : 4u};
    } else if ((insn & 0x0E000090) == 0x00000090 && (insn & 0x60) != 0) {
        // LDRH, STRH, LDRSB, LDRSH, LDRD, STRD
        const uint32_t off = (insn & 0x00400000) ? ((insn >> 4 & 0xF0) | (insn & 0xF)) : reg(insn & 15);
        const uint32_t sh = insn >> 5 & 3;
        const uint32_t bytes = (insn & 0x00100000) ? (sh == 2 ? 1u : 2u) : (sh == 1 ? 2u : 8u);
        a = {true, p ? (u ? rn + off : rn - off) : rn, bytes};
    } else if ((insn & 0x0E000000) == 0x08000000) {
        // LDM, STM
        const uint32_t n = uint32_t(std::popcount(insn & 0xFFFF));
        if (!n) return a;
        const uint32_t low = u ? rn + (p ? 4 : 0) : rn - 4 * n + (p ? 0 : 4);
        a = {true, low, 4 * n};
    }
    return a;
}

bool is_branch(uint32_t insn) {
    return (insn & 0x0E000000) == 0x0A000000 ||   // B, BL, BLX (immediate)
           (insn & 0x0FFFFFD0) == 0x012FFF10 ||   // BX, BLX (register)
           ((insn & 0x0C000000) == 0x00000000 && (insn >> 12 & 15) == 15 &&
            (insn & 0x0E000090) != 0x00000090) ||  // data processing into pc
           ((insn & 0x0C100000) == 0x04100000 && (insn >> 12 & 15) == 15);  // LDR pc
}

}  // namespace

uint32_t data_fault_pc(const uint8_t* ram, uint32_t ram_size, uint32_t block_pc, const uint32_t r[16],
                       uint32_t cpsr, uint32_t address) {
    if (cpsr & 0x20 || block_pc & 3) return block_pc;
    for (int i = 0; i < kScanLimit; i++) {
        const uint32_t pc = block_pc + 4 * uint32_t(i), at = pc & (ram_size - 1);
        if (at > ram_size - 4) break;
        uint32_t insn;
        memcpy(&insn, ram + at, 4);
        if (condition_holds(insn >> 28, cpsr)) {
            const Access a = access_of(insn, pc, r, cpsr);
            if (a.is && address - a.start < a.bytes) return pc;
            if (a.is && (insn & 0x0E108000) == 0x08108000) break;  // LDM loading pc
        }
        if (is_branch(insn)) break;
    }
    return block_pc;
}

}  // namespace kxb
