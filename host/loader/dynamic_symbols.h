// Dynamic symbols of a desktop module, read without loading it: what it defines
// and what it needs from the host.
#pragma once

#include <string>
#include <vector>

namespace kxh::loader {
struct ElfSymbols {
    std::vector<std::string> defined;     // global/weak symbols the object defines
    std::vector<std::string> undefined;   // strong undefined symbols
    std::vector<std::string> weak_undefined;
};
// false with the reader's reason (elf64.h) when the data is not a whole x86-64
// ELF shared object.
bool read_elf_symbols(const std::string& data, ElfSymbols* out, std::string* error);
}  // namespace kxh::loader
