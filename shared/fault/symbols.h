// Names for code addresses in fault reports: which module (or C script) holds
// an address, the function, and the source line where debug information exists.
//
//   kx::fault::CodeMap map;
//   int m = map.add_owner({"demo.mo", "/card/KX/MODULES/demo.mo", "arm-none-eabi-addr2line"});
//   map.add_function(m, 0x240100, 0x40, "tick", ".text", 0x20);  // placed at 0x240100,
//                                                     // offset 0x20 in the file's .text
//   kx::fault::Location where = map.locate(pc, /*lines=*/true);
//
// Lines come from binutils' addr2line for the owner's machine, run on the file
// (or on "<file>.debug" beside it, when that exists), so only a fault pays for
// them; code no file describes (a C script compiled in memory) brings its own
// line table. Without debug information a location has the function only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/fault/report.h"

namespace kx::fault {

// A source line's first instruction; it runs to the next entry. Line 0: code
// of no line of the source.
struct Line {
    uint64_t start = 0;
    int line = 0;
};

struct Owner {
    std::string name;       // as reports show it
    std::string file;       // object on disk for line look-ups; empty: none
    std::string addr2line;  // the tool that reads file's machine
    std::string source{};   // the source file lines names, for a line table
    std::vector<Line> lines{};  // by start; used instead of file when not empty
};

class CodeMap {
public:
    int add_owner(Owner o);
    // Code of owner at [start, start + size). A named range is a function; an
    // unnamed one (a section) names the owner only. section/file_address say
    // where start lies in the file: a relocatable object's section and the
    // offset in it, or "" and the address in a linked file.
    void add_range(int owner, uint64_t start, uint64_t size, std::string name, std::string section,
                   uint64_t file_address);
    void remove_owner(int owner);
    void clear();
    bool contains(uint64_t pc) const;
    Location locate(uint64_t pc, bool lines) const;

    // Where pc lies in its owner's file, for readers of the file's own tables
    // (call frame information): the file ("" for code no file describes), the
    // section and pc's offset in it (or "" and the address in a linked file),
    // and the start of the function holding pc (0: no function known).
    struct Place {
        std::string owner, file, section;
        uint64_t file_address = 0, function_start = 0;
    };
    bool place_of(uint64_t pc, Place* out) const;

private:
    struct Range {
        int owner = 0;
        uint64_t start = 0, size = 0;
        std::string name, section;
        uint64_t file_address = 0;
    };
    const Range* find(uint64_t pc) const;
    std::vector<Owner> owners_;  // by id; a removed one has an empty name
    std::vector<Range> ranges_;
};

// The function, file and line of address (in section, if given) of an object
// file, as `tool -f -C -e file [-j section] address` prints them. false when the
// tool cannot be run or knows nothing of the address.
bool addr2line(const std::string& tool, const std::string& file, const std::string& section, uint64_t address,
               std::string* function, std::string* source, int* line);

// A debug file beside file ("<file>.debug") when one exists, else file.
std::string debug_file_for(const std::string& file);

}  // namespace kx::fault
