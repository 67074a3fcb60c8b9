// The debugger of kxhost's ARM processor (`--gdb PORT`, `--gdb-wait`): the
// engine's gdb server (arm/gdb, arm/emulator/debug.cpp) with kxhost's threads.
// Each kxhost thread that runs guest code is a thread gdb lists (thread 1 the
// host's own: boot, init, callbacks, menus; a task is its id + 1); the clock
// stands while gdb holds the processor.
#pragma once

#include <cstdint>
#include <string>

struct uc_context;
namespace kxb {
class Bench;
}

namespace kxh::arm946::debugger {

bool enabled();
// The engine booted (CPU lock held): listens, and the engine serves the
// debugger from then on. false with *error when the port cannot be had.
bool start(kxb::Bench& b, std::string* error);
// Every module linked, none initialised (CPU lock held): with --gdb-wait,
// holds the camera until a debugger lets it run.
void wait_before_init(kxb::Bench& b);
// Each frame, CPU lock held, no guest code under way: a Ctrl-C or a new
// debugger while every ARM thread sleeps.
void frame(kxb::Bench& b);
// Before the engine goes (shutdown, a new boot; CPU lock held): a debugger
// waiting for the camera hears it ended, and the server closes.
void stop(kxb::Bench* b);

// The calling thread's registers wait in ctx (preempted, or in a host call:
// in_call) until it runs again (nullptr). Nested: a host call that runs guest
// code again waits inside the outer wait. CPU lock held.
void waiting(uc_context* ctx, bool in_call = false);
// The calling thread's run of guest code ended: its last registers are what
// a stop shows for it while it runs none. CPU lock held.
void ran(kxb::Bench& b);

}  // namespace kxh::arm946::debugger
