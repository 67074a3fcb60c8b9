// The instruction behind a data fault. The emulator reports a memory fault with
// the program counter of the translated block it happened in, not always that of
// the load or store itself; the registers, though, are as the fault left them.
// So the faulting instruction is the first load or store from the block's start
// on (up to its first branch) whose address, computed from those registers,
// covers the faulting address.
#pragma once

#include <cstdint>

namespace kxb {

// r: r0-r15 as the fault left them (r[15] is ignored); cpsr for conditions and
// the state. ram: guest memory at address 0 (ram_size a power of two). Returns
// block_pc when no instruction matches (Thumb state, no load or store there).
uint32_t data_fault_pc(const uint8_t* ram, uint32_t ram_size, uint32_t block_pc, const uint32_t r[16],
                       uint32_t cpsr, uint32_t address);

}  // namespace kxb
