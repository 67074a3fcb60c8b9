// ARM ELF code into a fault report's code map (see code_names.h).
#include "arm/emulator/code_names.h"

namespace kxb {

int add_code_names(kx::fault::CodeMap& map, const kx::elf::File& f, const std::vector<uint32_t>& place,
                   uint32_t base, const std::string& owner, const std::string& path) {
    using namespace kx::elf;
    const bool rel = f.type == ET_REL;
    int id = map.add_owner({owner, path, kArmAddr2line});
    auto start_of = [&](uint16_t shndx, uint32_t value) {
        return rel ? base + place[shndx] + value : value;
    };
    for (size_t i = 1; i < f.sections.size(); i++) {
        const Section& s = f.sections[i];
        if ((s.flags & SHF_ALLOC) && (s.flags & SHF_EXECINSTR) && (!rel || i < place.size()))
            map.add_range(id, start_of(uint16_t(i), rel ? 0 : s.addr), s.size, "", rel ? s.name : "",
                          rel ? 0 : s.addr);
    }
    for (const Symbol& s : f.symbols) {
        if (!s.in_section() || s.name.empty() || s.name[0] == '$' || s.type != STT_FUNC || !s.size)
            continue;
        if (s.shndx >= f.sections.size() || !(f.sections[s.shndx].flags & SHF_EXECINSTR)) continue;
        if (rel && s.shndx >= place.size()) continue;
        const uint32_t value = s.value & ~1u;
        map.add_range(id, start_of(s.shndx, value), s.size, s.name, rel ? f.sections[s.shndx].name : "", value);
    }
    return id;
}

}  // namespace kxb
