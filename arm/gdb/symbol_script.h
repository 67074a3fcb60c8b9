// The gdb script that tells a debugger where the loader put each module: one
// add-symbol-file line a module, every allocated section at its address, so
// breakpoints by function name, source lines and module variables work.
#pragma once

#include <string>
#include <vector>

#include "arm/gdb/target.h"

namespace kx::gdb {

std::string symbol_script(const std::vector<LoadedModule>& modules);
bool write_symbol_script(const std::string& path, const std::vector<LoadedModule>& modules, std::string* error);

}  // namespace kx::gdb
