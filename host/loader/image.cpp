/*
 * Turns the bytes of an x86-64 shared object into the sections, symbols and pointer fixups that
 * the record reader works on. Section headers are copied and bounded first, then held against the
 * loadable segments, and only then are names, symbols and relocations read through them. Addresses
 * become a section index plus an offset, the form in which the loader later compares the records
 * with the module in memory. Section indexes stay those of the file throughout, so symbols,
 * relocations and sections can refer to each other directly.
 */
#include "image.h"

#include <elf.h>

#include <cstring>

namespace kxh::loader {
namespace {
using kx::check::Fixup;
using kx::check::Image;
using kx::check::Ptr;
using kx::check::Symbol;

// Copies the value out because an offset in the file need not be aligned for T. There is no bounds
// check here: callers must have checked that the whole value lies inside d.
template <class T>
T at(const std::string& d, uint64_t off) {
    T v;
    memcpy(&v, d.data() + off, sizeof v);
    return v;
}

// Written without off + size, which could wrap: an offset 8 below 2^64 with size 16 would sum to 8
// and seem to fit.
bool fits(uint64_t off, uint64_t size, uint64_t n) { return off <= n && size <= n - off; }

// Borrows the file's bytes, so d must outlive it. The headers in sh are indexed by the file's own
// section numbers.
struct Reader {
    const std::string& d;
    std::vector<Elf64_Shdr> sh;
    std::vector<uint64_t> addr;  // section load addresses

    // The allocated section holding the address, or -1.
    int section_of(uint64_t a) const {
        // Empty sections are passed over, as they hold no address. The end is exclusive: a section
        // at 0x1000 of size 0x20 holds 0x101F but not 0x1020.
        for (size_t i = 1; i < sh.size(); i++)
            if ((sh[i].sh_flags & SHF_ALLOC) && sh[i].sh_size && a >= sh[i].sh_addr && a - sh[i].sh_addr < sh[i].sh_size)
                return int(i);
        return -1;
    }

    // Symbols of one table, values made section offsets.
    bool symbols(size_t table, std::vector<Symbol>& out, std::string* error) {
        const Elf64_Shdr& t = sh[table];
        // Requiring SHT_STRTAB also rules out a NOBITS section, whose file range desktop_image
        // does not check.
        if (t.sh_entsize != sizeof(Elf64_Sym) || t.sh_link >= sh.size() || sh[t.sh_link].sh_type != SHT_STRTAB) {
            *error = "damaged symbol table";
            return false;
        }
        const Elf64_Shdr& strs = sh[t.sh_link];
        // Entry 0 is kept, unlike in read_elf_symbols, so that a relocation's symbol number
        // indexes the result directly. For that, out must be empty on entry.
        for (uint64_t k = 0; k < t.sh_size / sizeof(Elf64_Sym); k++) {
            auto s = at<Elf64_Sym>(d, t.sh_offset + k * sizeof(Elf64_Sym));
            Symbol y;
            if (s.st_name >= strs.sh_size) {
                *error = "damaged symbol name";
                return false;
            }
            const char* name = d.data() + strs.sh_offset + s.st_name;
            y.name.assign(name, strnlen(name, strs.sh_size - s.st_name));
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
            } else if (s.st_shndx < SHN_LORESERVE && s.st_shndx < sh.size()) {
                // A symbol at 0x2010 in a section loaded at 0x2000 gets the value 0x10. One below
                // the section's start gets the largest 64-bit value, so it cannot pass for an
                // offset inside.
                y.place = Symbol::InSection;
                // An address below its section lies outside it.
                y.value = s.st_value >= sh[s.st_shndx].sh_addr ? s.st_value - sh[s.st_shndx].sh_addr : ~uint64_t(0);
            } else if (s.st_shndx < SHN_LORESERVE) {
                *error = "symbol " + y.name + " names section " + std::to_string(s.st_shndx) + " which does not exist";
                return false;
            } else {
                // The remaining reserved indexes, such as SHN_COMMON, name no section of the file.
                y.place = Symbol::Other;
            }
            out.push_back(y);
        }
        return true;
    }
};
}  // namespace

