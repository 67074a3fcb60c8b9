/*
 * Parses a 32-bit little-endian ARM ELF file held in memory into sections, symbols, relocations
 * and segments, and answers lookups on the result. load reads the bytes from disk and passes them
 * to parse, which works in a fixed order: header, segments, section headers, section names,
 * symbols, relocations. Each stage relies on the ranges and indices the earlier ones have checked.
 * The lookups in File in turn rely on what parse leaves behind, such as relocations sorted by
 * offset. The first problem ends the parse with a message and false, and the File may then be
 * partly filled.
 */
#include "arm/elf/elf32.h"
#include "arm/common/failure.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kx::elf {
namespace {

uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Built byte by byte, so neither the host's byte order nor the alignment of p matters. The casts
// come before the shifts because a byte of 0x80 or more shifted by 24 would overflow an int.
uint32_t rd32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// [offset, offset + size) lies within a buffer of n bytes.
bool fits(uint64_t offset, uint64_t size, uint64_t n) { return offset <= n && size <= n - offset; }

using kx::fail;

// NUL-terminated string at offset of a string table section.
bool table_string(const File& f, const Section& strtab, uint32_t offset, std::string& out) {
    // Tested first because the subtraction below would wrap for an offset past the end.
    if (offset >= strtab.size)
        return false;
    const char* p = (const char*)f.data(strtab) + offset;
    // The search is limited to the rest of the table, so a string without its NUL is refused
    // instead of running into the next section.
    const void* nul = memchr(p, 0, strtab.size - offset);
    if (!nul)
        return false;
    out.assign(p, (const char*)nul - p);
    return true;
}

}  // namespace

const char* reloc_name(uint32_t type) {
    switch (type) {
    case R_ARM_NONE: return "R_ARM_NONE";
    case R_ARM_PC24: return "R_ARM_PC24";
    case R_ARM_ABS32: return "R_ARM_ABS32";
    case R_ARM_REL32: return "R_ARM_REL32";
    case R_ARM_CALL: return "R_ARM_CALL";
    case R_ARM_JUMP24: return "R_ARM_JUMP24";
    case R_ARM_V4BX: return "R_ARM_V4BX";
    case R_ARM_PREL31: return "R_ARM_PREL31";
    default: return "unknown";
    }
}

// Empty unless all four bytes lie in the section: offset 5 of an 8-byte section has only three
// left. A NOBITS section reads as 0, which is what its memory holds after loading.
std::optional<uint32_t> File::word(uint32_t sec, uint32_t offset) const {
    if (sec >= sections.size())
        return std::nullopt;
    const Section& s = sections[sec];
    if (!fits(offset, 4, s.size))
        return std::nullopt;
    if (!s.has_data())
        return 0u;
    return rd32(data(s) + offset);
}

// Binary search, which works only because parse leaves each list sorted by offset. If several
// relocations share the offset, the first in the list is returned.
const Reloc* File::reloc_at(uint32_t sec, uint32_t offset) const {
    auto it = relocs.find(sec);
    if (it == relocs.end())
        return nullptr;
    auto& v = it->second;
    auto r = std::lower_bound(v.begin(), v.end(), offset,
                              [](const Reloc& a, uint32_t o) { return a.offset < o; });
    return r != v.end() && r->offset == offset ? &*r : nullptr;
}

int File::find_defined(const std::string& name) const {
    // Starts at 1 to pass over the null symbol. Undefined, absolute and common symbols do not
    // match, since in_section is false for them.
    for (size_t i = 1; i < symbols.size(); i++)
        if (symbols[i].name == name && symbols[i].in_section())
            return int(i);
    return -1;
}

