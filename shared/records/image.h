// A module file as the record reader sees it: sections, symbols and what each
// relocated word becomes once loaded. Built from an ARM relocatable object (the
// camera's modules) or from an x86-64 shared object (the desktop's), so the one
// reader gives the same answer for both builds of a plug-in.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kx::records {

// What a pointer word of a record holds once relocated.
struct Ptr {
    enum Kind { Null, Abs, Local, Extern } kind = Null;
    uint32_t sec = 0;    // Local: section index
    uint64_t off = 0;    // Local: offset within it
    uint64_t value = 0;  // Abs: the raw value
    std::string sym;     // Extern: undefined symbol
};

struct Section {
    std::string name;
    uint64_t addr = 0;  // load address in a shared object; 0 in a relocatable one
    uint64_t size = 0;
    const uint8_t* data = nullptr;  // null for zero-filled (NOBITS) sections
    bool alloc = false, exec = false;
};

struct Symbol {
    enum Place { Undefined, InSection, Absolute, Other } place = Undefined;
    enum Type { NoType, Object, Function, Unrelated } type = NoType;
    std::string name;
    uint32_t shndx = 0;  // the file's own section index (0xfff0 and such when Other)
    uint64_t value = 0;  // InSection: offset within the section
    uint64_t size = 0;
    bool local = false, weak = false;
};

// How a relocation sets one word.
struct Fixup {
    bool pointer = true;  // false: a relocation that yields no plain pointer
    Ptr target;
};

struct Image {
    unsigned word = 4;  // bytes per record word: 4 on the camera, 8 on the desktop
    std::vector<Section> sections;
    std::vector<Symbol> symbols;
    std::map<std::pair<uint32_t, uint64_t>, Fixup> fixups;  // by (section, offset)

    // The unrelocated little-endian value of `bytes` bytes (a record word by
    // default) at (sec, off), if the section holds all of it.
    std::optional<uint64_t> word_at(uint32_t sec, uint64_t off, unsigned bytes = 0) const;
    const Fixup* fixup_at(uint32_t sec, uint64_t off) const;
};

}  // namespace kx::records
