// Symbols and unwinding rules for code the debugger has no file of: the
// host's operations behind trap addresses. Written as a small ARM ELF file
// (section .text at its address, no contents) whose call frame information
// says the return address is undefined there, so gdb ends a backtrace at the
// host's frame ("#1 host_call_return ()") instead of unwinding into garbage,
// and shows a host operation by its name ("msleep ()").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx::gdb {

// gdb names a caller's frame by the byte before its return address, so a
// name that a return address should show covers the bytes just before it.
struct HostSymbol {
    std::string name;
    uint32_t address = 0, size = 4;
};

bool write_host_frames(const std::string& path, uint32_t base, uint32_t size, const std::vector<HostSymbol>& symbols,
                       std::string* error);

}  // namespace kx::gdb
