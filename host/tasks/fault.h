// Faults in plug-in tasks. A task that faults (a C script's null write, a runaway
// recursion) must not take the host down with it: the task's thread unwinds to
// its start and ends, the fault is reported as "script faulted: SIGSEGV at 0x...,
// in task NAME", and the host is asked to stop in order (settings written,
// recordings closed) with a non-zero exit status.
#pragma once

#include <csetjmp>
#include <cstdint>

namespace kxh::fault {

// One per task thread, alive while its entry runs: the jump back to the task's
// start and an alternate signal stack (a stack overflow leaves none to report on).
struct Catch {
    sigjmp_buf back;
    int signo = 0;        // the fault, 0 while none
    uintptr_t addr = 0;   // the faulting address
    void* stack = nullptr;
};

// Arms the catch on the calling thread (after sigsetjmp(c->back, 1) returned 0);
// disarm() before leaving. Faults on threads without a catch keep their default
// action.
void arm(Catch* c);
void disarm(Catch* c);

// The report and the stop request, from the task's thread after the jump.
void report(const Catch& c, const char* task_name);

}  // namespace kxh::fault
