#include "arm/gdb/host_frames.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace kx::gdb {
namespace {

// ELF32 little-endian, for the ARM.
constexpr uint16_t kExec = 2, kArm = 40;
constexpr uint32_t kProgbits = 1, kSymtab = 2, kStrtab = 3, kNobits = 8;
constexpr uint32_t kAlloc = 2, kExecInstr = 4;
// Untyped: a function symbol whose address is not a multiple of 4 would
// look like Thumb code, or a function of its own.
constexpr uint8_t kGlobal = 0x10;  // STB_GLOBAL << 4 | STT_NOTYPE
// DWARF call frame instructions.
constexpr uint8_t kDefCfa = 0x0c, kUndefined = 0x07;
constexpr uint8_t kSp = 13, kLr = 14;

struct Out {
    std::string b;
    void u8(uint8_t v) { b.push_back(char(v)); }
    void u16(uint16_t v) { u8(uint8_t(v)), u8(uint8_t(v >> 8)); }
    void u32(uint32_t v) { u16(uint16_t(v)), u16(uint16_t(v >> 16)); }
    void align(size_t a) {
        while (b.size() % a)
            u8(0);
    }
};

// One CIE whose rules make the return address undefined (no caller), and one
// FDE that applies it to [base, base + size).
std::string debug_frame(uint32_t base, uint32_t size) {
    Out cie;
    cie.u32(0xFFFFFFFFu);  // CIE id
    cie.u8(1);             // version
    cie.u8(0);             // no augmentation
    cie.u8(4);             // code alignment: ARM instructions
    cie.u8(0x7C);          // data alignment -4 (SLEB128)
    cie.u8(kLr);           // return address column
    cie.u8(kDefCfa), cie.u8(kSp), cie.u8(0);
    cie.u8(kUndefined), cie.u8(kLr);
    while ((cie.b.size() + 4) % 4)
        cie.u8(0);  // DW_CFA_nop
    Out f;
    f.u32(uint32_t(cie.b.size()));
    f.b += cie.b;
    f.u32(12);  // FDE length: CIE pointer, location, range
    f.u32(0);   // the CIE at offset 0
    f.u32(base);
    f.u32(size);
    return f.b;
}

}  // namespace

bool write_host_frames(const std::string& path, uint32_t base, uint32_t size, const std::vector<HostSymbol>& symbols,
                       std::string* error) {
    // Sections: null, .text (no bits), .debug_frame, .symtab, .strtab, .shstrtab.
    const std::string frame = debug_frame(base, size);
    const std::string shstr = std::string("\0.text\0.debug_frame\0.symtab\0.strtab\0.shstrtab\0", 46);
    const uint32_t n_text = 1, n_frame = 7, n_symtab = 20, n_strtab = 28, n_shstrtab = 36;
    Out strtab, symtab;
    strtab.u8(0);
    for (int k = 0; k < 16; k++)
        symtab.u8(0);  // the null symbol
    for (const HostSymbol& s : symbols) {
        symtab.u32(uint32_t(strtab.b.size()));
        symtab.u32(s.address);
        symtab.u32(s.size);
        symtab.u8(kGlobal);
        symtab.u8(0);
        symtab.u16(1);  // in .text
        strtab.b += s.name;
        strtab.u8(0);
    }
    Out e;
    const uint32_t header = 52;
    const uint32_t frame_off = header, symtab_off = uint32_t((frame_off + frame.size() + 3) & ~3u);
    const uint32_t strtab_off = uint32_t(symtab_off + symtab.b.size());
    const uint32_t shstr_off = uint32_t(strtab_off + strtab.b.size());
    const uint32_t sh_off = uint32_t((shstr_off + shstr.size() + 3) & ~3u);
    e.b = std::string("\x7f" "ELF\x01\x01\x01", 7);
    e.align(16);
    e.u16(kExec), e.u16(kArm), e.u32(1);
    e.u32(base);       // entry
    e.u32(0);          // no program headers
    e.u32(sh_off);
    e.u32(0x05000000);  // EABI version 5
    e.u16(uint16_t(header)), e.u16(32), e.u16(0), e.u16(40), e.u16(6), e.u16(5);
    e.b += frame;
    e.align(4);
    e.b += symtab.b;
    e.b += strtab.b;
    e.b += shstr;
    e.align(4);
    auto section = [&](uint32_t name, uint32_t type, uint32_t flags, uint32_t addr, uint32_t off, uint32_t sz,
                       uint32_t link, uint32_t info, uint32_t align, uint32_t entsize) {
        e.u32(name), e.u32(type), e.u32(flags), e.u32(addr), e.u32(off), e.u32(sz);
        e.u32(link), e.u32(info), e.u32(align), e.u32(entsize);
    };
    section(0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    section(n_text, kNobits, kAlloc | kExecInstr, base, frame_off, size, 0, 0, 4, 0);
    section(n_frame, kProgbits, 0, 0, frame_off, uint32_t(frame.size()), 0, 0, 4, 0);
    section(n_symtab, kSymtab, 0, 0, symtab_off, uint32_t(symtab.b.size()), 4, 1, 4, 16);
    section(n_strtab, kStrtab, 0, 0, strtab_off, uint32_t(strtab.b.size()), 0, 0, 1, 0);
    section(n_shstrtab, kStrtab, 0, 0, shstr_off, uint32_t(shstr.size()), 0, 0, 1, 0);

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(e.b.data(), std::streamsize(e.b.size()));
    if (!out.flush()) {
        if (error)
            *error = path + ": cannot write: " + strerror(errno);
        return false;
    }
    return true;
}

}  // namespace kx::gdb
