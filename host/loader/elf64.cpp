#include "host/loader/elf64.h"

#include <cstddef>
#include <cstring>

namespace kxh::loader {
namespace {
template <class T>
T at(const std::string& d, uint64_t off) {
    T v;
    memcpy(&v, d.data() + off, sizeof v);
    return v;
}

bool fits(uint64_t off, uint64_t size, uint64_t n) { return off <= n && size <= n - off; }

bool fail(std::string* error, std::string why) {
    *error = std::move(why);
    return false;
}

// The field a 32-bit header has at the same place as a 64-bit one.
constexpr size_t machine_offset = offsetof(Elf64_Ehdr, e_machine);
}  // namespace

bool Elf64::open(const std::string& d, std::string* error) {
    *this = Elf64{};
    d_ = &d;
    if (!check_header(error) || !check_sections(error) || !check_segments(error) || !check_names(error))
        return false;
    if (find(SHT_DYNSYM) < 0) return fail(error, "no dynamic symbol table");
    for (size_t i = 1; i < sh_.size(); i++) {
        uint32_t type = sh_[i].sh_type;
        if ((type == SHT_SYMTAB || type == SHT_DYNSYM) && !check_symbols(i, error)) return false;
    }
    for (size_t i = 1; i < sh_.size(); i++)
        if (sh_[i].sh_type == SHT_RELA && !check_relocations(i, error)) return false;
    return true;
}

bool Elf64::check_header(std::string* error) {
    const std::string& d = *d_;
    if (d.size() < SELFMAG || memcmp(d.data(), ELFMAG, SELFMAG) != 0) return fail(error, "not an ELF file");
    unsigned char cls = d.size() > EI_CLASS ? (unsigned char)d[EI_CLASS] : 0;
    // A camera build copied onto the card: ARM-only plug-ins have no other.
    if (cls == ELFCLASS32 && d.size() >= machine_offset + 2 && at<uint16_t>(d, machine_offset) == EM_ARM)
        return fail(error, "an ARM module for the camera; the desktop build cannot run it (kxhost --cpu arm946 can)");
    if (cls == ELFCLASS32) return fail(error, "not a desktop (x86-64) module: a 32-bit ELF file");
    if (cls != ELFCLASS64) return fail(error, "damaged ELF header: unknown class " + std::to_string(cls));
    if (d.size() < sizeof(Elf64_Ehdr))
        return fail(error, "damaged ELF file: " + std::to_string(d.size()) + " bytes, shorter than its " +
                               std::to_string(sizeof(Elf64_Ehdr)) + "-byte header");
    eh_ = at<Elf64_Ehdr>(d, 0);
    if (eh_.e_ident[EI_DATA] == ELFDATA2MSB) return fail(error, "not a desktop (x86-64) module: a big-endian ELF file");
    if (eh_.e_ident[EI_DATA] != ELFDATA2LSB)
        return fail(error, "damaged ELF header: unknown byte order " + std::to_string(eh_.e_ident[EI_DATA]));
    if (eh_.e_ident[EI_VERSION] != EV_CURRENT || eh_.e_version != EV_CURRENT)
        return fail(error, "damaged ELF header: unknown version " +
                               std::to_string(eh_.e_ident[EI_VERSION] != EV_CURRENT ? eh_.e_ident[EI_VERSION]
                                                                                    : eh_.e_version));
    if (eh_.e_machine != EM_X86_64)
        return fail(error, "not a desktop (x86-64) module; ELF machine " + std::to_string(eh_.e_machine));
    if (eh_.e_type != ET_DYN) return fail(error, "not a shared object");
    return true;
}

bool Elf64::check_sections(std::string* error) {
    const std::string& d = *d_;
    if (eh_.e_shoff == 0 || eh_.e_shnum == 0) return fail(error, "damaged ELF file: no section table");
    if (eh_.e_shentsize != sizeof(Elf64_Shdr))
        return fail(error, "damaged ELF section table: entries of " + std::to_string(eh_.e_shentsize) + " bytes (" +
                               std::to_string(sizeof(Elf64_Shdr)) + " expected)");
    if (!fits(eh_.e_shoff, uint64_t(eh_.e_shnum) * sizeof(Elf64_Shdr), d.size()))
        return fail(error, "damaged ELF file: the section table lies past the end of the file");
    if (eh_.e_shstrndx >= eh_.e_shnum)
        return fail(error, "damaged ELF file: its section name table " + std::to_string(eh_.e_shstrndx) +
                               " does not exist");
    for (unsigned i = 0; i < eh_.e_shnum; i++) {
        sh_.push_back(at<Elf64_Shdr>(d, eh_.e_shoff + i * sizeof(Elf64_Shdr)));
        const Elf64_Shdr& s = sh_.back();
        if (i && s.sh_type != SHT_NOBITS && !fits(s.sh_offset, s.sh_size, d.size()))
            return fail(error, "damaged ELF file: section " + std::to_string(i) + " lies past the end of the file");
    }
    return true;
}

// What the dynamic loader maps: every loaded section must lie in a segment, at
// the same place in file and memory, code in an executable one, so the sections
// the readers read are the memory the host will run.
bool Elf64::check_segments(std::string* error) {
    const std::string& d = *d_;
    if (eh_.e_phentsize != sizeof(Elf64_Phdr))
        return fail(error, "damaged ELF program headers: entries of " + std::to_string(eh_.e_phentsize) + " bytes (" +
                               std::to_string(sizeof(Elf64_Phdr)) + " expected)");
    if (!fits(eh_.e_phoff, uint64_t(eh_.e_phnum) * sizeof(Elf64_Phdr), d.size()))
        return fail(error, "damaged ELF file: the program headers lie past the end of the file");
    std::vector<Elf64_Phdr> segments;
    for (unsigned i = 0; i < eh_.e_phnum; i++) {
        auto ph = at<Elf64_Phdr>(d, eh_.e_phoff + i * sizeof(Elf64_Phdr));
        if (ph.p_type == PT_LOAD) segments.push_back(ph);
    }
    for (size_t i = 1; i < sh_.size(); i++) {
        const Elf64_Shdr& s = sh_[i];
        if (!(s.sh_flags & SHF_ALLOC) || !s.sh_size) continue;
        bool mapped = false;
        for (auto& ph : segments) {
            if (s.sh_addr < ph.p_vaddr || s.sh_addr - ph.p_vaddr > ph.p_memsz ||
                s.sh_size > ph.p_memsz - (s.sh_addr - ph.p_vaddr))
                continue;
            if ((s.sh_flags & SHF_EXECINSTR) && !(ph.p_flags & PF_X)) continue;
            if (s.sh_type != SHT_NOBITS &&
                (s.sh_offset < ph.p_offset || s.sh_offset - ph.p_offset != s.sh_addr - ph.p_vaddr ||
                 s.sh_addr - ph.p_vaddr > ph.p_filesz || s.sh_size > ph.p_filesz - (s.sh_addr - ph.p_vaddr)))
                continue;
            mapped = true;
            break;
        }
        if (!mapped)
            return fail(error, "damaged ELF file: section " + std::to_string(i) +
                                   " lies outside the segments that are loaded");
    }
    return true;
}

bool Elf64::check_names(std::string* error) {
    const Elf64_Shdr& names = sh_[eh_.e_shstrndx];
    if (names.sh_type != SHT_STRTAB) return fail(error, "damaged ELF file: its section name table is not a string table");
    names_.resize(sh_.size());
    for (size_t i = 1; i < sh_.size(); i++) {
        if (sh_[i].sh_name >= names.sh_size)
            return fail(error, "damaged ELF file: bad name of section " + std::to_string(i));
        const char* n = d_->data() + names.sh_offset + sh_[i].sh_name;
        names_[i].assign(n, strnlen(n, names.sh_size - sh_[i].sh_name));
    }
    return true;
}

bool Elf64::check_symbols(size_t table, std::string* error) const {
    const Elf64_Shdr& t = sh_[table];
    if (t.sh_entsize != sizeof(Elf64_Sym) || t.sh_link >= sh_.size() || sh_[t.sh_link].sh_type != SHT_STRTAB)
        return fail(error, "damaged symbol table " + names_[table]);
    const Elf64_Shdr& strs = sh_[t.sh_link];
    for (size_t k = 0; k < entries(table); k++) {
        Elf64_Sym s = symbol(table, k);
        if (s.st_name && s.st_name >= strs.sh_size)
            return fail(error, "damaged symbol table " + names_[table] + ": bad name of symbol " + std::to_string(k));
        if (s.st_shndx < SHN_LORESERVE && s.st_shndx >= sh_.size())
            return fail(error, "symbol " + symbol_name(table, s) + " names section " + std::to_string(s.st_shndx) +
                                   " which does not exist");
    }
    return true;
}

bool Elf64::check_relocations(size_t table, std::string* error) const {
    const Elf64_Shdr& t = sh_[table];
    if (t.sh_entsize != sizeof(Elf64_Rela) || t.sh_link >= sh_.size() ||
        (sh_[t.sh_link].sh_type != SHT_DYNSYM && sh_[t.sh_link].sh_type != SHT_SYMTAB))
        return fail(error, "damaged relocation section " + names_[table]);
    for (size_t k = 0; k < entries(table); k++) {
        uint64_t sym = ELF64_R_SYM(relocation(table, k).r_info);
        if (sym && sym >= entries(t.sh_link))
            return fail(error, "relocation " + std::to_string(k) + " of " + names_[table] +
                                   " names a symbol that does not exist");
    }
    return true;
}

int Elf64::find(uint32_t type) const {
    for (size_t i = 1; i < sh_.size(); i++)
        if (sh_[i].sh_type == type) return int(i);
    return -1;
}

size_t Elf64::entries(size_t table) const {
    const Elf64_Shdr& t = sh_[table];
    return t.sh_entsize ? t.sh_size / t.sh_entsize : 0;
}

Elf64_Sym Elf64::symbol(size_t table, size_t k) const {
    return at<Elf64_Sym>(*d_, sh_[table].sh_offset + k * sizeof(Elf64_Sym));
}

std::string Elf64::symbol_name(size_t table, const Elf64_Sym& s) const {
    const Elf64_Shdr& strs = sh_[sh_[table].sh_link];
    if (s.st_name >= strs.sh_size) return "";
    const char* n = d_->data() + strs.sh_offset + s.st_name;
    return std::string(n, strnlen(n, strs.sh_size - s.st_name));
}

Elf64_Rela Elf64::relocation(size_t table, size_t k) const {
    return at<Elf64_Rela>(*d_, sh_[table].sh_offset + k * sizeof(Elf64_Rela));
}
}  // namespace kxh::loader
