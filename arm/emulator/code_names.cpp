// ARM ELF code into a fault report's code map (see code_names.h).
#include "arm/emulator/code_names.h"

#include <cstring>

namespace kxb {

// Registers the owner first, then a nameless range for each executable section, then a named range
// for each function, all under the one owner id that is returned.
int add_code_names(kx::fault::CodeMap& map, const kx::elf::File& f, const std::vector<uint32_t>& place,
                   uint32_t base, const std::string& owner, const std::string& path) {
    using namespace kx::elf;
    const bool rel = f.type == ET_REL;
    int id = map.add_owner({owner, path, kArmAddr2line});
    // For a relocatable object with base 0x100000 and place[2] 0x200, value 0x10 in section 2
    // becomes 0x100210; in a linked image the value is already the address.
    auto start_of = [&](uint16_t shndx, uint32_t value) {
        return rel ? base + place[shndx] + value : value;
    };
    // Section 0 of an ELF file is the reserved null entry.
    for (size_t i = 1; i < f.sections.size(); i++) {
        const Section& s = f.sections[i];
        if ((s.flags & SHF_ALLOC) && (s.flags & SHF_EXECINSTR) && (!rel || i < place.size()))
            map.add_range(id, start_of(uint16_t(i), rel ? 0 : s.addr), s.size, "", rel ? s.name : "",
                          rel ? 0 : s.addr);
    }
    for (const Symbol& s : f.symbols) {
        // Names starting with '$' are ARM mapping symbols such as $a and $t, not functions, and a
        // symbol without a size covers no address.
        if (!s.in_section() || s.name.empty() || s.name[0] == '$' || s.type != STT_FUNC || !s.size)
            continue;
        if (s.shndx >= f.sections.size() || !(f.sections[s.shndx].flags & SHF_EXECINSTR)) continue;
        if (rel && s.shndx >= place.size()) continue;
        // Bit 0 marks a Thumb function and is not part of its address: 0x1235 starts at 0x1234.
        const uint32_t value = s.value & ~1u;
        map.add_range(id, start_of(s.shndx, value), s.size, s.name, rel ? f.sections[s.shndx].name : "", value);
    }
    return id;
}

namespace {
// The mask folds an address into RAM, which requires ram_size to be a power of two. A word that
// would run past the end reads as 0.
uint32_t word(const uint8_t* ram, uint32_t ram_size, uint32_t a) {
    a &= ram_size - 1;
    if (a > ram_size - 4) return 0;
    uint32_t w;
    memcpy(&w, ram + a, 4);
    return w;
}
// Stops at a zero byte, at 256 characters or at the end of RAM, so a bad pointer cannot run away;
// address 0 gives an empty string.
std::string text(const uint8_t* ram, uint32_t ram_size, uint32_t a) {
    std::string s;
    for (a &= ram_size - 1; a && a < ram_size && ram[a] && s.size() < 256; a++) s += char(ram[a]);
    return s;
}
}  // namespace

void add_built_code(kx::fault::CodeMap& map, const uint8_t* ram, uint32_t ram_size, uint32_t record) {
    const uint32_t owner = word(ram, ram_size, record), start = word(ram, ram_size, record + 4),
                   size = word(ram, ram_size, record + 8), count = word(ram, ram_size, record + 12),
                   names = word(ram, ram_size, record + 16);
    if (!size) return;
    kx::fault::Owner o{text(ram, ram_size, owner), "", "", "", {}};
    const uint32_t source = word(ram, ram_size, record + 20), line_count = word(ram, ram_size, record + 24),
                   lines = word(ram, ram_size, record + 28);
    if (source && lines) {
        o.source = text(ram, ram_size, source);
        // The cap bounds the loop when the record holds a garbage count.
        for (uint32_t i = 0; i < line_count && i < 65536; i++)
            o.lines.push_back({word(ram, ram_size, lines + 8 * i), int(word(ram, ram_size, lines + 8 * i + 4))});
    }
    int id = map.add_owner(std::move(o));
    map.add_range(id, start, size, "", "", 0);
    for (uint32_t i = 0; i < count && i < 4096; i++) {
        const uint32_t f = word(ram, ram_size, names + 8 * i);
        // An entry has no size of its own, so it ends where the next begins, and the last one ends
        // with the block. With start 0x1000, size 0x100 and entries at 0x1000 and 0x1040, the
        // lengths are 0x40 and 0xC0.
        const uint32_t next = i + 1 < count ? word(ram, ram_size, names + 8 * (i + 1)) : start + size;
        // Entries must ascend: one below the block's start, or not below its successor, is
        // skipped.
        if (f >= start && next > f) map.add_range(id, f, next - f, text(ram, ram_size, word(ram, ram_size, names + 8 * i + 4)), "", 0);
    }
}

}  // namespace kxb
