// Task stacks: guard at the size asked for, paint, high-water mark (see stack.h).
#include "stack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kxh::tasks::stack {
namespace {

constexpr uint32_t paint_word = 0x5354414Bu;  // "STAK", as the ARM processor paints
// Left unpainted below the painter's own frame (a leaf's red zone is 128 bytes).
constexpr uintptr_t painter_room = 256;

size_t page() { return size_t(sysconf(_SC_PAGESIZE)); }

// Touches memory below the stack pointer that no frame owns: no instrumentation.
// Paints from `from` up to just below its own frame; returns where it stopped.
__attribute__((noinline, no_sanitize("address"))) uintptr_t paint(uintptr_t from) {
    const uintptr_t to = ((uintptr_t)__builtin_frame_address(0) - painter_room) & ~uintptr_t(3);
    for (volatile uint32_t* p = (volatile uint32_t*)from; (uintptr_t)p + 4 <= to; p++) *p = paint_word;
    return to;
}

__attribute__((no_sanitize("address"))) uintptr_t first_written(uintptr_t from, uintptr_t to) {
    const volatile uint32_t* p = (const volatile uint32_t*)from;
    while ((uintptr_t)p + 4 <= to && *p == paint_word) p++;
    return (uintptr_t)p;
}

}  // namespace

bool guard(Guarded* g, const void* frame, size_t bytes) {
    pthread_attr_t a;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &a) != 0) return false;
    pthread_attr_getstack(&a, &addr, &size);
    pthread_attr_destroy(&a);
    g->low = (uintptr_t)addr;
    g->top = (uintptr_t)frame;
    g->bytes = bytes;
    g->usable = (g->top - bytes) & ~(page() - 1);
    if (g->usable <= g->low || g->usable > g->top) {
        g->usable = g->low;
        return false;
    }
    if (mprotect((void*)g->low, g->usable - g->low, PROT_NONE) != 0) {
        g->usable = g->low;
        return false;
    }
    g->painted = paint(g->usable);
    return true;
}

void unguard(const Guarded& g) {
    if (g.usable > g.low) mprotect((void*)g.low, g.usable - g.low, PROT_READ | PROT_WRITE);
}

bool reguard(const Guarded& g) {
    return g.usable > g.low && mprotect((void*)g.low, g.usable - g.low, PROT_NONE) == 0;
}

size_t high_water(const Guarded& g) {
    if (g.usable <= g.low) return 0;
    return g.top - first_written(g.usable, g.painted);
}

bool below(const Guarded& g, uintptr_t addr) {
    return g.usable > g.low && addr < g.usable && addr + system_guard >= g.low;
}

}  // namespace kxh::tasks::stack
