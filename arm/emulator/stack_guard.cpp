// Task stacks: paint, guard, high-water mark (see stack_guard.h).
#include "arm/emulator/stack_guard.h"

#include <unicorn/unicorn.h>

#include <cstring>

namespace kxb::stack {

// Sizes and places a task's stack behind a no-access guard, paints it, and later reads from the
// surviving paint how deep the task went.
uint32_t block_bytes(uint32_t bytes) { return guard_bytes + ((bytes + 7) & ~7u); }

Stack place(uint32_t block, uint32_t bytes) {
    Stack s;
    s.guard = block;
    s.base = block + guard_bytes;
    s.bytes = (bytes + 7) & ~7u;
    return s;
}

void paint(uint8_t* stack_mem, uint32_t bytes) {
    for (uint32_t i = 0; i + 4 <= bytes; i += 4) memcpy(stack_mem + i, &paint_word, 4);
}

// Scans up from the lowest byte, which a stack growing down reaches last: of 1024 bytes with 25
// painted words intact, 1024 - 100 = 924 were used.
uint32_t high_water(const uint8_t* stack_mem, uint32_t bytes) {
    uint32_t i = 0;
    for (; i + 4 <= bytes; i += 4) {
        uint32_t w;
        memcpy(&w, stack_mem + i, 4);
        if (w != paint_word) break;
    }
    return bytes - i;
}

bool guard(uc_struct* uc, const Stack& s) { return uc_mem_protect(uc, s.guard, guard_bytes, UC_PROT_NONE) == UC_ERR_OK; }

bool unguard(uc_struct* uc, const Stack& s) { return uc_mem_protect(uc, s.guard, guard_bytes, UC_PROT_ALL) == UC_ERR_OK; }

// Half open: s.base is already the first usable stack byte.
bool in_guard(const Stack& s, uint64_t addr) { return addr >= s.guard && addr < s.base; }

}  // namespace kxb::stack
