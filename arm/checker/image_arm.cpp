/*
 * Translates a parsed ELF file into the neutral image that the record reader works on. Sections
 * and symbols are copied in their original order, so ELF indices stay valid in the image. Each
 * relocation then becomes a fixup, keyed by section and offset, that says what the word there
 * points at.
 */
#include "arm/checker/image_arm.h"

namespace kx::check {
using records::Fixup;
using records::Image;
using records::Ptr;
using records::Symbol;

Image arm_image(const elf::File& f) {
    Image im;
    im.word = 4;
    // The address is 0 because sections of a relocatable file have no place yet; a NOBITS section
    // has no bytes in the file, hence the null data pointer.
    for (const elf::Section& s : f.sections)
        im.sections.push_back({s.name, 0, s.size, s.has_data() ? f.data(s) : nullptr, bool(s.flags & elf::SHF_ALLOC),
                               bool(s.flags & elf::SHF_EXECINSTR)});
    for (const elf::Symbol& s : f.symbols) {
        Symbol y;
        y.name = s.name;
        y.shndx = s.shndx;
        y.value = s.value;
        y.size = s.size;
        y.local = s.bind == elf::STB_LOCAL;
        y.weak = s.bind == elf::STB_WEAK;
        y.place = !s.defined() ? Symbol::Undefined
                  : s.in_section() ? Symbol::InSection
                  : s.shndx == elf::SHN_ABS ? Symbol::Absolute
                  : Symbol::Other;
        y.type = s.type == elf::STT_FUNC     ? Symbol::Function
                 : s.type == elf::STT_OBJECT ? Symbol::Object
                 : s.type == elf::STT_NOTYPE ? Symbol::NoType
                 : Symbol::Unrelated;
        im.symbols.push_back(y);
    }
    // REL relocations keep their addend in the word itself.
    for (const auto& [sec, list] : f.relocs)
        for (const elf::Reloc& r : list) {
            if (r.type == elf::R_ARM_NONE)
                continue;
            Fixup fx;
            uint32_t addend = f.word(sec, r.offset).value_or(0);
            const elf::Symbol& s = f.symbols[r.sym];
            // Only R_ARM_ABS32 stores a plain address; a word with another type is marked as
            // holding no pointer.
            if (r.type != elf::R_ARM_ABS32) {
                fx.pointer = false;
            } else if (!s.defined()) {
                fx.target.kind = Ptr::Extern;
                fx.target.sym = s.name;
            } else if (s.shndx == elf::SHN_ABS) {
                fx.target.kind = Ptr::Abs;
                fx.target.value = uint32_t(s.value + addend);
            } else if (s.in_section()) {
                fx.target.kind = Ptr::Local;
                fx.target.sec = s.shndx;
                // A symbol at 0x10 with 4 in the word gives offset 0x14. The sum is 64 bits wide,
                // so a large addend cannot wrap back into the section.
                fx.target.off = uint64_t(s.value) + addend;
            } else {
                fx.target.kind = addend ? Ptr::Abs : Ptr::Null;
                fx.target.value = addend;
            }
            im.fixups[{sec, r.offset}] = fx;
        }
    return im;
}

}  // namespace kx::check
