// One rulebook for module records: kxmodcheck's checker, the ARM processor's linker
// and kxhost's loader accept and refuse the same modules with the same message.
// Each row is one module, built for both targets, or a built one with a symbol
// patched the way a damaged file would have it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "arm/checker/checker.h"
#include "arm/checker/image_arm.h"
#include "shared/records/records.h"
#include "arm/emulator/bench.h"
#include "kxhost_run.h"

namespace {

namespace fs = std::filesystem;

// How a built module is damaged before the readers see it: not at all, by giving a symbol the
// section index 0xfff0, or by moving a symbol's value past the end of its own section.
enum class Patch { None, ReservedSection, OutsideSection };

// One module and the single answer expected from all three readers. A null message means that it
// must load, and only then is the callback count looked at.
struct Row {
    const char* file;     // module file name on both stand-ins
    const char* fixture;  // the module it is made from
    Patch patch;
    const char* message;  // what every reader refuses it with; null: it loads
    bool prefix_only;     // the message ends in a section name, which differs per target
    int callbacks;        // for a module that loads: callbacks registered
};

const Row kRows[] = {
    {"bad_tag.mo", "bad_tag", Patch::None, "module tag is 0x0000035b, not 0x0000035a", false, 0},
    {"name_mismatch.mo", "name_mismatch", Patch::None,
     "module name \"other\" differs from the record's symbol suffix \"name_mismatch\"", false, 0},
    {"no_info.mo", "no_info", Patch::None, "no module information record (__module_info_<name>)", false, 0},
    {"cbr_code.mo", "cbr_code", Patch::None, "callback type CBR_VSYNC has code 5, not 6", false, 0},
    {"no_terminator.mo", "no_terminator", Patch::None,
     "__module_cbr_no_terminator has no terminating record of five null words", false, 0},
    {"handler_name.mo", "handler_name", Patch::None,
     "callback handler name \"fx_vsync\" differs from its function's symbol \"fx_cbr\"", false, 0},
    {"cbr_null_handler.mo", "cbr_null_handler", Patch::None, "callback handler fx_cbr function is null", false, 0},
    {"param_type.mo", "param_type", Patch::None, "parameter fx_value has type \"int\", not \"uint32_t\"", false, 0},
    {"param_name.mo", "param_name", Patch::None,
     "parameter name \"fx_other\" differs from its variable's symbol \"fx_value\"", false, 0},
    {"prop_block.mo", "prop_block", Patch::None,
     "property handler block symbol \"__module_prophandler_prop_block_0x80000007_block\" is not "
     "\"__module_prophandler_prop_block_0x80030033_block\"",
     false, 0},
    {"config_default.mo", "config_default", Patch::None,
     "setting config_default_level: variable starts at 5 but the default is 7", false, 0},
    {"config_name.mo", "config_name", Patch::None, "setting name \"other_level\" is not \"config_name_level\"",
     false, 0},
    {"config_section.mo", "config_section", Patch::None, "setting config_section_level: variable record is in .data",
     true, 0},
    {"strings_null_key.mo", "strings_null_key", Patch::None, "string key is null", false, 0},
    {"string_key.mo", "string_key", Patch::None, "unknown string key \"Version\"", false, 0},
    {"string_name.mo", "string_name", Patch::None, "unknown string key \"Name\"", false, 0},
    // Records the host would never reach: a list named after another module, a
    // setting or property handler outside every list, a list of another kind.
    {"typo.mo", "typo", Patch::None,
     "callback list __module_cbr_typ0 is not named after module \"typo\", so it is never read: write "
     "KX_MODULE_CBRS_START(typo) (__module_cbr_typo)",
     false, 0},
    {"config_unlisted.mo", "config_unlisted", Patch::None,
     "setting record __config_config_unlisted_forgotten is in no list, so it is never saved: add "
     "KX_MODULE_CONFIG(config_unlisted, forgotten) to KX_MODULE_CONFIGS_START(config_unlisted)",
     false, 0},
    {"config_nolist.mo", "config_nolist", Patch::None,
     "setting record __config_config_nolist_level is in no list, so it is never saved: add a list "
     "KX_MODULE_CONFIGS_START(config_nolist) holding KX_MODULE_CONFIG(config_nolist, level)",
     false, 0},
    {"prop_unlisted.mo", "prop_unlisted", Patch::None,
     "property handler block __module_prophandler_prop_unlisted_0x80000007_block is in no list, so its handler "
     "is never called: add a list KX_MODULE_PROPHANDLERS_START(prop_unlisted) holding "
     "KX_MODULE_PROPHANDLER(prop_unlisted, 0x80000007)",
     false, 0},
    {"wrongkind.mo", "wrongkind", Patch::None,
     "__module_params_wrongkind holds callback records (the first is \"wrongkind_clock\"), not parameter "
     "records: write them in a list KX_MODULE_CBRS_START(wrongkind)",
     false, 0},
    {"wrongkind_params.mo", "wrongkind_params", Patch::None,
     "__module_cbr_wrongkind_params holds parameter records (the first is \"wrongkind_level\"), not callback "
     "records: write them in a list KX_MODULE_PARAMS_START(wrongkind_params)",
     false, 0},
    {"cbr_fff0.mo", "cbr_many", Patch::ReservedSection,
     "__module_cbr_cbr_many is not in a section of the module (section index 0xfff0)", false, 0},
    {"cbr_outside.mo", "cbr_many", Patch::OutsideSection, "__module_cbr_cbr_many lies outside its section", true, 0},
    {"cbr_many.mo", "cbr_many", Patch::None, nullptr, false, 70},
};

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A missing file is
// reported as a failure and yields an empty vector.
std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path << " was not built";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& b) {
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)b.data(), std::streamsize(b.size()));
}

