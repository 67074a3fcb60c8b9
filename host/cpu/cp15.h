// The desktop host's ARM946E-S: the system coprocessor (CP15) behind
// framework/cpu.h, with the register values of a camera-like configuration
// (8 KB instruction and data caches, 4 KB tightly coupled memories, the
// protection unit on with a background region, RAM, its uncached alias, I/O
// and ROM regions).
#pragma once

#include <cstdint>

namespace kxh::cpu {

// Fields of an MRC/MCR word.
struct CoprocOp {
    unsigned cp, op1, crn, crm, op2;
};
CoprocOp decode(uint32_t word);

// The value an MRC word reads: the register's value, 0 for a write-only, absent
// or unimplemented register, or a coprocessor other than 15.
uint32_t coproc_read(uint32_t word);
// MCR: writable registers keep the value; everything else ignores it.
void coproc_write(uint32_t word, uint32_t value);
// Power-on values.
void reset();

// Interrupt mask of the machine (cpu_irq_disable / cpu_irq_restore).
bool irqs_masked();

}  // namespace kxh::cpu
