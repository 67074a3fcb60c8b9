// Who runs on the emulated processor, as a debugger sees it: the embedder's
// threads (kxhost's ARM tasks, each with registers of its own;
// Bench::set_debug_threads), or without one the host context of call() alone.
#pragma once

#include <cstdint>
#include <vector>

#include "arm/gdb/target.h"

struct uc_context;

namespace kxb {

class DebugThreads {
public:
    virtual ~DebugThreads() = default;
    // The thread whose turn it is: the one a stop is reported in.
    virtual int current() = 0;
    // Whether the processor's registers are the current thread's now (they
    // are not while nothing runs guest code: then read() has them).
    virtual bool live() = 0;
    virtual std::vector<kx::gdb::ThreadInfo> list() = 0;
    // Registers of a thread while they are not the processor's (saved as it waits).
    virtual bool read(int thread, uint32_t (&regs)[kx::gdb::kRegisterCount]) = 0;
    virtual bool write(int thread, int index, uint32_t value) = 0;
};

// r0-r15 and cpsr of a saved context (the order of kx::gdb's registers).
bool read_context(uc_context* ctx, uint32_t (&regs)[kx::gdb::kRegisterCount]);
bool write_context(uc_context* ctx, int index, uint32_t value);

}  // namespace kxb
