// Simulated time and plug-in tasks.
//
// The clock is simulated milliseconds since boot. It is driven: only the frame
// pump (events::run_for) moves it, frame by frame, pacing itself so that one
// simulated ms costs 1/time_scale real ms. msleep() in a task waits for the clock,
// so tests run a two-second wait in a few real milliseconds and see callbacks in
// a fixed order.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <string>

namespace kxh::clock {
uint64_t now_ms();
// Moves the clock forward (frame pump only) and wakes tasks whose sleep ended.
// While the clock is held it waits for the hold to end (or for shutdown).
void advance_to(uint64_t ms);
// A debugger holds the processor: no simulated time passes until hold(false).
void hold(bool held);
// Blocks the calling thread until the clock reaches ms, or the host shuts down
// (returns false then).
bool wait_until(uint64_t ms);
void reset();
}  // namespace kxh::clock

namespace kxh::tasks {
// Id 0 is the host itself (boot, frame thread, scenario); plug-in tasks get 1..255.
int current_id();
std::string name_of(int id);
int count_running();

// Runs fn() so that exit() inside it returns here instead of ending the host:
// returns false when fn ended through exit(). Host frames between this and the
// plug-in code must have no destructors to run (plain calls only).
bool guarded(void (*fn)(void*), void* arg);

// guarded(), for module code the host calls itself (a callback, a property
// handler, a menu's select, init): code is the module's function fn calls.
// When that is a desktop module's, a fault in the call ends the call only: it
// is reported (as the calling task's, "kxhost" outside a task) and the host
// goes on. Same rule for frames between as guarded().
enum class Call { returned, exited, faulted };
Call call_module(void (*fn)(void*), void* arg, const void* code);

// Shutdown: sleeping tasks end (their msleep unwinds like exit); waits up to
// real_ms for every task, returns the names of those still running.
std::string stop_all(int real_ms);
bool stopping();
void reset();
}  // namespace kxh::tasks

namespace kxh::clock {
void set_stopping(bool s);
// Busy tasks: a task is busy unless it sleeps in msleep until a time still to
// come. The frame pump waits (up to real_ms) for every task to be idle before it
// moves the clock, and a scenario command waits so after an input: what a
// press or a property woke has run to its next sleep, however loaded the machine.
// A task busy for more than 2 real seconds without sleeping counts as computing
// at length and is not waited for until it sleeps again. true when idle.
bool wait_idle(int real_ms);
void task_started(int id);
void task_ended(int id);
// A task whose processor measures its work (the ARM processor counts its
// instructions): it computes at length once the processor says so
// (computing_at_length, until it next sleeps), not after 2 real seconds.
void judge_by_work(int id);
void computing_at_length(int id);
// Runs fn(arg) in the frame thread while the calling plug-in task waits, so a
// task acts on the host's state (buttons, properties, pictures) in the thread
// that owns it, at the simulated moment it asked. The frame pump serves these
// while it waits for busy tasks (wait_idle). From the host thread fn runs at
// once. false when the host stops before fn ran: the task should end then.
bool run_in_host(void (*fn)(void*), void* arg);
}
namespace kxh::tasks {
// task_create behind the plug-ins' name (which keeps the size within the
// camera's 1 KB to 1 MB): the id, 0 on failure. The task's stack is stack_bytes
// with no access below (tasks/stack.h).
int create(const char* name, int priority, int stack_bytes, void (*entry)(void*), void* arg);
// A thread of the host's own that runs camera tasks of another processor (the
// ARM processor's emulator): stack_bytes of system stack, no guard, no paint.
int create_host_thread(const char* name, int priority, int stack_bytes, void (*entry)(void*), void* arg);
// --task-stacks: processors log each task's stack high-water mark when it ends.
bool report_stacks();
// exit(): unwinds to the innermost guarded call or task start.
[[noreturn]] void end_current(int status);
// While set, msleep() on the host thread calls fn(ms) instead of returning at
// once: the unloader waits for a module's task the way a camera task would, with
// simulated time going on (the loader sets it around deinit). nullptr clears it.
void set_host_sleep(void (*fn)(uint64_t ms));
void host_sleep(uint64_t ms);
}  // namespace kxh::tasks
