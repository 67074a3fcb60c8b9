// Fault report text (see report.h).
#include "report.h"

#include <cinttypes>
#include <cstdio>

namespace kx::fault {
namespace {

// digits is a minimum width, zero-padded: 0x10 with 8 gives "0x00000010", 0x1c with 0 gives
// "0x1c". Wider values are never cut.
std::string hex(uint64_t v, int digits) {
    char b[32];
    snprintf(b, sizeof b, "0x%0*" PRIx64, digits, v);
    return b;
}

}  // namespace

std::string kind_words(const Report& r) {
    switch (r.kind) {
    case Kind::undefined_instruction: return "undefined instruction";
    case Kind::data_abort: return "data abort at address " + hex(r.address, r.address_digits);
    case Kind::prefetch_abort: return "prefetch abort at address " + hex(r.address, r.address_digits);
    case Kind::stack_overflow: return "stack overflow";
    case Kind::division_by_zero: return "division by zero";
    case Kind::null_call: return "null call to address " + hex(r.address, r.address_digits);
    case Kind::other: return r.detail.empty() ? "fault" : r.detail;
    }
    // Reached only if kind holds a value outside the enumerators; each case above returns.
    return "fault";
}

std::string describe(const Frame& f, int address_digits) {
    const Location& w = f.where;
    std::string s;
    if (!w.function.empty()) {
        s = w.function;
        // At the function's first instruction the offset is 0 and the bare name stands alone.
        if (w.offset) s += "+" + hex(w.offset, 0);
    } else {
        s = hex(f.pc, address_digits);
    }
    std::string in = w.owner.empty() ? "no module" : w.owner;
    // A line number shows only beside a file name, and only when positive.
    if (!w.file.empty()) in += ", " + w.file + (w.line > 0 ? ":" + std::to_string(w.line) : "");
    return s + " (" + in + ")";
}

std::string headline(const Report& r) {
    std::string s = "task \"" + r.task + "\" ";
    if (r.kind == Kind::stack_overflow)
        s += "overflowed its " + std::to_string(r.stack_bytes) + "-byte stack";
    else
        s += "faulted: " + kind_words(r);
    // For Kind::other, kind_words has already used the detail as the fault's name, so adding it
    // here would print it twice.
    if (r.kind != Kind::other && !r.detail.empty()) s += " (" + r.detail + ")";
    if (!r.frames.empty()) {
        // a null call's innermost frame is the bad target: name its caller
        const bool from_caller = r.kind == Kind::null_call && r.frames.size() > 1;
        // With a single frame there is no caller to name, so a null call falls back to frame 0 and
        // ", in ".
        const Frame& f = r.frames[from_caller ? 1 : 0];
        s += (from_caller ? ", from " : ", in ") + describe(f, r.address_digits);
    }
    return s;
}

std::string format(const Report& r) {
    std::string s = headline(r) + "\n";
    if (!r.note.empty()) s += "  " + r.note + "\n";
    if (!r.registers.empty()) {
        std::string line;
        int n = 0;
        for (const Register& g : r.registers) {
            char b[64];
            snprintf(b, sizeof b, "%s%-4s %s", n ? "  " : "", g.name.c_str(), hex(g.value, r.address_digits).c_str());
            line += b;
            // Four registers fill a row; resetting n also drops the separator before the next
            // row's first entry.
            if (++n == 4) {
                s += "  " + line + "\n";
                line.clear();
                n = 0;
            }
        }
        // Writes the last, partly filled row: six registers give rows of four and two, eight leave
        // nothing here.
        if (!line.empty()) s += "  " + line + "\n";
    }
    if (!r.frames.empty()) {
        s += "  backtrace:\n";
        // Frames keep their full order here, so a null call's bad target is still #0 although the
        // headline names #1.
        for (size_t i = 0; i < r.frames.size(); i++)
            s += "    #" + std::to_string(i) + " " + hex(r.frames[i].pc, r.address_digits) + " " +
                 describe(r.frames[i], r.address_digits) + "\n";
    }
    return s;
}

}  // namespace kx::fault
