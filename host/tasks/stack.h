// Task stacks of the size asked for. A task's thread has its stack from the
// system (with the thread library's own guard below), larger by an allowance
// for the thread's bookkeeping and a fault report; at the task's start the
// bytes below the task's first frame beyond the size it asked for become no
// access, and the rest is painted, so an overflow faults at the camera's limit
// and the high-water mark can be read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kxh::tasks::stack {

// What the system stack holds beyond the task's own bytes.
constexpr size_t allowance = 256 * 1024;
// The thread library's guard below it: deep enough that a large local array
// faults in it instead of writing beyond it.
constexpr size_t system_guard = 1024 * 1024;

struct Guarded {
    uintptr_t low = 0;        // lowest byte of the thread's stack (above the system guard)
    uintptr_t usable = 0;     // first byte the task may use: [low, usable) is no access
    uintptr_t top = 0;        // the task's first frame
    uintptr_t painted = 0;    // painted [usable, painted)
    size_t bytes = 0;         // as asked
};

// On the task's own thread, first thing: guards and paints below `frame` (the
// stack pointer of the task's start).
bool guard(Guarded* g, const void* frame, size_t bytes);
// Gives the guarded bytes back (before the thread ends: the system reuses stacks,
// and after a fault the report runs there). Async-signal-safe.
void unguard(const Guarded& g);
// Guards again after unguard (the bytes are no longer painted).
bool reguard(const Guarded& g);
// Bytes below top that were ever written.
size_t high_water(const Guarded& g);
// addr is below the task's bytes: in the no-access part or the system guard.
bool below(const Guarded& g, uintptr_t addr);

}  // namespace kxh::tasks::stack
