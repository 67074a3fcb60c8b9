// The desktop module reader on damaged copies of a good module: the symbol check
// and the record reader read the same file the same way, so each damage gets
// one answer, the same from both; the ARM processor, looking for the camera
// build of such a file, gives that answer too.
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "host/arm946/modules.h"
#include "host/loader/dynamic_symbols.h"
#include "host/loader/image.h"

namespace {
std::string good_module() {
    std::ifstream in(KX_TEST_MODULE_DIR "/inert.mo", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <class T>
T get(const std::string& d, size_t at) {
    T v;
    memcpy(&v, d.data() + at, sizeof v);
    return v;
}
template <class T>
void put(std::string& d, size_t at, T v) {
    memcpy(d.data() + at, &v, sizeof v);
}

Elf64_Ehdr header(const std::string& d) { return get<Elf64_Ehdr>(d, 0); }
size_t section_at(const std::string& d, size_t i) { return header(d).e_shoff + i * sizeof(Elf64_Shdr); }
Elf64_Shdr section(const std::string& d, size_t i) { return get<Elf64_Shdr>(d, section_at(d, i)); }
size_t first_of_type(const std::string& d, uint32_t type) {
    for (size_t i = 1; i < header(d).e_shnum; i++)
        if (section(d, i).sh_type == type) return i;
    ADD_FAILURE() << "the good module has no section of type " << type;
    return 0;
}
// File offset of entry k of a table section.
size_t entry_at(const std::string& d, size_t table, size_t k) {
    return section(d, table).sh_offset + k * section(d, table).sh_entsize;
}
// The first dynamic symbol defined in a section.
size_t defined_dynsym(const std::string& d) {
    size_t t = first_of_type(d, SHT_DYNSYM);
    for (size_t k = 1; k < section(d, t).sh_size / sizeof(Elf64_Sym); k++) {
        uint16_t shndx = get<Elf64_Sym>(d, entry_at(d, t, k)).st_shndx;
        if (shndx != SHN_UNDEF && shndx < SHN_LORESERVE) return k;
    }
    ADD_FAILURE() << "the good module defines no dynamic symbol";
    return 0;
}
std::string dynsym_name(const std::string& d, size_t k) {
    size_t t = first_of_type(d, SHT_DYNSYM);
    Elf64_Shdr strs = section(d, section(d, t).sh_link);
    return d.c_str() + strs.sh_offset + get<Elf64_Sym>(d, entry_at(d, t, k)).st_name;
}

struct Damage {
    const char* what;
    // Damages the copy and returns the error both readers must give.
    std::function<std::string(std::string&)> apply;
};

const Damage damages[] = {
    {"empty file", [](std::string& d) { d.clear(); return "not an ELF file"; }},
    {"no magic", [](std::string& d) { d[1] = 'X'; return "not an ELF file"; }},
    {"truncated header",
     [](std::string& d) {
         d.resize(40);
         return "damaged ELF file: 40 bytes, shorter than its 64-byte header";
     }},
    {"bad class", [](std::string& d) { d[EI_CLASS] = 7; return "damaged ELF header: unknown class 7"; }},
    {"32-bit class",
     [](std::string& d) {
         d[EI_CLASS] = ELFCLASS32;
         return "not a desktop (x86-64) module: a 32-bit ELF file";
     }},
    {"big-endian",
     [](std::string& d) {
         d[EI_DATA] = ELFDATA2MSB;
         return "not a desktop (x86-64) module: a big-endian ELF file";
     }},
    {"bad byte order", [](std::string& d) { d[EI_DATA] = 5; return "damaged ELF header: unknown byte order 5"; }},
    {"bad version", [](std::string& d) { d[EI_VERSION] = 9; return "damaged ELF header: unknown version 9"; }},
    {"bad version in the header's body",
     [](std::string& d) {
         put<uint32_t>(d, offsetof(Elf64_Ehdr, e_version), 4);
         return "damaged ELF header: unknown version 4";
     }},
    {"another machine",
     [](std::string& d) {
         put<uint16_t>(d, offsetof(Elf64_Ehdr, e_machine), EM_AARCH64);
         return "not a desktop (x86-64) module; ELF machine 183";
     }},
    {"an ARM module",
     [](std::string& d) {
         d[EI_CLASS] = ELFCLASS32;
         put<uint16_t>(d, offsetof(Elf64_Ehdr, e_machine), EM_ARM);
         return "an ARM module for the camera; the desktop build cannot run it (kxhost --cpu arm946 can)";
     }},
    {"a 64-bit file for the ARM",
     [](std::string& d) {
         put<uint16_t>(d, offsetof(Elf64_Ehdr, e_machine), EM_ARM);
         return "not a desktop (x86-64) module; ELF machine 40";
     }},
    {"not a shared object",
     [](std::string& d) {
         put<uint16_t>(d, offsetof(Elf64_Ehdr, e_type), ET_REL);
         return "not a shared object";
     }},
    {"no section table",
     [](std::string& d) {
         put<uint16_t>(d, offsetof(Elf64_Ehdr, e_shnum), 0);
         return "damaged ELF file: no section table";
     }},
    {"section entries of another size",
     [](std::string& d) {
         put<uint16_t>(d, offsetof(Elf64_Ehdr, e_shentsize), 40);
         return "damaged ELF section table: entries of 40 bytes (64 expected)";
     }},
    {"section table past the end",
     [](std::string& d) {
         put<uint64_t>(d, offsetof(Elf64_Ehdr, e_shoff), d.size() - 10);
         return "damaged ELF file: the section table lies past the end of the file";
     }},
    {"section name table out of range",
     [](std::string& d) {
         uint16_t n = header(d).e_shnum;
         put<uint16_t>(d, offsetof(Elf64_Ehdr, e_shstrndx), n);
         return "damaged ELF file: its section name table " + std::to_string(n) + " does not exist";
     }},
    {"section out of range",
     [](std::string& d) {
         size_t i = first_of_type(d, SHT_DYNSYM);
         put<uint64_t>(d, section_at(d, i) + offsetof(Elf64_Shdr, sh_offset), d.size() - 8);
         return "damaged ELF file: section " + std::to_string(i) + " lies past the end of the file";
     }},
    {"section outside the loaded segments",
     [](std::string& d) {
         size_t i = first_of_type(d, SHT_DYNSYM);
         put<uint64_t>(d, section_at(d, i) + offsetof(Elf64_Shdr, sh_addr), section(d, i).sh_addr + (1ull << 40));
         return "damaged ELF file: section " + std::to_string(i) + " lies outside the segments that are loaded";
     }},
    {"program headers past the end",
     [](std::string& d) {
         put<uint64_t>(d, offsetof(Elf64_Ehdr, e_phoff), d.size());
         return "damaged ELF file: the program headers lie past the end of the file";
     }},
    {"bad section name",
     [](std::string& d) {
         put<uint32_t>(d, section_at(d, 1) + offsetof(Elf64_Shdr, sh_name), 0xFFFFFFF0u);
         return "damaged ELF file: bad name of section 1";
     }},
    {"no dynamic symbol table",
     [](std::string& d) {
         size_t i = first_of_type(d, SHT_DYNSYM);
         put<uint32_t>(d, section_at(d, i) + offsetof(Elf64_Shdr, sh_type), SHT_PROGBITS);
         return "no dynamic symbol table";
     }},
    {"symbol table entries of another size",
     [](std::string& d) {
         size_t i = first_of_type(d, SHT_DYNSYM);
         put<uint64_t>(d, section_at(d, i) + offsetof(Elf64_Shdr, sh_entsize), 7);
         return "damaged symbol table .dynsym";
     }},
    {"bad symbol name",
     [](std::string& d) {
         size_t t = first_of_type(d, SHT_DYNSYM), k = defined_dynsym(d);
         put<uint32_t>(d, entry_at(d, t, k) + offsetof(Elf64_Sym, st_name), 0xFFFFFFF0u);
         return "damaged symbol table .dynsym: bad name of symbol " + std::to_string(k);
     }},
    {"symbol in a section that does not exist",
     [](std::string& d) {
         size_t t = first_of_type(d, SHT_DYNSYM), k = defined_dynsym(d);
         uint16_t n = header(d).e_shnum + 3;
         put<uint16_t>(d, entry_at(d, t, k) + offsetof(Elf64_Sym, st_shndx), n);
         return "symbol " + dynsym_name(d, k) + " names section " + std::to_string(n) + " which does not exist";
     }},
    {"relocation of a symbol that does not exist",
     [](std::string& d) {
         size_t t = first_of_type(d, SHT_RELA);
         Elf64_Rela r = get<Elf64_Rela>(d, entry_at(d, t, 0));
         put<uint64_t>(d, entry_at(d, t, 0) + offsetof(Elf64_Rela, r_info), ELF64_R_INFO(0xFFFFFF, ELF64_R_TYPE(r.r_info)));
         return std::string("relocation 0 of .rela.dyn names a symbol that does not exist");
     }},
};

TEST(DesktopModuleReader, TheGoodModuleReadsBothWays) {
    const std::string d = good_module();
    ASSERT_GT(d.size(), sizeof(Elf64_Ehdr));
    std::string error;
    kxh::loader::ElfSymbols syms;
    EXPECT_TRUE(kxh::loader::read_elf_symbols(d, &syms, &error)) << error;
    EXPECT_FALSE(syms.defined.empty());
    kx::records::Image image;
    EXPECT_TRUE(kxh::loader::desktop_image(d, &image, &error)) << error;
    EXPECT_FALSE(image.symbols.empty());
}

TEST(DesktopModuleReader, EachDamageGetsOneAnswerFromBothReaders) {
    const std::string good = good_module();
    ASSERT_GT(good.size(), sizeof(Elf64_Ehdr));
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("kx_damaged_" + std::to_string(getpid()) + ".mo");
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        std::string d = good;
        const std::string want = damage.apply(d);
        std::string by_symbols = "(none)", by_records = "(none)";
        kxh::loader::ElfSymbols syms;
        kx::records::Image image;
        EXPECT_FALSE(kxh::loader::read_elf_symbols(d, &syms, &by_symbols));
        EXPECT_FALSE(kxh::loader::desktop_image(d, &image, &by_records));
        EXPECT_EQ(by_symbols, want);
        EXPECT_EQ(by_records, want);

        // The ARM processor takes an ARM module as it is; of any other it says
        // why it found no camera build, naming the damage.
        std::ofstream(file, std::ios::binary) << d;
        std::string path, by_processor;
        const bool taken = kxh::arm946::camera_build_of(file.string(), &path, &by_processor);
        if (damage.what == std::string("an ARM module")) {
            EXPECT_TRUE(taken) << by_processor;
            EXPECT_EQ(path, file.string());
        } else {
            EXPECT_FALSE(taken);
            EXPECT_NE(by_processor.find("(not an ARM module: " + want + "; and no "), std::string::npos) << by_processor;
        }
    }
    std::filesystem::remove(file);
}
}  // namespace
