// The one reader of desktop modules: an x86-64 ELF shared object read from
// memory without loading it. The input is untrusted: open() checks the header,
// the section table, the loaded segments, the section names, every symbol table
// and every relocation table against the file, so a caller may index what it
// accepted without checks of its own, and a damaged file gets the same answer
// whichever caller reads it (the symbol check, the record reader, module_load,
// the ARM processor's choice of a camera build).
#pragma once

#include <elf.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kxh::loader {
class Elf64 {
public:
    // false with a reason when d is not a whole x86-64 ELF shared object; d must
    // outlive the reader.
    bool open(const std::string& d, std::string* error);

    const std::string& data() const { return *d_; }
    const std::vector<Elf64_Shdr>& sections() const { return sh_; }
    const std::string& section_name(size_t i) const { return names_[i]; }
    // The first section of the type, or -1.
    int find(uint32_t type) const;

    // Entries of a symbol table (SHT_SYMTAB, SHT_DYNSYM) or a relocation table
    // (SHT_RELA) section, each checked by open().
    size_t entries(size_t table) const;
    Elf64_Sym symbol(size_t table, size_t k) const;
    std::string symbol_name(size_t table, const Elf64_Sym& s) const;
    Elf64_Rela relocation(size_t table, size_t k) const;

private:
    bool check_header(std::string* error);
    bool check_sections(std::string* error);
    bool check_segments(std::string* error);
    bool check_names(std::string* error);
    bool check_symbols(size_t table, std::string* error) const;
    bool check_relocations(size_t table, std::string* error) const;

    const std::string* d_ = nullptr;
    Elf64_Ehdr eh_{};
    std::vector<Elf64_Shdr> sh_;
    std::vector<std::string> names_;
};
}  // namespace kxh::loader
