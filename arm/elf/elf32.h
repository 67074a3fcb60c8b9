// Reader of 32-bit little-endian ARM ELF files (modules and the bench firmware).
// Input is untrusted: every offset, size, index and string is checked against
// the file before use, and a bad file gives a clear error naming what is wrong.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kx::elf {

constexpr uint16_t ET_REL = 1;
constexpr uint16_t ET_EXEC = 2;
constexpr uint16_t EM_ARM = 40;

constexpr uint32_t SHT_PROGBITS = 1;
constexpr uint32_t SHT_SYMTAB = 2;
constexpr uint32_t SHT_STRTAB = 3;
constexpr uint32_t SHT_RELA = 4;
constexpr uint32_t SHT_NOBITS = 8;
constexpr uint32_t SHT_REL = 9;
constexpr uint32_t SHF_WRITE = 1;
constexpr uint32_t SHF_ALLOC = 2;
constexpr uint32_t SHF_EXECINSTR = 4;

constexpr uint16_t SHN_UNDEF = 0;
constexpr uint16_t SHN_LORESERVE = 0xFF00;
constexpr uint16_t SHN_ABS = 0xFFF1;
constexpr uint16_t SHN_COMMON = 0xFFF2;

constexpr uint8_t STB_LOCAL = 0;
constexpr uint8_t STB_GLOBAL = 1;
constexpr uint8_t STB_WEAK = 2;
constexpr uint8_t STT_NOTYPE = 0;
constexpr uint8_t STT_OBJECT = 1;
constexpr uint8_t STT_FUNC = 2;
constexpr uint8_t STT_SECTION = 3;
constexpr uint8_t STT_FILE = 4;

// ARM relocation types.
constexpr uint32_t R_ARM_NONE = 0;
constexpr uint32_t R_ARM_PC24 = 1;
constexpr uint32_t R_ARM_ABS32 = 2;
constexpr uint32_t R_ARM_REL32 = 3;
constexpr uint32_t R_ARM_CALL = 28;
constexpr uint32_t R_ARM_JUMP24 = 29;
constexpr uint32_t R_ARM_V4BX = 40;
constexpr uint32_t R_ARM_PREL31 = 42;
const char* reloc_name(uint32_t type);

struct Section {
    std::string name;
    uint32_t type = 0, flags = 0, addr = 0, offset = 0, size = 0, link = 0, info = 0,
             align = 0, entsize = 0;
    bool has_data() const { return type != SHT_NOBITS; }
};

struct Symbol {
    std::string name;
    uint32_t value = 0, size = 0;
    uint8_t bind = 0, type = 0;
    uint16_t shndx = 0;
    bool defined() const { return shndx != SHN_UNDEF; }
    bool in_section() const { return shndx != SHN_UNDEF && shndx < SHN_LORESERVE; }
};

struct Reloc {
    uint32_t offset = 0;  // within the target section
    uint32_t type = 0;
    uint32_t sym = 0;     // index into symbols
};

struct Segment {
    uint32_t type = 0, offset = 0, vaddr = 0, filesz = 0, memsz = 0, flags = 0;
};

struct File {
    std::vector<uint8_t> bytes;
    uint16_t type = 0, machine = 0;
    uint32_t entry = 0;
    std::vector<Section> sections;
    std::vector<Symbol> symbols;                   // index 0 is the null symbol
    std::map<uint32_t, std::vector<Reloc>> relocs;  // by target section, sorted by offset
    std::vector<Segment> segments;

    // Section contents (empty for NOBITS).
    const uint8_t* data(const Section& s) const { return bytes.data() + s.offset; }
    // The word at offset of section index sec, if the section holds it.
    std::optional<uint32_t> word(uint32_t sec, uint32_t offset) const;
    // The relocation at exactly offset of section sec, or null.
    const Reloc* reloc_at(uint32_t sec, uint32_t offset) const;
    // Index of the first symbol with this name that is defined in a section (or -1).
    int find_defined(const std::string& name) const;
};

// Parses bytes (which File keeps); false with the reason.
bool parse(std::vector<uint8_t> bytes, File& out, std::string* error);
bool load(const std::string& path, File& out, std::string* error);

}  // namespace kx::elf
