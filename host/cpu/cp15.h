// kxhost's ARM946E-S: the shared coprocessor model (shared/cp15) behind
// framework/cpu.h, and the machine's interrupt mask.
#pragma once

#include <cstdint>

#include "shared/cp15/cp15.h"

namespace kxh::cpu {

// The value an MRC word reads: the register's value, 0 for a transfer the core
// does not decode (the camera's firmware reads those as 0) or a coprocessor
// other than 15.
uint32_t coproc_read(uint32_t word);
// MCR: writable registers take the value; everything else ignores it.
void coproc_write(uint32_t word, uint32_t value);
// The registers as the camera's firmware leaves them.
void reset();

// Interrupt mask of the machine (cpu_irq_disable / cpu_irq_restore).
bool irqs_masked();

}  // namespace kxh::cpu
