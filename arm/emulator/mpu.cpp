// The protection unit's write checks for the first 4 KB, which the emulator's
// ARM946 model does not make (its own unit stays off: the firmware keeps the
// memory map flat). The region registers (c6), the extended data access
// permissions (c5, c0, 2) and the rest are the emulated CP15's own; the bench
// reads them when the guest writes below 0x1000 and turns a write they forbid
// into a data abort through the guest's vector, the write not done.
//
// A precise abort needs the faulting instruction's address, which the emulator
// keeps current only while code is traced instruction by instruction. Tracing
// costs time, so the bench starts it only once the guest runs code that writes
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

// MCR p15 to the control register or the protection unit's registers.
bool writes_protection(uint32_t w) {
    if ((w >> 28) == 0xF || (w & 0x0F100F10u) != 0x0E000F10u)
        return false;
    uint32_t crn = (w >> 16) & 15u;
    return crn == 1 || crn == 5 || crn == 6;
}

}  // namespace

uint32_t Bench::cp15(uint32_t crn, uint32_t crm, uint32_t op2) const {
    uc_arm_cp_reg r;
    memset(&r, 0, sizeof r);
    r.cp = 15;
    r.crn = crn;
    r.crm = crm;
    r.opc2 = op2;
    if (uc_reg_read(uc_, UC_ARM_REG_CP_REG, &r) != UC_ERR_OK)
        return 0;
    return uint32_t(r.val);
}

// The highest enabled region holding the address decides; its extended data
// permission: 1 and 2 privileged read/write, 3 full access, 5 and 6 read-only,
// 0 and the reserved codes no access. An address no region holds is not checked.
bool Bench::write_allowed(uint32_t addr, bool user) const {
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
    seen_blocks_.assign(KXB_RAM_SIZE / 4 / 64, 0);
}

void Bench::mpu_forget(uint32_t addr, uint32_t size) {
    if (seen_blocks_.empty())
        return;
    addr &= KXB_RAM_SIZE - 1;
    uint64_t end = std::min<uint64_t>(uint64_t(addr) + size + 4, KXB_RAM_SIZE);
    for (uint64_t a = addr & ~3u; a < end; a += 4)
        seen_blocks_[a >> 8] &= ~(uint64_t(1) << ((a >> 2) & 63));
}

// Called at each block start, before the block runs: true when the run loop has
// to act first (tracing to start, an interrupt to take).
bool Bench::device_stop(uint32_t addr, uint32_t size) {
    if (!booted_)
        return false;
    if (!precise_) {
        uint32_t a = addr & (KXB_RAM_SIZE - 1);
        uint64_t& bits = seen_blocks_[a >> 8];
        uint64_t bit = uint64_t(1) << ((a >> 2) & 63);
        if (!(bits & bit)) {
            bits |= bit;
            for (uint32_t k = 0; k < size && a + k + 4 <= KXB_RAM_SIZE; k += 4)
                if (writes_protection(rd32(a + k))) {
                    stop_ = Stop::Trace;
                    return true;
                }
        }
    }
    if (!irq_queue_.empty() && addr < KXB_TRAP_BASE && !(reg(UC_ARM_REG_CPSR) & kIrqMask)) {
        stop_ = Stop::Irq;
        return true;
    }
    return false;
}

// A task's saved context holds the whole processor, CP15 included; the
// coprocessor is the machine's, so a resumed task finds it as it is now.
void Bench::restore_context(uc_context* ctx) {
    static const uint8_t regs[][3] = {
        {1, 0, 0}, {2, 0, 0}, {2, 0, 1}, {3, 0, 0}, {5, 0, 2}, {5, 0, 3}, {6, 0, 0}, {6, 1, 0}, {6, 2, 0},
        {6, 3, 0}, {6, 4, 0}, {6, 5, 0}, {6, 6, 0}, {6, 7, 0}, {9, 1, 0}, {9, 1, 1}, {13, 0, 1},
    };
    uc_arm_cp_reg keep[sizeof regs / sizeof regs[0]];
    for (size_t i = 0; i < sizeof regs / sizeof regs[0]; i++) {
        memset(&keep[i], 0, sizeof keep[i]);
        keep[i].cp = 15;
        keep[i].crn = regs[i][0];
        keep[i].crm = regs[i][1];
        keep[i].opc2 = regs[i][2];
        uc_reg_read(uc_, UC_ARM_REG_CP_REG, &keep[i]);
    }
    uc_context_restore(uc_, ctx);
    for (uc_arm_cp_reg& r : keep)
        uc_reg_write(uc_, UC_ARM_REG_CP_REG, &r);
}

void Bench::start_tracing() {
    if (precise_)
        return;
    precise_ = true;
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
    if (!precise_) {
        char where[16];
        snprintf(where, sizeof where, "0x%08x", uint32_t(addr));
        fault_ = std::string("protected write to ") + where + " before the bench traced the code";
        stop_ = Stop::Fault;
        uc_emu_stop(uc_);
        return;
    }
    LowWrite w;
    w.addr = uint32_t(addr);
    w.size = uint32_t(std::min(size, 8));
    memcpy(w.old, &ram_[w.addr], w.size);
    if (stop_ != Stop::Abort)
        abort_pc_ = reg(UC_ARM_REG_PC);
    undo_.push_back(w);
    stop_ = Stop::Abort;
    uc_emu_stop(uc_);
}

void Bench::deliver_abort() {
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
        memcpy(&ram_[it->addr], it->old, it->size);
        invalidate_code(it->addr & ~3u, it->size + 4);
    }
    undo_.clear();
    uint32_t cpsr = reg(UC_ARM_REG_CPSR);
    set_reg(UC_ARM_REG_CPSR, (cpsr & ~0x3Fu) | kAbtMode | kIrqMask);
    set_reg(UC_ARM_REG_SPSR, cpsr);
    set_reg(UC_ARM_REG_LR, abort_pc_ + 8);
    set_reg(UC_ARM_REG_PC, 0x10);
    data_aborts_++;
}

}  // namespace kxb
