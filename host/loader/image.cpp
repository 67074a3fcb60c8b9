/*
 * Turns the bytes of an x86-64 shared object into the sections, symbols and fixups the record
 * reader works on, without mapping or running it. Addresses become pairs of section number and
 * offset, so section numbering must match the ELF file's throughout. Sections are copied first,
 * then one symbol table, then each RELA entry becomes a fixup saying what the dynamic loader would
 * store at that place.
 */
#include "host/loader/image.h"

#include "host/loader/elf64.h"

namespace kxh::loader {
namespace {
using kx::records::Fixup;
using kx::records::Image;
using kx::records::Ptr;
using kx::records::Symbol;

// The allocated section holding the address, or -1.
int section_of(const std::vector<Elf64_Shdr>& sh, uint64_t a) {
    // Entry 0 is the null section. Subtracting after the lower-bound test avoids overflow in
    // sh_addr + sh_size: with a section at 0x2000 of size 0x20, 0x201f matches and 0x2020 does
    // not.
    for (size_t i = 1; i < sh.size(); i++)
        if ((sh[i].sh_flags & SHF_ALLOC) && sh[i].sh_size && a >= sh[i].sh_addr && a - sh[i].sh_addr < sh[i].sh_size)
            return int(i);
    return -1;
}

// Symbols of one table, values made section offsets.
std::vector<Symbol> symbols(const Elf64& elf, size_t table) {
    const std::vector<Elf64_Shdr>& sh = elf.sections();
    std::vector<Symbol> out;
    // One output per entry, the null symbol included, so a relocation's symbol number indexes the
    // result directly.
    for (size_t k = 0; k < elf.entries(table); k++) {
        Elf64_Sym s = elf.symbol(table, k);
        Symbol y;
        y.name = elf.symbol_name(table, s);
        y.shndx = s.st_shndx;
        y.size = s.st_size;
        y.local = ELF64_ST_BIND(s.st_info) == STB_LOCAL;
        y.weak = ELF64_ST_BIND(s.st_info) == STB_WEAK;
        int type = ELF64_ST_TYPE(s.st_info);
        y.type = type == STT_FUNC     ? Symbol::Function
                 : type == STT_OBJECT ? Symbol::Object
                 : type == STT_NOTYPE ? Symbol::NoType
                                      : Symbol::Unrelated;
        if (s.st_shndx == SHN_UNDEF) {
            y.place = Symbol::Undefined;
        } else if (s.st_shndx == SHN_ABS) {
            y.place = Symbol::Absolute;
            y.value = s.st_value;
        } else if (s.st_shndx < SHN_LORESERVE) {  // the reader checked the section exists
            y.place = Symbol::InSection;
            // An address below its section lies outside it.
            y.value = s.st_value >= sh[s.st_shndx].sh_addr ? s.st_value - sh[s.st_shndx].sh_addr : ~uint64_t(0);
        } else {
            y.place = Symbol::Other;
        }
        out.push_back(y);
    }
    return out;
}
}  // namespace

bool desktop_image(const std::string& d, Image* im, std::string* error) {
    *im = Image{};
    im->word = 8;
    Elf64 elf;
    // On failure the caller is left with an empty image in which only word is set.
    if (!elf.open(d, error)) return false;
    const std::vector<Elf64_Shdr>& sh = elf.sections();
    for (size_t i = 0; i < sh.size(); i++) {
        const Elf64_Shdr& s = sh[i];
        kx::records::Section sec;
        // Section 0 is still pushed, blank, so that indexes here equal ELF section numbers.
        if (i) {
            sec.name = elf.section_name(i);
            sec.addr = s.sh_addr;
            sec.size = s.sh_size;
            // NOBITS sections such as .bss have a size but no bytes in the file.
            sec.data = s.sh_type == SHT_NOBITS ? nullptr : (const uint8_t*)d.data() + s.sh_offset;
            sec.alloc = s.sh_flags & SHF_ALLOC;
            sec.exec = s.sh_flags & SHF_EXECINSTR;
        }
        im->sections.push_back(sec);
    }
    // The full table names local functions too; the dynamic one is all a stripped module has.
    int symtab = elf.find(SHT_SYMTAB);
    im->symbols = symbols(elf, size_t(symtab >= 0 ? symtab : elf.find(SHT_DYNSYM)));

    for (size_t i = 1; i < sh.size(); i++) {
        if (sh[i].sh_type != SHT_RELA) continue;
        // Symbol numbers count within the table sh_link names, which may not be the one chosen for
        // im->symbols.
        std::vector<Symbol> linked = symbols(elf, sh[i].sh_link);
        for (size_t k = 0; k < elf.entries(i); k++) {
            Elf64_Rela rel = elf.relocation(i, k);
            int where = section_of(sh, rel.r_offset);
            if (where < 0) continue;  // nothing the records can hold
            uint32_t type = ELF64_R_TYPE(rel.r_info), symi = ELF64_R_SYM(rel.r_info);
            Fixup fx;
            if (type == R_X86_64_RELATIVE) {
                // A RELATIVE addend is itself a link-time address: 0x4010 with a section at 0x4000
                // becomes offset 0x10 in it.
                int to = section_of(sh, uint64_t(rel.r_addend));
                if (to < 0) {
                    fx.target.kind = Ptr::Abs;
                    fx.target.value = uint64_t(rel.r_addend);
                } else {
                    fx.target.kind = Ptr::Local;
                    fx.target.sec = uint32_t(to);
                    fx.target.off = uint64_t(rel.r_addend) - sh[to].sh_addr;
                }
            } else if (type == R_X86_64_64) {
                // symbol 0 of an empty table is the null symbol: the addend alone
                const Symbol s = symi < linked.size() ? linked[symi] : Symbol{};
                if (s.place == Symbol::Undefined && !s.name.empty()) {
                    fx.target.kind = Ptr::Extern;
                    fx.target.sym = s.name;
                } else if (s.place == Symbol::InSection) {
                    fx.target.kind = Ptr::Local;
                    fx.target.sec = s.shndx;
                    // Unsigned wraparound makes negative addends work: offset 0x20 with addend -8
                    // gives 0x18.
                    fx.target.off = s.value + uint64_t(rel.r_addend);
                } else {
                    fx.target.kind = Ptr::Abs;
                    fx.target.value = s.value + uint64_t(rel.r_addend);
                }
            } else if (type == R_X86_64_NONE) {
                continue;
            } else {
                // Other types still get an entry, marked as not a plain pointer.
                fx.pointer = false;
            }
            // Keyed by place, so a later relocation of the same place replaces the earlier one.
            im->fixups[{uint32_t(where), rel.r_offset - sh[where].sh_addr}] = fx;
        }
    }
    return true;
}
}  // namespace kxh::loader
