// The protection unit's write checks for the first 4 KB, which the emulator does
// not make (its own unit stays off: the memory map is flat). The control
// register (c1), the region registers (c6) and the extended data access
// permissions (c5, c0, 2) are the coprocessor model's (coproc.cpp); while the
// control register enables the unit, the emulator reads them when the guest writes
// below 0x1000 and turns a write they forbid into a data abort through the
// guest's vector, the write not done.
//
// A precise abort needs the faulting instruction's address, which the emulator
// keeps current only while code is traced instruction by instruction. Tracing
// costs time, so the emulator starts it only once the guest runs code that writes
// the protection unit's registers after boot (c1, c5 or c6).
#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstring>

#include "arm/emulator/bench.h"

namespace kxb {
namespace {

constexpr uint32_t kLowEnd = 0x1000;
constexpr uint32_t kAbtMode = 0x17;
constexpr uint32_t kIrqMask = 0x80;
constexpr uint32_t kUsrMode = 0x10;

void low_write_hook(uc_engine*, uc_mem_type, uint64_t addr, int size, int64_t, void* user) {
    ((Bench*)user)->on_low_write(addr, size);
}
void trace_hook(uc_engine*, uint64_t, uint32_t, void*) {}

}  // namespace

// The highest enabled region holding the address decides; its extended data
// permission: 1 and 2 privileged read/write, 3 full access, 5 and 6 read-only,
// 0 and the reserved codes no access. An address no region holds is not checked,
// nor is any while the unit is off.
bool Bench::write_allowed(uint32_t addr, bool user) const {
    if (!coproc_.model.protection_enabled())
        return true;
    uint32_t ap = cp15(5, 0, 2);
    for (int n = 7; n >= 0; n--) {
        uint32_t r = cp15(6, uint32_t(n), 0);
        if (!(r & 1))
            continue;
        uint32_t size_code = (r >> 1) & 0x1F;
        uint64_t bytes = uint64_t(1) << (size_code + 1);
        uint64_t base = r & ~uint32_t(0xFFF) & ~uint64_t(bytes - 1);
        if (addr < base || addr >= base + bytes)
            continue;
        uint32_t perm = (ap >> (4 * n)) & 15u;
        if (perm == 3)
            return true;
        if (perm == 1 || perm == 2)
            return !user;
        return false;
    }
    return true;
}

void Bench::mpu_map() {
    uc_hook h;
    uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE, (void*)low_write_hook, this, 0, kLowEnd - 1);
}

void Bench::forget_scanned(uint32_t addr, uint32_t size) {
    if (coproc_.scanned.empty())
        return;
    addr &= KXB_RAM_SIZE - 1;
    uint64_t end = std::min<uint64_t>(uint64_t(addr) + size + 4, KXB_RAM_SIZE);
    for (uint64_t a = addr & ~3u; a < end; a += 4)
        coproc_.scanned[a >> 8] &= ~(uint64_t(1) << ((a >> 2) & 63));
}

// Called at each block start, before the block runs: true when the run loop has
// to act first (tracing to start, an interrupt to take).
bool Bench::device_stop(uint32_t addr, uint32_t size) {
    if (!booted_)
        return false;
    uint32_t a = addr & (KXB_RAM_SIZE - 1);
    uint64_t& bits = coproc_.scanned[a >> 8];
    uint64_t bit = uint64_t(1) << ((a >> 2) & 63);
    if (!(bits & bit)) {
        bits |= bit;
        bool protection = false;
        bool hooked = coproc_scan(addr, size, &protection);
        protection = protection && !mpu_.precise;
        if (hooked) {
            stop_ = Stop::Coproc;
            coproc_.block_size = size;
            coproc_.then_trace = protection;
            return true;
        }
        if (protection) {
            stop_ = Stop::Trace;
            return true;
        }
    }
    if (!irq_.queue.empty() && addr < KXB_TRAP_BASE && !(reg(UC_ARM_REG_CPSR) & kIrqMask)) {
        stop_ = Stop::Irq;
        return true;
    }
    return false;
}

// A task's saved context holds the processor's registers; the coprocessor is
// the machine's (the model), so a resumed task finds it as it is now.
void Bench::restore_context(uc_context* ctx) { uc_context_restore(uc_, ctx); }

void Bench::start_tracing() {
    if (mpu_.precise)
        return;
    mpu_.precise = true;
    uc_hook h;
    uc_hook_add(uc_, &h, UC_HOOK_CODE, (void*)trace_hook, this, 0, KXB_TRAP_BASE - 1);
    uc_ctl(uc_, UC_CTL_WRITE(UC_CTL_TB_FLUSH, 0));  // code translated untraced
}

// Before the store: its old bytes are kept, and the run loop puts them back
// when it delivers the abort.
void Bench::on_low_write(uint64_t addr, int size) {
    if (!booted_ || addr >= kLowEnd)
        return;
    bool user = (reg(UC_ARM_REG_CPSR) & 0x1F) == kUsrMode;
    bool denied = false;
    for (int k = 0; k < size; k++)
        denied |= !write_allowed(uint32_t(addr) + uint32_t(k), user);
    if (!denied)
        return;
    if (!mpu_.precise) {
        char where[16];
        snprintf(where, sizeof where, "0x%08x", uint32_t(addr));
        note_fault(kx::fault::Kind::data_abort, uint32_t(addr), false, reg(UC_ARM_REG_PC),
                   std::string("protected write to ") + where + " before the emulator traced the code");
        uc_emu_stop(uc_);
        return;
    }
    ProtectionUnit::LowWrite w;
    w.addr = uint32_t(addr);
    w.size = uint32_t(std::min(size, 8));
    memcpy(w.old, &ram_[w.addr], w.size);
    if (stop_ != Stop::Abort) {
        mpu_.abort_pc = reg(UC_ARM_REG_PC);
        mpu_.abort_addr = uint32_t(addr);
    }
    mpu_.undo.push_back(w);
    stop_ = Stop::Abort;
    uc_emu_stop(uc_);
}

void Bench::deliver_abort() {
    for (auto it = mpu_.undo.rbegin(); it != mpu_.undo.rend(); ++it) {
        memcpy(&ram_[it->addr], it->old, it->size);
        invalidate_code(it->addr & ~3u, it->size + 4);
    }
    mpu_.undo.clear();
    uint32_t cpsr = reg(UC_ARM_REG_CPSR);
    set_reg(UC_ARM_REG_CPSR, (cpsr & ~0x3Fu) | kAbtMode | kIrqMask);
    set_reg(UC_ARM_REG_SPSR, cpsr);
    set_reg(UC_ARM_REG_LR, mpu_.abort_pc + 8);
    set_reg(UC_ARM_REG_PC, 0x10);
    mpu_.data_aborts++;
}

}  // namespace kxb
