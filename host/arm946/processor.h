// The ARM946E-S processor of kxhost (`--cpu arm946`): the camera build of every
// plug-in runs on the emulated core (arm/emulator's engine: memory map,
// firmware image, coprocessor, protection unit, interrupts, profile), and every
// host operation it calls reaches the same facility a desktop module's call
// reaches.
//
// One engine, one core: a CPU lock guards it. Any kxhost thread may run guest
// code (a plug-in task, the frame thread for callbacks and menus, boot for
// init): it takes the lock, runs with its own registers and its own guest
// stack, and when the guest calls a host operation the run stops on the trap,
// the thread saves its registers, releases the lock and calls the facility,
// which may call guest code again on the same thread (a nested run below the
// caller's frame). A task's run is preempted after its slice of instructions,
// so another thread waiting for the lock gets the core (the lock is fair).
//
// A debugger hooks in at run_slice() (processor.cpp): between two slices, and at
// every host call, no guest code runs and the lock is free to take, which
// pauses every ARM thread and, since a busy task holds back the frame pump,
// the simulated clock too.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "arm/emulator/bench.h"

namespace kxh::arm946 {

// --cpu arm946 was given.
bool active();
// The processor booted (and has not shut down): the engine is there.
bool running();

// The engine; only with the lock held (Guard).
kxb::Bench& bench();
struct Guard {
    Guard();
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

// Guest memory seen from the host: RAM and its uncached alias. null when the
// range is not inside RAM.
void* host_ptr(uint32_t guest, uint32_t bytes = 1);
// The guest address of a host pointer into RAM (0 when it is not).
uint32_t guest_addr(const void* host);
std::string guest_string(uint32_t guest, size_t max = 4096);
// A copy of s in guest memory that lives until the next boot, one per text.
uint32_t lasting_string(const std::string& s);
// Guest heap (takes the lock).
uint32_t alloc(uint32_t bytes, uint32_t align = 8);
void release(uint32_t guest);

// Calls guest code from the calling thread: r0 (and r1) of its return.
enum class Outcome { Returned, Exited, Faulted };
Outcome call(uint32_t fn, std::initializer_list<uint32_t> args, uint32_t* r0 = nullptr, uint32_t* r1 = nullptr);
// For a host facility's callback into guest code: a call whose exit() or fault
// goes on unwinding the calling task as a desktop plug-in's would.
uint32_t call_from_host(uint32_t fn, std::initializer_list<uint32_t> args);

// Starts a kxhost task running guest code: its id, 0 on failure.
int start_task(const char* name, int priority, uint32_t stack_bytes, uint32_t entry, uint32_t arg);

// Where the firmware's modules come from when the card holds desktop ones.
const std::string& arm_modules_dir();

}  // namespace kxh::arm946
