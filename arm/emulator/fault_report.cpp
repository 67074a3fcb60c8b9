// Task fault reports on the ARM946E-S (see fault_report.h).
#include "arm/emulator/fault_report.h"
#include "arm/emulator/unwind.h"

#include <unicorn/unicorn.h>

#include <cstring>

namespace kxb {
namespace {

// Turns the processor state at a fault into a report in two steps. task_regs gathers the task's
// registers, straight from the processor or, while an exception handler runs, from the handler's
// stack and the task's own register bank. arm_report works only from that snapshot and guest
// memory, so the snapshot must be taken before the guest runs on.
constexpr uint32_t kModeMask = 0x1F;
constexpr uint32_t kUndMode = 0x1B, kAbtMode = 0x17;
constexpr size_t kMaxFrames = 16;

uint32_t rd(uc_struct* uc, int r) {
    uint32_t v = 0;
    uc_reg_read(uc, r, &v);
    return v;
}

bool word_at(const uint8_t* ram, uint32_t ram_size, uint32_t a, uint32_t* w) {
    a &= ram_size - 1;  // the uncached alias reads the same bytes
    // A word that would cross the end of memory is refused and *w keeps its old value.
    if (a > ram_size - 4) return false;
    memcpy(w, ram + a, 4);
    return true;
}

}  // namespace

TaskRegs task_regs(uc_struct* uc, const uint8_t* ram, uint32_t ram_size, bool from_handler, uint32_t fault_pc) {
    static const int regs[16] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                                 UC_ARM_REG_R4, UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                                 UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                                 UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC};
    TaskRegs t;
    for (int i = 0; i < 16; i++) t.r[i] = rd(uc, regs[i]);
    t.cpsr = rd(uc, UC_ARM_REG_CPSR);
    const uint32_t mode = t.cpsr & kModeMask;
    // Here the live registers are taken as the task's, and fault_pc is ignored.
    if (!from_handler || (mode != kUndMode && mode != kAbtMode)) return t;
    // the handler pushed r0-r12 first; the task's sp and lr are in its mode's bank
    const uint32_t sp = t.r[13];
    for (int i = 0; i < 13; i++) word_at(ram, ram_size, sp + 4u * uint32_t(i), &t.r[i]);
    // SPSR is banked too, so it is read before the mode changes.
    const uint32_t now = t.cpsr, task_cpsr = rd(uc, UC_ARM_REG_SPSR);
    // The mode bits choose which sp and lr are visible; the rest stay the handler's. With cpsr
    // 0x600000DB and a saved 0x60000010, 0x600000DF is written.
    uint32_t bank = (now & ~kModeMask) | (task_cpsr & kModeMask);
    if ((task_cpsr & kModeMask) == 0x10) bank = (now & ~kModeMask) | 0x1F;  // user's bank, read as system
    uc_reg_write(uc, UC_ARM_REG_CPSR, &bank);
    t.r[13] = rd(uc, UC_ARM_REG_SP);
    t.r[14] = rd(uc, UC_ARM_REG_LR);
    // Back to the handler's mode, or it would resume on the task's stack.
    uc_reg_write(uc, UC_ARM_REG_CPSR, &now);
    t.r[15] = fault_pc;
    t.cpsr = task_cpsr;
    return t;
}

kx::fault::Report arm_report(const std::string& task, kx::fault::Kind kind, uint32_t address, const TaskRegs& regs,
                             const uint8_t* ram, uint32_t ram_size, uint32_t stack_lo, uint32_t stack_hi,
                             const kx::fault::CodeMap& code) {
    kx::fault::Report r;
    r.task = task;
    r.kind = kind;
    r.address = address;
    // The bounds give only the size; the unwinder is not passed them.
    r.stack_bytes = stack_hi - stack_lo;
    static const char* names[16] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7",
                                    "r8", "r9", "r10", "r11", "r12", "sp", "lr", "pc"};
    for (int i = 0; i < 16; i++) r.registers.push_back({names[i], regs.r[i]});
    r.registers.push_back({"cpsr", regs.cpsr});

    // each frame's caller by the code's own tables: no stale word of the stack
    FrameTables tables;
    Registers now;
    memcpy(now.r, regs.r, sizeof now.r);
    for (uint32_t pc : unwind(now, ram, ram_size, code, tables, kMaxFrames)) r.frames.push_back({pc, code.locate(pc, true)});
    return r;
}

}  // namespace kxb
