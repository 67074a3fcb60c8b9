#include "elf.h"

#include <elf.h>

#include <cstring>

namespace kxh::loader {
bool read_elf_symbols(const std::string& d, ElfSymbols* out, std::string* error) {
    *out = ElfSymbols{};
    if (d.size() < sizeof(Elf64_Ehdr) || memcmp(d.data(), ELFMAG, SELFMAG) != 0) {
        *error = "not an ELF file";
        return false;
    }
    Elf64_Ehdr eh;
    memcpy(&eh, d.data(), sizeof eh);
    if (eh.e_machine == EM_ARM) {  // a camera build copied onto the card; ARM-only plug-ins have no other
        *error = "an ARM module for the camera; --cpu native cannot run it (--cpu arm946 can)";
        return false;
    }
    if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_machine != EM_X86_64) {
        *error = "not a desktop (x86-64) module; ELF machine " + std::to_string(eh.e_machine);
        return false;
    }
    if (eh.e_type != ET_DYN) {
        *error = "not a shared object";
        return false;
    }
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shoff == 0 || eh.e_shnum == 0 ||
        eh.e_shoff > d.size() || (d.size() - eh.e_shoff) / sizeof(Elf64_Shdr) < eh.e_shnum) {
        *error = "damaged ELF section table";
        return false;
    }
    auto section = [&](size_t i) {
        Elf64_Shdr sh;
        memcpy(&sh, d.data() + eh.e_shoff + i * sizeof(Elf64_Shdr), sizeof sh);
        return sh;
    };
    bool found = false;
    for (size_t i = 0; i < eh.e_shnum; i++) {
        Elf64_Shdr sh = section(i);
        if (sh.sh_type != SHT_DYNSYM) continue;
        found = true;
        if (sh.sh_link >= eh.e_shnum || sh.sh_entsize != sizeof(Elf64_Sym) || sh.sh_offset > d.size() ||
            sh.sh_size > d.size() - sh.sh_offset) {
            *error = "damaged dynamic symbol table";
            return false;
        }
        Elf64_Shdr strs = section(sh.sh_link);
        if (strs.sh_offset > d.size() || strs.sh_size > d.size() - strs.sh_offset) {
            *error = "damaged dynamic string table";
            return false;
        }
        const char* names = d.data() + strs.sh_offset;
        for (size_t k = 1; k < sh.sh_size / sizeof(Elf64_Sym); k++) {
            Elf64_Sym s;
            memcpy(&s, d.data() + sh.sh_offset + k * sizeof(Elf64_Sym), sizeof s);
            if (s.st_name >= strs.sh_size) {
                *error = "damaged symbol name";
                return false;
            }
            size_t max = strs.sh_size - s.st_name;
            std::string name(names + s.st_name, strnlen(names + s.st_name, max));
            if (name.empty()) continue;
            int bind = ELF64_ST_BIND(s.st_info);
            if (s.st_shndx == SHN_UNDEF) {
                (bind == STB_WEAK ? out->weak_undefined : out->undefined).push_back(name);
            } else if (bind == STB_GLOBAL || bind == STB_WEAK) {
                out->defined.push_back(name);
            }
        }
    }
    if (!found) {
        *error = "no dynamic symbol table";
        return false;
    }
    return true;
}
}  // namespace kxh::loader