// Copies with memcpy because file offsets need not be aligned for T. A read that would pass the
// end of the buffer gives zero instead. The bytes are taken in host order, so a little-endian host
// is assumed.
template <class T>
T get(const std::vector<uint8_t>& b, size_t at) {
    T v{};
    if (at + sizeof v <= b.size())
        memcpy(&v, b.data() + at, sizeof v);
    return v;
}
// Overwrites bytes in place and never grows the buffer; unlike get it does no range check, so the
// offset must already be known to lie inside.
template <class T>
void put(std::vector<uint8_t>& b, size_t at, T v) {
    memcpy(b.data() + at, &v, sizeof v);
}

// Sets the section index or the value of the named symbol in the full symbol
// table of a 32-bit or 64-bit little-endian ELF file.
bool patch_symbol(std::vector<uint8_t>& b, const std::string& name, Patch patch) {
    // Byte 4 of an ELF file is its class, 2 for 64-bit. It decides every offset and record size
    // below.
    bool is64 = b.size() > 4 && b[4] == 2;
    uint64_t shoff = is64 ? get<uint64_t>(b, 40) : get<uint32_t>(b, 32);
    unsigned shsize = is64 ? 64 : 40, shnum = get<uint16_t>(b, is64 ? 60 : 48);
    // The header fields needed here, widened to 64 bits so that the code below handles both
    // classes alike.
    struct Sh { uint32_t type, link; uint64_t addr, offset, size; };
    // Reads section header i. In a 32-bit file, for example, header 3 starts 3 * 40 = 120 bytes
    // after shoff.
    auto sh = [&](unsigned i) {
        size_t p = shoff + size_t(i) * shsize;
        if (is64)
            return Sh{get<uint32_t>(b, p + 4), get<uint32_t>(b, p + 40), get<uint64_t>(b, p + 16),
                      get<uint64_t>(b, p + 24), get<uint64_t>(b, p + 32)};
        return Sh{get<uint32_t>(b, p + 4), get<uint32_t>(b, p + 24), get<uint32_t>(b, p + 12),
                  get<uint32_t>(b, p + 16), get<uint32_t>(b, p + 20)};
    };
    for (unsigned i = 0; i < shnum; i++) {
        Sh t = sh(i);
        if (t.type != 2)  // SHT_SYMTAB
            continue;
        // A symbol table's link field is the index of the string table that holds its symbols'
        // names.
        Sh strs = sh(t.link);
        unsigned entsize = is64 ? 24 : 16;
        for (uint64_t at = t.offset; at + entsize <= t.offset + t.size; at += entsize) {
            uint32_t n = get<uint32_t>(b, at);
            // Compares the whole zero-terminated name, so a longer symbol that merely begins with
            // the wanted name is passed over.
            if (name != (const char*)b.data() + strs.offset + n)
                continue;
            // The two classes order symbol fields differently: the 64-bit form has the section
            // index at 6 and the value at 8, the 32-bit form has the value at 4 and the section
            // index at 14.
            size_t shndx_at = at + (is64 ? 6 : 14), value_at = at + (is64 ? 8 : 4);
            if (patch == Patch::ReservedSection) {
                put<uint16_t>(b, shndx_at, 0xfff0);
            } else {
                // The symbol keeps its section index and only its value moves, to 64 bytes past
                // that section's end. A section at 0x1000 of size 0x20 gives 0x1060. Where
                // sections have address 0, as in relocatable files, the same sum is an offset.
                Sh home = sh(get<uint16_t>(b, shndx_at));
                uint64_t past = home.addr + home.size + 64;
                if (is64)
                    put<uint64_t>(b, value_at, past);
                else
                    put<uint32_t>(b, value_at, uint32_t(past));
            }
            return true;
        }
    }
    // No symbol table, or no symbol of that name. The caller turns this into a test failure, so a
    // row cannot run unpatched unnoticed.
    return false;
}