bool parse(std::vector<uint8_t> bytes, File& f, std::string* error) {
    // Clears whatever an earlier parse left, since the loops below append to segments and
    // relocations.
    f = File();
    f.bytes = std::move(bytes);
    const uint8_t* b = f.bytes.data();
    const uint64_t n = f.bytes.size();
    // 52 bytes is the size of a 32-bit ELF header; the fixed reads below end at byte 51, so this
    // one test covers them all.
    if (n < 52)
        return fail(error, "truncated: " + std::to_string(n) + " bytes is shorter than an ELF header");
    if (memcmp(b, "\x7f" "ELF", 4) != 0)
        return fail(error, "not an ELF file (bad magic)");
    if (b[4] == 2)
        return fail(error, "not a 32-bit ELF file (a 64-bit one, such as a desktop module)");
    if (b[4] != 1)
        return fail(error, "not a 32-bit ELF file");
    if (b[5] != 1)
        return fail(error, "not a little-endian ELF file");
    if (b[6] != 1)
        return fail(error, "unknown ELF version");
    f.type = rd16(b + 16);
    f.machine = rd16(b + 18);
    if (f.machine != EM_ARM)
        return fail(error, "not an ARM file (machine " + std::to_string(f.machine) + ")");
    f.entry = rd32(b + 24);
    uint32_t phoff = rd32(b + 28), shoff = rd32(b + 32);
    uint16_t phentsize = rd16(b + 42), phnum = rd16(b + 44);
    uint16_t shentsize = rd16(b + 46), shnum = rd16(b + 48), shstrndx = rd16(b + 50);

    // Relocatable modules usually have no program headers, so none is not an error.
    if (phnum) {
        if (phentsize != 32)
            return fail(error, "bad program header size");
        if (!fits(phoff, uint64_t(phnum) * 32, n))
            return fail(error, "truncated: program headers lie past the end of the file");
        for (unsigned i = 0; i < phnum; i++) {
            const uint8_t* p = b + phoff + i * 32;
            Segment s{rd32(p), rd32(p + 4), rd32(p + 8), rd32(p + 16), rd32(p + 20), rd32(p + 24)};
            // Type 1 is a loadable segment. The file part may not exceed the memory part: the
            // bench checks the place of a segment by memsz but copies filesz bytes.
            if (s.type == 1 && (!fits(s.offset, s.filesz, n) || s.filesz > s.memsz))
                return fail(error, "truncated: segment " + std::to_string(i) + " lies past the end of the file");
            f.segments.push_back(s);
        }
    }
    if (!shnum)
        return fail(error, "no section headers");
    if (shentsize != 40)
        return fail(error, "bad section header size");
    // The product is taken in 64 bits, and fits avoids adding offset and size, so no header value
    // can wrap around the test.
    if (!fits(shoff, uint64_t(shnum) * 40, n))
        return fail(error, "truncated: section headers lie past the end of the file");
    // Sized once here and not grown again, so the references to sections taken further down stay
    // valid.
    f.sections.resize(shnum);
    for (unsigned i = 0; i < shnum; i++) {
        const uint8_t* p = b + shoff + i * 40;
        Section& s = f.sections[i];
        s.type = rd32(p + 4);
        s.flags = rd32(p + 8);
        s.addr = rd32(p + 12);
        s.offset = rd32(p + 16);
        s.size = rd32(p + 20);
        s.link = rd32(p + 24);
        s.info = rd32(p + 28);
        s.align = rd32(p + 32);
        s.entsize = rd32(p + 36);
        // Section 0 is the null entry, and NOBITS sections take no room in the file, so neither
        // has a range to check.
        if (i && s.has_data() && !fits(s.offset, s.size, n))
            return fail(error, "truncated: section " + std::to_string(i) + " lies past the end of the file");
    }
    // A string table is not NOBITS, so the loop above has checked its range; that is why the names
    // are read in a second pass.
    if (shstrndx >= shnum || f.sections[shstrndx].type != SHT_STRTAB)
        return fail(error, "bad section name table index");
    for (unsigned i = 1; i < shnum; i++)
        if (!table_string(f, f.sections[shstrndx], rd32(b + shoff + i * 40), f.sections[i].name))
            return fail(error, "bad name of section " + std::to_string(i));

    // Symbols: the one symbol table.
    int symtab = -1;
    for (unsigned i = 1; i < shnum; i++)
        if (f.sections[i].type == SHT_SYMTAB) {
            if (symtab >= 0)
                return fail(error, "more than one symbol table");
            symtab = int(i);
        }
    if (symtab >= 0) {
        const Section& st = f.sections[symtab];
        if (st.entsize != 16 || st.size % 16)
            return fail(error, "bad symbol table entry size");
        // The string table is checked by type as well as index, because table_string reads its
        // bytes directly.
        if (st.link >= shnum || f.sections[st.link].type != SHT_STRTAB)
            return fail(error, "symbol table without a string table");
        const Section& names = f.sections[st.link];
        unsigned count = st.size / 16;
        f.symbols.resize(count);
        for (unsigned i = 0; i < count; i++) {
            const uint8_t* p = f.data(st) + i * 16;
            Symbol& s = f.symbols[i];
            if (!table_string(f, names, rd32(p), s.name))
                return fail(error, "bad name of symbol " + std::to_string(i));
            s.value = rd32(p + 4);
            s.size = rd32(p + 8);
            // One byte holds both fields: 0x12 gives bind 1 (global) and type 2 (function).
            s.bind = p[12] >> 4;
            s.type = p[12] & 15;
            s.shndx = rd16(p + 14);
            // Indices from SHN_LORESERVE up are special values, not sections, and pass. After this
            // check a symbol with in_section true can index the section list directly.
            if (s.shndx != SHN_UNDEF && s.shndx < SHN_LORESERVE && s.shndx >= shnum)
                return fail(error, "symbol " + s.name + " names section " + std::to_string(s.shndx) + " which does not exist");
        }
    }

    // Relocations.
    for (unsigned i = 1; i < shnum; i++) {
        const Section& rs = f.sections[i];
        if (rs.type == SHT_RELA)
            return fail(error, "section " + rs.name + ": RELA relocations are not used on ARM");
        if (rs.type != SHT_REL)
            continue;
        if (rs.entsize != 8 || rs.size % 8)
            return fail(error, "section " + rs.name + ": bad relocation entry size");
        if (int(rs.link) != symtab)
            return fail(error, "section " + rs.name + ": relocations without the symbol table");
        if (rs.info == 0 || rs.info >= shnum)
            return fail(error, "section " + rs.name + ": relocates a section that does not exist");
        const Section& target = f.sections[rs.info];
        // Several relocation sections may name the same target; their entries join in one list,
        // which is sorted again after each of them.
        auto& list = f.relocs[rs.info];
        for (unsigned k = 0; k < rs.size / 8; k++) {
            const uint8_t* p = f.data(rs) + k * 8;
            // The second word holds the type in its low 8 bits and the symbol index above: 0x502
            // is type 2, R_ARM_ABS32, against symbol 5.
            Reloc r{rd32(p), rd32(p + 4) & 0xFF, rd32(p + 4) >> 8};
            if (r.sym >= f.symbols.size())
                return fail(error, "section " + rs.name + ": relocation " + std::to_string(k) + " names a symbol that does not exist");
            // R_ARM_NONE changes no bytes, so its offset is not checked. For the others a whole
            // word must fit, which lets users read it without a further test.
            if (r.type != R_ARM_NONE && !fits(r.offset, 4, target.size))
                return fail(error, "section " + rs.name + ": relocation " + std::to_string(k) + " lies outside " + target.name);
            list.push_back(r);
        }
        std::sort(list.begin(), list.end(), [](const Reloc& a, const Reloc& c) { return a.offset < c.offset; });
    }
    return true;
}

bool load(const std::string& path, File& out, std::string* error) {
    // a folder opens as a stream but its first read throws
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return fail(error, "cannot open " + path + ": a folder, not a module file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(error, "cannot open " + path);
    std::vector<uint8_t> bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return fail(error, "cannot read " + path);
    }
    if (!parse(std::move(bytes), out, error)) {
        // Puts the path in front, since parse knows only the bytes and its messages name no file.
        if (error)
            *error = path + ": " + *error;
        return false;
    }
    return true;
}

}  // namespace kx::elf
