// The call frames of a stopped task on the ARM946E-S, for fault reports: each
// step from a frame to its caller follows the code's own call frame
// information (the .debug_frame of a module's debug file or of the firmware),
// or for a compiled C script its frame pointer chain (TinyCC keeps one), so no
// stale word of the stack shows up as a frame. A step that knows nothing ends
// the walk; so does a return into the host (a trap address).
//
//   kxb::FrameTables tables;   // reads each file once, when a fault needs it
//   std::vector<uint32_t> pcs = kxb::unwind(regs, ram, ram_size, code, tables);
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shared/fault/symbols.h"

namespace kxb {

// A file's call frame information: its frame descriptions by section and
// offset (a relocatable module) or by address (a linked image).
class FrameTables {
public:
    struct Rule {
        enum Kind : uint8_t { same, undefined, offset, val_offset, reg } kind = same;
        int32_t value = 0;  // offset from the CFA, or the register
    };
    struct Row {
        int cfa_reg = 13;
        int32_t cfa_offset = 0;
        Rule regs[16];
        bool ok = true;  // false: an expression or an unknown operation
    };
    // The rule row in force at offset `at` of section (or address, section "")
    // of file; false when the file has no description there.
    bool row_at(const std::string& file, const std::string& section, uint32_t at, Row* row, int* ra_reg);
    FrameTables();
    ~FrameTables();

    struct File;

private:
    std::map<std::string, std::unique_ptr<File>> files_;
};

struct Registers {
    uint32_t r[16] = {};
};

// The faulting pc, then the call sites (return address - 4) outward, at most
// max_frames.
std::vector<uint32_t> unwind(const Registers& regs, const uint8_t* ram, uint32_t ram_size,
                             const kx::fault::CodeMap& code, FrameTables& tables, size_t max_frames);

}  // namespace kxb
