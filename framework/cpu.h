// Machine-level operations: coprocessor access, cache maintenance, interrupt masking.
// On the camera these are the processor's own instructions; on the desktop the host
// answers them with its model of the ARM946E-S.
#pragma once
#include "types.h"

extern "C" {
// Clean the data cache and drain the write buffer (before running code built in memory).
void cpu_clean_dcache(void);
// Invalidate the instruction cache.
void cpu_flush_icache(void);
// Mask interrupts; returns the previous state for cpu_irq_restore.
kx_word cpu_irq_disable(void);
void cpu_irq_restore(kx_word state);
// Execute one coprocessor transfer given as its MRC/MCR instruction word
// (Rd field ignored): the value read, or write value.
uint32_t cpu_coproc_read(uint32_t mrc_word);
void cpu_coproc_write(uint32_t mcr_word, uint32_t value);
}
