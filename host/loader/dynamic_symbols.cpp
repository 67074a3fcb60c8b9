#include "host/loader/dynamic_symbols.h"

#include "host/loader/elf64.h"

namespace kxh::loader {
bool read_elf_symbols(const std::string& d, ElfSymbols* out, std::string* error) {
    *out = ElfSymbols{};
    Elf64 elf;
    if (!elf.open(d, error)) return false;
    size_t table = size_t(elf.find(SHT_DYNSYM));
    for (size_t k = 1; k < elf.entries(table); k++) {
        Elf64_Sym s = elf.symbol(table, k);
        std::string name = elf.symbol_name(table, s);
        if (name.empty()) continue;
        int bind = ELF64_ST_BIND(s.st_info);
        if (s.st_shndx == SHN_UNDEF) {
            (bind == STB_WEAK ? out->weak_undefined : out->undefined).push_back(name);
        } else if (bind == STB_GLOBAL || bind == STB_WEAK) {
            out->defined.push_back(name);
        }
    }
    return true;
}
}  // namespace kxh::loader
