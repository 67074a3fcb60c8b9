// Fault reports of tasks on the emulated ARM946E-S: the task's registers as the
// fault left them, and a backtrace of module frames, into a kx::fault::Report.
//
//   kxb::TaskRegs r = kxb::task_regs(uc, ram, ram_size, from_handler);
//   kx::fault::Report rep = kxb::arm_report("worker", kind, address, r, ram, ram_size,
//                                          stack_lo, stack_hi, code_map);
//
// Plain functions over a uc_engine* and guest memory, for any ARM processor.
#pragma once

#include <cstdint>
#include <string>

#include "shared/fault/report.h"
#include "shared/fault/symbols.h"

struct uc_struct;

namespace kxb {

struct TaskRegs {
    uint32_t r[16] = {};  // r13 sp, r14 lr, r15 the faulting instruction
    uint32_t cpsr = 0;
};

// The registers now. from_handler: the firmware's exception handler is running
// (undefined, abort modes) with r0-r12 pushed on its stack and the task's pc in
// fault_pc: the task's own registers are read from there and from its mode's bank.
TaskRegs task_regs(uc_struct* uc, const uint8_t* ram, uint32_t ram_size, bool from_handler, uint32_t fault_pc);

// The report. The backtrace: the faulting pc, then each caller's call site as
// the code's call frame information (or a script's frame pointer) gives it,
// out to the host's call (unwind.h). stack_lo/stack_hi: the task's stack.
kx::fault::Report arm_report(const std::string& task, kx::fault::Kind kind, uint32_t address, const TaskRegs& regs,
                             const uint8_t* ram, uint32_t ram_size, uint32_t stack_lo, uint32_t stack_hi,
                             const kx::fault::CodeMap& code);

}  // namespace kxb