// Does not look at the machine, class or file type itself; check_file calls read_elf_symbols
// first, which refuses anything but an x86-64 shared object. On failure the image may be partly
// filled.
bool desktop_image(const std::string& d, Image* im, std::string* error) {
    *im = Image{};
    im->word = 8;
    if (d.size() < sizeof(Elf64_Ehdr)) {
        *error = "not an ELF file";
        return false;
    }
    auto eh = at<Elf64_Ehdr>(d, 0);
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || !fits(eh.e_shoff, uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr), d.size()) ||
        eh.e_shstrndx >= eh.e_shnum) {
        *error = "damaged ELF section table";
        return false;
    }
    Reader r{d, {}, {}};
    for (unsigned i = 0; i < eh.e_shnum; i++) {
        r.sh.push_back(at<Elf64_Shdr>(d, eh.e_shoff + i * sizeof(Elf64_Shdr)));
        const Elf64_Shdr& s = r.sh.back();
        // Section 0 is the reserved null entry, and a NOBITS section such as .bss takes no bytes
        // in the file, so its size says nothing about the file's length.
        if (i && s.sh_type != SHT_NOBITS && !fits(s.sh_offset, s.sh_size, d.size())) {
            *error = "damaged ELF file: section " + std::to_string(i) + " lies past the end of the file";
            return false;
        }
    }
    // What the dynamic loader maps: every loaded section must lie in a segment,
    // at the same place in file and memory, code in an executable one, so the
    // sections the reader reads are the memory the host will run.
    if (eh.e_phentsize != sizeof(Elf64_Phdr) || !fits(eh.e_phoff, uint64_t(eh.e_phnum) * sizeof(Elf64_Phdr), d.size())) {
        *error = "damaged ELF program headers";
        return false;
    }
    std::vector<Elf64_Phdr> segments;
    for (unsigned i = 0; i < eh.e_phnum; i++) {
        auto ph = at<Elf64_Phdr>(d, eh.e_phoff + i * sizeof(Elf64_Phdr));
        if (ph.p_type == PT_LOAD) segments.push_back(ph);
    }
    for (unsigned i = 1; i < eh.e_shnum; i++) {
        const Elf64_Shdr& s = r.sh[i];
        // Sections without SHF_ALLOC, such as debug data, are not part of the running module and
        // need no segment.
        if (!(s.sh_flags & SHF_ALLOC) || !s.sh_size) continue;
        bool mapped = false;
        for (auto& ph : segments) {
            // The section must fit whole. In a segment at 0x1000 of memory size 0x500, a section
            // at 0x1400 leaves 0x100 bytes, so a size of 0x200 does not fit.
            if (s.sh_addr < ph.p_vaddr || s.sh_addr - ph.p_vaddr > ph.p_memsz || s.sh_size > ph.p_memsz - (s.sh_addr - ph.p_vaddr))
                continue;
            if ((s.sh_flags & SHF_EXECINSTR) && !(ph.p_flags & PF_X)) continue;
            // Sections with file bytes must sit as far into the segment in the file as in memory,
            // and end within p_filesz, beyond which the segment's memory is zero-filled. NOBITS
            // sections are exempt because they have no file bytes to match.
            if (s.sh_type != SHT_NOBITS &&
                (s.sh_offset < ph.p_offset || s.sh_offset - ph.p_offset != s.sh_addr - ph.p_vaddr ||
                 s.sh_addr - ph.p_vaddr > ph.p_filesz || s.sh_size > ph.p_filesz - (s.sh_addr - ph.p_vaddr)))
                continue;
            mapped = true;
            break;
        }
        if (!mapped) {
            *error = "damaged ELF file: section " + std::to_string(i) + " lies outside the segments that are loaded";
            return false;
        }
    }
    const Elf64_Shdr& names = r.sh[eh.e_shstrndx];
    if (names.sh_type != SHT_STRTAB) {
        *error = "damaged ELF section name table";
        return false;
    }
    int symtab = -1, dynsym = -1;
    for (unsigned i = 0; i < eh.e_shnum; i++) {
        const Elf64_Shdr& s = r.sh[i];
        kx::check::Section sec;
        // Section 0 is pushed as an empty entry, so positions in im->sections equal the file's
        // section numbers; symbols and fixups depend on that.
        if (i) {
            if (s.sh_name >= names.sh_size) {
                *error = "damaged ELF file: bad name of section " + std::to_string(i);
                return false;
            }
            const char* n = d.data() + names.sh_offset + s.sh_name;
            sec.name.assign(n, strnlen(n, names.sh_size - s.sh_name));
            sec.addr = s.sh_addr;
            sec.size = s.sh_size;
            // Points into d without a copy; null marks a section that has no bytes in the file.
            sec.data = s.sh_type == SHT_NOBITS ? nullptr : (const uint8_t*)d.data() + s.sh_offset;
            sec.alloc = s.sh_flags & SHF_ALLOC;
            sec.exec = s.sh_flags & SHF_EXECINSTR;
        }
        im->sections.push_back(sec);
        if (s.sh_type == SHT_SYMTAB) symtab = int(i);
        if (s.sh_type == SHT_DYNSYM) dynsym = int(i);
    }
    if (dynsym < 0) {
        *error = "no dynamic symbol table";
        return false;
    }
    // The full table names local functions too; the dynamic one is all a stripped module has.
    if (!r.symbols(symtab >= 0 ? symtab : dynsym, im->symbols, error)) return false;

    for (unsigned i = 1; i < eh.e_shnum; i++) {
        const Elf64_Shdr& rs = r.sh[i];
        if (rs.sh_type != SHT_RELA) continue;
        if (rs.sh_entsize != sizeof(Elf64_Rela) || rs.sh_link >= r.sh.size() ||
            (r.sh[rs.sh_link].sh_type != SHT_DYNSYM && r.sh[rs.sh_link].sh_type != SHT_SYMTAB)) {
            *error = "damaged relocation section " + im->sections[i].name;
            return false;
        }
        // Relocations number their symbols by the table their own section links to. That can be
        // the dynamic table while im->symbols came from the full one, where the same number means
        // another symbol.
        std::vector<Symbol> linked;
        if (!r.symbols(rs.sh_link, linked, error)) return false;
        for (uint64_t k = 0; k < rs.sh_size / sizeof(Elf64_Rela); k++) {
            auto rel = at<Elf64_Rela>(d, rs.sh_offset + k * sizeof(Elf64_Rela));
            // In a shared object r_offset is a load address, not a file offset.
            int where = r.section_of(rel.r_offset);
            if (where < 0) continue;  // nothing the records can hold
            uint32_t type = ELF64_R_TYPE(rel.r_info), symi = ELF64_R_SYM(rel.r_info);
            Fixup fx;
            // No symbol is involved: the loader stores the load base plus the addend, so the
            // addend is itself an address in the file's layout. An addend of 0x3010 with a section
            // at 0x3000 becomes that section and offset 0x10.
            if (type == R_X86_64_RELATIVE) {
                int to = r.section_of(uint64_t(rel.r_addend));
                if (to < 0) {
                    fx.target.kind = Ptr::Abs;
                    fx.target.value = uint64_t(rel.r_addend);
                } else {
                    fx.target.kind = Ptr::Local;
                    fx.target.sec = uint32_t(to);
                    fx.target.off = uint64_t(rel.r_addend) - r.sh[to].sh_addr;
                }
            } else if (type == R_X86_64_64) {
                // Symbol plus addend: a symbol at offset 0x20 of its section with addend 8 points
                // to offset 0x28.
                if (symi >= linked.size()) {
                    *error = "relocation " + std::to_string(k) + " of " + im->sections[i].name +
                             " names a symbol that does not exist";
                    return false;
                }
                const Symbol& s = linked[symi];
                // Only the name is recorded, since the address is known only once the dynamic
                // loader has bound it; runtime_records accepts any value for such a pointer.
                if (s.place == Symbol::Undefined) {
                    fx.target.kind = Ptr::Extern;
                    fx.target.sym = s.name;
                } else if (s.place == Symbol::InSection) {
                    fx.target.kind = Ptr::Local;
                    fx.target.sec = s.shndx;
                    fx.target.off = s.value + uint64_t(rel.r_addend);
                } else {
                    fx.target.kind = Ptr::Abs;
                    fx.target.value = s.value + uint64_t(rel.r_addend);
                }
            } else if (type == R_X86_64_NONE) {
                continue;
            } else {
                // Other types, among them GLOB_DAT and JUMP_SLOT, are still recorded, marked as
                // not a plain pointer, so the word shows as one that changes at load.
                fx.pointer = false;
            }
            // Keyed by the place of the patched word, so a later relocation of the same word
            // replaces the earlier one.
            im->fixups[{uint32_t(where), rel.r_offset - r.sh[where].sh_addr}] = fx;
        }
    }
    return true;
}
}  // namespace kxh::loader
