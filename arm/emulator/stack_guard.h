// Task stacks on the emulated ARM946E-S: painted when the task is created, as
// camera firmware paints them, with a no-access guard below, so an overflow is
// reported as one instead of silently writing over the memory below.
//
//   Layout of one block (allocated by the caller, guard_bytes aligned):
//     [block, block + guard)              no access: touching it is an overflow
//     [block + guard, + stack_bytes)      the task's stack, painted
//
//   kxb::stack::Stack s = kxb::stack::place(block, requested);
//   kxb::stack::paint(ram + s.base, s.bytes);   kxb::stack::guard(uc, s);
//   ... a protection fault at addr: kxb::stack::in_guard(s, addr)
//   kxb::stack::high_water(ram + s.base, s.bytes)    // bytes ever used
//   kxb::stack::unguard(uc, s) before the block is freed
//
// Plain functions over a uc_engine* and guest addresses, so every ARM processor
// (the emulator, kxhost's) guards its tasks the same way.
#pragma once

#include <cstdint>

struct uc_struct;

namespace kxb::stack {

// Below every stack: deep enough that a frame of a large local array lands in
// it rather than beyond it (a 40 KB array on a 16 KB stack reaches 24 KB below).
constexpr uint32_t guard_bytes = 64 * 1024;
constexpr uint32_t paint_word = 0x5354414Bu;  // "STAK"

struct Stack {
    uint32_t guard = 0;  // first guard byte
    uint32_t base = 0;   // lowest stack byte
    uint32_t bytes = 0;  // as the task asked (rounded up to a word)
    uint32_t top() const { return base + bytes; }
};

// Bytes to allocate for a stack of `bytes`, and the stack inside a block of that
// size at `block` (aligned to guard_align).
constexpr uint32_t guard_align = 4096;
uint32_t block_bytes(uint32_t bytes);
Stack place(uint32_t block, uint32_t bytes);

void paint(uint8_t* stack_mem, uint32_t bytes);
// Bytes below the top that were ever written (the painted words left intact
// from the bottom up are unused).
uint32_t high_water(const uint8_t* stack_mem, uint32_t bytes);

bool guard(uc_struct* uc, const Stack& s);
bool unguard(uc_struct* uc, const Stack& s);
// addr in the guard, or sp below the stack and within the guard's reach.
bool in_guard(const Stack& s, uint64_t addr);

}  // namespace kxb::stack
