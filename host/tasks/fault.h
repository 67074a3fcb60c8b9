// Faults in plug-in tasks. A task that faults (a null write or call, an
// undefined instruction, a division by zero, an overflow of its stack) must not
// take the camera down with it: the signal handler (on an alternate stack, since
// an overflow leaves none) records the registers and the backtrace, the task's
// thread jumps back to its start and ends, and the report names the task, what
// happened, the module (or C script) and function, and the line where the module
// has debug information. The rest of the camera goes on; the run's exit status
// is 1 at the end (faults()).
#pragma once

#include <csetjmp>
#include <cstdint>
#include <string>

#include "host/tasks/stack.h"
#include "shared/fault/report.h"

namespace kxh::fault {

// One per task thread, alive while its entry runs.
struct Catch {
    sigjmp_buf back;         // the jump back to the task's start
    sigjmp_buf unwinding;    // a fault while the handler walks the stack comes here
    bool in_unwind = false;
    int signo = 0;           // the fault, 0 while none
    int code = 0;            // its si_code
    uintptr_t addr = 0;      // the faulting address
    bool overflow = false;
    bool guard_lifted = false;  // host code ran below the task's bytes
    uint64_t regs[18] = {};  // as names() lists them
    void* frames[32] = {};   // return addresses, innermost first (frames[0]: the faulting pc)
    int nframes = 0;
    void* alt_stack = nullptr;
    tasks::stack::Guarded stack;
};

// Installs the handler (once; from the host thread: it loads the unwinder).
void install();
// Arms the catch on the calling thread (after sigsetjmp(c->back, 1) returned 0);
// disarm() before leaving. Faults on threads without a catch keep their default
// action.
void arm(Catch* c);
void disarm(Catch* c);

// Module code the host calls itself (a callback, a property handler, a menu's
// select, init): begin_call() prepares c on the calling thread (its stack's
// bounds, the outer catch's guard when a task calls, a signal stack) and
// returns the catch it nests in; after sigsetjmp(c->back, 1) returned 0,
// enter_call() arms it; end_call() restores the outer one on every way out.
// A fault there ends the call, not the host (tasks::call_module).
Catch* begin_call(Catch* c);
void enter_call(Catch* c);
void end_call(Catch* c, Catch* outer);
// Whether fn is a desktop module's code (the ARM processor's thunks are not:
// the emulator reports the faults of the code it runs).
bool in_module(const void* fn);

// The report, from the task's thread after the jump: on the console and in the
// host log.
void report(const Catch& c, const char* task_name);
// A task's fault as another processor saw it (the ARM processor's): the same
// console text and log line, and it counts in faults().
void report(const kx::fault::Report& r);
// From host operations tasks call often (msleep, console output): a guard that
// host code lifted goes back once the stack is above it again.
void rearm_guard();
// Tasks that ended by a fault since boot.
int faults();
void reset();

}  // namespace kxh::fault
