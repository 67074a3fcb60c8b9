// A fault of a camera task as a developer reads it, the same on both processors.
//
//   kx::fault::Report r;
//   r.task = "run_script";  r.kind = kx::fault::Kind::data_abort;  r.address = 0;
//   r.frames = {{pc, code_map.locate(pc)}, ...};   // innermost first
//   r.registers = {{"r0", 1}, ...};
//   log(kx::fault::format(r));   // the headline, then indented detail lines
//
// The headline is one line naming the task, what happened and where:
//   task "run_script" overflowed its 16384-byte stack, in big (C script A:/KX/SCRIPTS/BIG.C)
//   task "ticker" faulted: division by zero, in tick+0x1c (demo.mo, demo.cpp:42)
// It always holds "stack" for an overflow and "division by zero" for a division.
// The detail lines are the processor's note, the registers, then "backtrace:"
// and one line a frame.
// Plain data only: a processor fills it from its own context (a signal handler's
// registers, the emulator's) and the CodeMap (symbols.h) names the code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx::fault {

enum class Kind {
    undefined_instruction,
    data_abort,      // address: the data address
    prefetch_abort,  // address: the instruction address
    stack_overflow,  // stack_bytes: the task's stack
    division_by_zero,
    null_call,       // a call through a null (or low) function pointer; address: its target
    other,           // detail says what
};

// Where a code address lies. Empty owner: no loaded code holds it.
struct Location {
    std::string owner;     // "demo.mo", or "C script A:/KX/SCRIPTS/X.C"
    std::string function;  // empty when no symbol covers the address
    uint64_t offset = 0;   // from the function's start
    std::string file;      // source file, when debug information gives one
    int line = 0;
};

struct Frame {
    uint64_t pc = 0;
    Location where;
};

struct Register {
    std::string name;
    uint64_t value = 0;
};

struct Report {
    std::string task;
    Kind kind = Kind::other;
    uint64_t address = 0;
    uint64_t stack_bytes = 0;
    std::string detail;            // for Kind::other ("SIGBUS"), or added words
    std::string note;              // the processor's own words, a line of the report
    std::vector<Register> registers;
    std::vector<Frame> frames;     // innermost first; frames[0] is where it happened
    int address_digits = 8;        // 8 on the ARM946E-S, 16 on the desktop
};

// "division by zero", "data abort at address 0x00000010", ...
std::string kind_words(const Report& r);
// "tick+0x1c (demo.mo, demo.cpp:42)", "0x0024295c (no module)".
std::string describe(const Frame& f, int address_digits);
std::string headline(const Report& r);
// headline + "\n", then each detail line indented by two spaces, "\n"-ended.
std::string format(const Report& r);

}  // namespace kx::fault
