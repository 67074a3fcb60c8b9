// What the debugger server needs of an emulated ARM processor. The server
// (server.h) calls these only while the target is stopped for it, that is from
// inside Server::wait_for_debugger and Server::stopped, on the target's own
// thread; Server::poll, called while the target runs, touches none of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kx::gdb {

// r0-r15, then cpsr: the order of the target description and of 'g'.
constexpr int kRegisterCount = 17;
constexpr int kCpsr = 16;

struct ThreadInfo {
    int id = 0;        // > 0, stable while the thread lives
    std::string name;  // the camera task's name
};

struct SectionAddress {
    std::string name;  // ".text", ".data", ...
    uint32_t address = 0;
};

// A module as the loader placed it: the file to read symbols from (the debug
// file beside the module when there is one) and every allocated section's
// address.
struct LoadedModule {
    std::string name;
    std::string symbol_file;
    std::vector<SectionAddress> sections;
};

// Why the target stopped for the debugger.
enum class StopReason {
    Attached,    // a debugger connected (or the target waits for one before boot)
    Interrupt,   // the debugger's Ctrl-C
    Breakpoint,  // at a breakpoint the debugger set
    Step,        // a single step ended
    Fault,       // the guest faulted (signal says how); it ends when the debugger lets it go
};

struct StopEvent {
    StopReason reason = StopReason::Attached;
    int thread = 0;  // the thread that was running, or that reached the breakpoint
    int signal = 0;  // for a Fault: 4 (SIGILL) an undefined instruction, 11 (SIGSEGV) an abort
};

// How the target goes on when the debugger lets it.
struct Resume {
    bool step = false;  // run one instruction of `thread`, then stop (others run as they would)
    int thread = 0;     // the thread to step; 0: the one that stopped
};

class Target {
public:
    virtual ~Target() = default;

    // Every live thread.
    virtual std::vector<ThreadInfo> threads() = 0;
    // Registers of one thread; false when it does not exist (or cannot be read).
    virtual bool read_registers(int thread, uint32_t (&regs)[kRegisterCount]) = 0;
    virtual bool write_register(int thread, int index, uint32_t value) = 0;

    // Guest memory as the processor sees it: the bytes done before the first
    // address that is not memory.
    virtual size_t read_memory(uint32_t addr, uint8_t* out, size_t n) = 0;
    virtual size_t write_memory(uint32_t addr, const uint8_t* data, size_t n) = 0;

    // Software breakpoints at ARM instructions; the guest's memory is left
    // as it is (a read shows the program's own instruction).
    virtual bool insert_breakpoint(uint32_t addr) = 0;
    virtual bool remove_breakpoint(uint32_t addr) = 0;

    virtual std::vector<LoadedModule> modules() = 0;

    // Entered when the debugger takes hold of the target and left when it lets
    // go: a target whose clock runs apart from its processor stops it here, so
    // no camera time passes while the debugger holds it.
    virtual void hold(bool held) { (void)held; }
};

}  // namespace kx::gdb
