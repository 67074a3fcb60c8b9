// The module checker: reads an ARM module's records as the host firmware would
// (relocations in the data sections resolved to what each pointer points at),
// checks them against the record rules and lists undefined symbols the host
// does not export.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "arm/elf/elf32.h"

namespace kx::check {

// The host's export lists: every *.txt of dir and of dir/arm (compiler helpers).
struct Exports {
    std::set<std::string> names;
};
bool load_exports(const std::string& dir, Exports& out, std::string* error);

struct Result {
    std::string report;                 // records as the host reads them
    std::vector<std::string> findings;  // rule violations, one line each
};

// object_only: a plain object for module_load (the compiler object), which
// carries no records; only its symbols are checked.
Result check_module(const elf::File& f, const Exports& exports, bool object_only);

}  // namespace kx::check
