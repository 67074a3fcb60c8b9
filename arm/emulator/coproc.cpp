// The system coprocessor: the emulator's own CP15 is not the camera's (it lacks
// the TCM registers, reads the cache sizes as 0, answers registers the
// ARM946E-S does not have), so every MRC and MCR of p15 the guest runs is taken
// over by the shared ARM946E-S model (shared/cp15), the one kxhost answers
// with too.
//
// Transfers are found when their block first runs: each gets a code hook at its
// own address, and the block is translated again with it. The hook does the
// transfer and steps over the instruction; a transfer the core does not decode
// enters the undefined instruction exception, as on the camera.
#include <unicorn/unicorn.h>

#include "arm/emulator/bench.h"

namespace kxb {
namespace {

constexpr uint32_t kUndMode = 0x1B;
constexpr uint32_t kUsrMode = 0x10;
constexpr uint32_t kIrqMask = 0x80;

void coproc_hook(uc_engine*, uint64_t addr, uint32_t, void* user) { ((Bench*)user)->on_coproc(uint32_t(addr)); }

bool condition_passed(uint32_t cond, uint32_t cpsr) {
    bool n = cpsr >> 31 & 1, z = cpsr >> 30 & 1, c = cpsr >> 29 & 1, v = cpsr >> 28 & 1;
    switch (cond) {
    case 0: return z;
    case 1: return !z;
    case 2: return c;
    case 3: return !c;
    case 4: return n;
    case 5: return !n;
    case 6: return v;
    case 7: return !v;
    case 8: return c && !z;
    case 9: return !c || z;
    case 10: return n == v;
    case 11: return n != v;
    case 12: return !z && n == v;
    case 13: return z || n != v;
    default: return true;
    }
}

int core_reg(unsigned r) {
    return r < 13 ? UC_ARM_REG_R0 + int(r) : r == 13 ? UC_ARM_REG_SP : r == 14 ? UC_ARM_REG_LR : UC_ARM_REG_PC;
}

// MCR p15, 0, Rd, c1, c5 or c6: a write to the protection unit.
bool writes_protection(uint32_t w) {
    kx::cp15::Op op = kx::cp15::decode(w);
    return !op.read && (op.crn == 1 || op.crn == 5 || op.crn == 6);
}

}  // namespace

uint32_t Bench::cp15(uint32_t crn, uint32_t crm, uint32_t op2) const {
    kx::cp15::Op op{0xE, 15, 0, crn, crm, op2, 0, true};
    uint32_t v = 0;
    coproc_.model.read(op, &v);
    return v;
}

// Hooks every coprocessor transfer of the block not hooked yet; true when one
// was added (the block has to be translated again).
bool Bench::coproc_scan(uint32_t addr, uint32_t size, bool* protection) {
    bool added = false;
    for (uint32_t k = 0; k + 4 <= size; k += 4) {
        uint32_t w = rd32(addr + k);
        if (!kx::cp15::is_transfer(w))
            continue;
        *protection |= writes_protection(w);
        if (!coproc_.hooks.insert(addr + k).second)
            continue;
        uc_hook h;
        uc_hook_add(uc_, &h, UC_HOOK_CODE, (void*)coproc_hook, this, addr + k, addr + k);
        added = true;
    }
    return added;
}

void Bench::enter_undefined(uint32_t addr) {
    uint32_t cpsr = reg(UC_ARM_REG_CPSR);
    set_reg(UC_ARM_REG_CPSR, (cpsr & ~0x3Fu) | kUndMode | kIrqMask);
    set_reg(UC_ARM_REG_SPSR, cpsr);
    set_reg(UC_ARM_REG_LR, addr + 4);
    set_reg(UC_ARM_REG_PC, 0x04);
}

// Runs before the instruction at addr. The word is read again: code written
// since the hook was set may hold something else there now.
void Bench::on_coproc(uint32_t addr) {
    uint32_t w = rd32(addr);
    if (!kx::cp15::is_transfer(w))
        return;
    uint32_t cpsr = reg(UC_ARM_REG_CPSR);
    if (cpsr & 0x20)
        return;  // Thumb code: not a transfer of this encoding
    kx::cp15::Op op = kx::cp15::decode(w);
    if (!condition_passed(op.cond, cpsr)) {
        set_reg(UC_ARM_REG_PC, addr + 4);
        return;
    }
    // User mode has no access to the system coprocessor.
    kx::cp15::Access done = kx::cp15::Access::Undefined;
    if ((cpsr & 0x1F) != kUsrMode) {
        if (op.read) {
            uint32_t v = 0;
            done = coproc_.model.read(op, &v);
            if (done == kx::cp15::Access::Done) {
                if (op.rd == 15)  // MRC to PC sets the condition flags
                    set_reg(UC_ARM_REG_CPSR, (cpsr & 0x0FFFFFFFu) | (v & 0xF0000000u));
                else
                    set_reg(core_reg(op.rd), v);
            }
        } else {
            uint32_t v = op.rd == 15 ? addr + 8 : reg(core_reg(op.rd));
            done = coproc_.model.write(op, v);
        }
    }
    if (done == kx::cp15::Access::Undefined)
        enter_undefined(addr);
    else
        set_reg(UC_ARM_REG_PC, addr + 4);
}

}  // namespace kxb
