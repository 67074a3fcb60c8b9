// Dynamic symbols of an ELF shared object, read without loading it.
#pragma once

#include <string>
#include <vector>

namespace kxh::loader {
struct ElfSymbols {
    std::vector<std::string> defined;     // global/weak symbols the object defines
    std::vector<std::string> undefined;   // strong undefined symbols
    std::vector<std::string> weak_undefined;
};
// false with a reason when the data is not an x86-64 ELF shared object.
bool read_elf_symbols(const std::string& data, ElfSymbols* out, std::string* error);
}  // namespace kxh::loader
