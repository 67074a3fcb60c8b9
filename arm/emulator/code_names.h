// Names of guest code for fault reports: an ARM ELF file's executable sections
// and functions, placed where the loader put them, into a kx::fault::CodeMap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "arm/elf/elf32.h"
#include "shared/fault/symbols.h"

namespace kxb {

// The cross binutils' line reader for ARM files.
constexpr const char* kArmAddr2line = "arm-none-eabi-addr2line";

// A relocatable object (a module: section i at base + place[i]) or a linked
// image (the firmware: place empty, addresses as linked). The owner id.
int add_code_names(kx::fault::CodeMap& map, const kx::elf::File& f, const std::vector<uint32_t>& place,
                   uint32_t base, const std::string& owner, const std::string& path);

// Code a module built in memory, as its kx_built_code record at guest address
// `record` describes it (framework/code_names.h; 32-bit words).
void add_built_code(kx::fault::CodeMap& map, const uint8_t* ram, uint32_t ram_size, uint32_t record);

}  // namespace kxb