// The row's module for one target, written to dir/file.
std::string make_module(const Row& r, const std::string& from_dir, const std::string& dir) {
    // The source is named by the fixture and the copy by the row's file, so one fixture can serve
    // several rows.
    std::vector<uint8_t> b = read_bytes(from_dir + "/" + r.fixture + ".mo");
    if (r.patch != Patch::None) {
        EXPECT_TRUE(patch_symbol(b, std::string("__module_cbr_") + r.fixture, r.patch)) << r.file;
    }
    std::string path = dir + "/" + r.file;
    write_bytes(path, b);
    return path;
}

// Looks for the prefix and message anywhere in the text. The closing newline makes the message end
// its line, so a longer message does not pass; prefix_only drops it and accepts whatever follows.
// The row must have a message, since a null one cannot be appended.
bool says(const std::string& text, const Row& r, const std::string& before) {
    std::string want = before + r.message + (r.prefix_only ? "" : "\n");
    return text.find(want) != std::string::npos;
}

TEST(Records, CheckerAndBothLoadersGiveTheSameAnswer) {
    std::string root = testing::TempDir() + "/parity-records-" + std::to_string(getpid());
    fs::remove_all(root);
    std::string arm = root + "/arm", card = root + "/card";
    fs::create_directories(arm);
    fs::create_directories(card + "/KX/MODULES");
    kx::check::Exports exports;
    ASSERT_TRUE(kx::check::load_exports(KX_EXPORTS_DIR, exports, nullptr));

    for (const Row& r : kRows) {
        SCOPED_TRACE(r.file);
        std::string arm_path = make_module(r, KX_ARM_FIXTURES, arm);
        make_module(r, KX_DESKTOP_FIXTURES, card + "/KX/MODULES");

        // The checker.
        kx::elf::File f;
        std::string error;
        ASSERT_TRUE(kx::elf::load(arm_path, f, &error)) << error;
        kx::check::Result checked = kx::check::check_module(f, exports, false);
        std::string first = checked.findings.empty() ? "" : checked.findings[0] + "\n";
        if (r.message)
            EXPECT_TRUE(says(first, r, "")) << "checker: " << first;
        else
            EXPECT_EQ(first, "");

        // The ARM processor's linker.
        kxb::Options o;
        o.firmware = KX_ARM_FIRMWARE;
        o.exports_dir = KX_EXPORTS_DIR;
        kxb::Bench bench(o);
        ASSERT_TRUE(bench.boot(&error)) << error;
        error.clear();
        bool loaded = bench.load_module(arm_path, &error);
        if (r.message) {
            EXPECT_FALSE(loaded);
            EXPECT_TRUE(says(error + "\n", r, arm_path + ": ")) << "ARM linker: " << error;
        } else {
            ASSERT_TRUE(loaded) << error;
            EXPECT_EQ(bench.modules().back().cbrs.size(), size_t(r.callbacks));
        }
    }

    // kxhost boots once with every row's desktop module on the card.
    int status = 0;
    std::string log = parity::boot_kxhost(KX_KXHOST, card, &status);
    EXPECT_EQ(status, 0) << log;
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.file);
        if (r.message)
            EXPECT_TRUE(says(log, r, std::string("module ") + r.file + " skipped: ")) << log;
        else
            EXPECT_NE(log.find(std::string("module ") + r.fixture + ": 0 strings (no list), 0 params, " +
                               std::to_string(r.callbacks) + " callbacks"),
                      std::string::npos)
                << log;
    }
    fs::remove_all(root);
}

}  // namespace
