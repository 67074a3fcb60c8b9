// Names of native code addresses for fault reports: the module (or the host's
// own file) holding an address by the dynamic loader's map, the function by
// its symbols, and for modules the source line where debug information exists.
#pragma once

#include <cstdint>

#include "shared/fault/report.h"

namespace kxh::fault {

kx::fault::Location locate(uintptr_t pc);
// A module's code (a .mo, or code a module built in memory such as a C script).
bool is_module_code(const kx::fault::Location& l);

}  // namespace kxh::fault
