// The module checker on the camera build's modules, on fixture modules that
// each break one record rule, and on damaged files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "arm/checker/checker.h"

namespace {

namespace fs = std::filesystem;
using kx::check::Result;

// A file that cannot be opened gives an empty vector and no error, so a test that needs real
// content has to check the size itself. Binary mode keeps line-end translation from changing the
// module's bytes.
std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// When parsed is false, error holds the reason and result stays as constructed. An empty findings
// list therefore tells something about a module only once parsed is known to be true.
struct Checked {
    bool parsed = false;
    std::string error;
    Result result;
};

// The route the other checks take: parse the bytes, then apply the record rules to the parsed
// file. With object_only set, the checker judges a plain object instead of a module.
Checked check_bytes(std::vector<uint8_t> bytes, bool object_only = false) {
    // Both statics are set up on the first call and shared by later ones, so the thousands of
    // calls from the damage tests read the export lists once. A failed load is remembered too, and
    // reported again on each call.
    static kx::check::Exports exports;
    static bool loaded = kx::check::load_exports(KX_EXPORTS_DIR, exports, nullptr);
    EXPECT_TRUE(loaded);
    Checked c;
    kx::elf::File f;
    c.parsed = kx::elf::parse(std::move(bytes), f, &c.error);
    // The rules run only on a file the parser accepted; f is not to be relied on after a failed
    // parse.
    if (c.parsed)
        c.result = kx::check::check_module(f, exports, object_only);
    return c;
}

Checked check_file(const std::string& path, bool object_only = false) {
    // A fatal ASSERT cannot be used here, since gtest allows it only in functions returning void.
    // A missing file is therefore reported and the check goes on with no bytes, which the parser
    // refuses as "truncated: 0 bytes".
    EXPECT_TRUE(fs::exists(path)) << path << " was not built (see " KX_ARM_TARGET_DIR "/build.log)";
    return check_bytes(read_bytes(path), object_only);
}

// Puts one finding on each line, so a single find searches the whole list and a failure message
// can print it. The newline also keeps a one-line fragment from matching across two findings.
std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (auto& x : v)
        s += x + "\n";
    return s;
}

const std::string kModules = KX_ARM_TARGET_DIR "/modules/";
const std::string kFixtures = KX_ARM_TARGET_DIR "/fixtures/";

TEST(Checker, ReadsDemoplugsRecordsAsTheHostDoes) {
    Checked c = check_file(kModules + "demoplug.mo");
    ASSERT_TRUE(c.parsed) << c.error;
    EXPECT_TRUE(c.result.findings.empty()) << joined(c.result.findings);
    const std::string& r = c.result.report;
    // These are fragments looked up one by one, so this loop does not fix their order or the text
    // between them.
    for (const char* want : {
             "info: tag 0x0000035a, name \"demoplug\", word 2 0, init testplug_init, deinit testplug_deinit",
             "Author: ", "License: GPL",
             "test_parameter (uint32_t) -> test_parameter: Some test parameter",
             "CBR_SHOOT_TASK (3) shoot_task_cbr -> shoot_task_cbr",
             "CBR_SECONDS_CLOCK (5) second_timer -> second_timer",
             "PROP_ISO 0x80000007 __module_prophandler_demoplug_0x80000007",
             "PROP_MVR_REC_START 0x80030033 __module_prophandler_demoplug_0x80030033"})
        EXPECT_NE(r.find(want), std::string::npos) << want << "\n" << r;
    // The list holds the PROP_ISO block first.
    EXPECT_LT(r.find("PROP_ISO"), r.find("PROP_MVR_REC_START"));
}

TEST(Checker, CopviewDeclaresEmptyListsAsTerminators) {
    Checked c = check_file(kModules + "copview.mo");
    ASSERT_TRUE(c.parsed) << c.error;
    EXPECT_TRUE(c.result.findings.empty()) << joined(c.result.findings);
    EXPECT_NE(c.result.report.find("Description: Dump Coprocessor regs."), std::string::npos);
    // The heading and "(none)" are matched as one string across the line break, so a "(none)"
    // under another heading cannot satisfy this check.
    EXPECT_NE(c.result.report.find("parameters:\n    (none)"), std::string::npos) << c.result.report;
    EXPECT_NE(c.result.report.find("callbacks:\n    (none)"), std::string::npos);
    EXPECT_NE(c.result.report.find("property handlers:\n    (none)"), std::string::npos);
}

// Each fixture breaks one rule; the checker names it.
TEST(Checker, CatchesEachBrokenFixture) {
    // fixture is the file name without ".mo"; finding is a fragment of the expected message, which
    // may start in mid-sentence as the one for prop_block does.
    struct Case {
        const char* fixture;
        const char* finding;
    } cases[] = {
        {"bad_tag", "module tag is 0x0000035b, not 0x0000035a"},
        {"name_mismatch", "module name \"other\" differs from the record's symbol suffix \"name_mismatch\""},
        {"no_terminator", "__module_cbr_no_terminator has no terminating record of five null words"},
        {"cbr_code", "callback type CBR_VSYNC has code 5, not 6"},
        {"handler_name", "callback handler name \"fx_vsync\" differs from its function's symbol \"fx_cbr\""},
        {"param_name", "parameter name \"fx_other\" differs from its variable's symbol \"fx_value\""},
        {"param_type", "parameter fx_value has type \"int\", not \"uint32_t\""},
        {"prop_block", "is not \"__module_prophandler_prop_block_0x80030033_block\""},
        {"config_default", "setting config_default_level: variable starts at 5 but the default is 7"},
        {"config_section", "variable record is in .data, not .config_vars"},
        {"unexported", "undefined symbol fx_unknown_host_call is not exported by the host"},
        {"ctor", "global constructors (.init_array)"},
        {"no_info", "no module information record"},
        {"string_key", "unknown string key \"Version\""},
        {"typo", "callback list __module_cbr_typ0 is not named after module \"typo\", so it is never read: "
                 "write KX_MODULE_CBRS_START(typo) (__module_cbr_typo)"},
        {"config_unlisted", "setting record __config_config_unlisted_forgotten is in no list, so it is never "
                            "saved: add KX_MODULE_CONFIG(config_unlisted, forgotten) to "
                            "KX_MODULE_CONFIGS_START(config_unlisted)"},
        {"config_nolist", "setting record __config_config_nolist_level is in no list, so it is never saved: add a "
                          "list KX_MODULE_CONFIGS_START(config_nolist) holding KX_MODULE_CONFIG(config_nolist, level)"},
        {"prop_unlisted", "property handler block __module_prophandler_prop_unlisted_0x80000007_block is in no "
                          "list, so its handler is never called: add a list "
                          "KX_MODULE_PROPHANDLERS_START(prop_unlisted) holding "
                          "KX_MODULE_PROPHANDLER(prop_unlisted, 0x80000007)"},
        {"wrongkind", "__module_params_wrongkind holds callback records (the first is \"wrongkind_clock\"), not "
                      "parameter records: write them in a list KX_MODULE_CBRS_START(wrongkind)"},
        {"wrongkind_params", "__module_cbr_wrongkind_params holds parameter records (the first is "
                             "\"wrongkind_level\"), not callback records: write them in a list "
                             "KX_MODULE_PARAMS_START(wrongkind_params)"},
    };
    for (const Case& k : cases) {
        // Adds the fixture's name to failures raised inside check_file as well, which do not know
        // the table row.
        SCOPED_TRACE(k.fixture);
        Checked c = check_file(kFixtures + k.fixture + ".mo");
        // A fixture that does not parse ends the whole test, so the rows after it are not tried.
        ASSERT_TRUE(c.parsed) << c.error;
        std::string all = joined(c.result.findings);
        // Searches the joined findings, so further findings from the same fixture do not fail the
        // row.
        EXPECT_NE(all.find(k.finding), std::string::npos) << all;
    }
}

// The counterpart of the "unexported" fixture: there an undefined symbol the host lacks is a
// finding, while a weak one is only listed in the report as null.
TEST(Checker, AWeakReferenceMayBeAbsent) {
    Checked c = check_file(kFixtures + "bench_weak.mo");
    ASSERT_TRUE(c.parsed) << c.error;
    EXPECT_TRUE(c.result.findings.empty()) << joined(c.result.findings);
    EXPECT_NE(c.result.report.find("weak references: fx_optional_service (absent: null)"), std::string::npos)
        << c.result.report;
}

// The same two files swap their verdicts in object mode: no_info, faulted above for its missing
// record, has no findings, and demoplug, without findings as a module, is faulted for carrying
// records.
TEST(Checker, ObjectModeAcceptsARecordlessObjectOnly) {
    Checked plain = check_file(kFixtures + "no_info.mo", true);
    EXPECT_TRUE(plain.result.findings.empty()) << joined(plain.result.findings);
    Checked c = check_file(kModules + "demoplug.mo", true);
    EXPECT_NE(joined(c.result.findings).find("a plain object carries module records"), std::string::npos);
}

// Damaged and foreign files: a clear error, never a crash or a read out of bounds.
TEST(Checker, RejectsTruncatedAndForeignFiles) {
    std::vector<uint8_t> good = read_bytes(kModules + "demoplug.mo");
    // Also keeps the 40 and 200 byte cuts below inside the vector.
    ASSERT_GT(good.size(), 1000u);
    // A 32-bit ELF header takes 52 bytes. Forty bytes end inside it, 200 hold it but not the
    // section headers it points to, and 64 bytes of 'x' are long enough that the wrong magic is
    // what gets reported.
    struct Case {
        std::vector<uint8_t> bytes;
        const char* error;
    } cases[] = {
        {{}, "truncated: 0 bytes"},
        {std::vector<uint8_t>(good.begin(), good.begin() + 40), "truncated"},
        {std::vector<uint8_t>(good.begin(), good.begin() + 200), "truncated: section headers"},
        {std::vector<uint8_t>(64, 'x'), "not an ELF file"},
    };
    for (const Case& k : cases) {
        Checked c = check_bytes(k.bytes);
        EXPECT_FALSE(c.parsed);
        EXPECT_NE(c.error.find(k.error), std::string::npos) << c.error;
    }
    // A desktop module is a 64-bit file.
    if (fs::exists(KX_DESKTOP_MODULE_DIR "/demoplug.mo")) {
        // Runs only where a desktop build is present; otherwise this case is skipped without a
        // failure.
        Checked c = check_file(KX_DESKTOP_MODULE_DIR "/demoplug.mo");
        EXPECT_FALSE(c.parsed);
        EXPECT_NE(c.error.find("not a 32-bit ELF file"), std::string::npos) << c.error;
    }
    // A folder given for a module file.
    {
        kx::elf::File f;
        std::string error;
        // Goes through load, which takes a path, because parse only ever sees bytes and could not
        // tell a folder from an empty file.
        EXPECT_FALSE(kx::elf::load(testing::TempDir(), f, &error));
        EXPECT_NE(error.find("a folder, not a module file"), std::string::npos) << error;
    }
    // Every prefix of a good module.
    for (size_t n = 0; n < good.size(); n += 7)
        check_bytes(std::vector<uint8_t>(good.begin(), good.begin() + long(n)));
}

TEST(Checker, SurvivesCorruptedBytes) {
    std::vector<uint8_t> good = read_bytes(kModules + "demoplug.mo");
    // An empty vector would make the modulo by b.size() below a division by zero.
    ASSERT_FALSE(good.empty());
    // The fixed seed gives the same damage on each run, so a crash can be reproduced.
    std::mt19937 rng(12);
    for (int round = 0; round < 3000; round++) {
        // Each round starts from the intact module, so damage does not pile up until nothing
        // parses.
        std::vector<uint8_t> b = good;
        // One to eight writes: a remainder of 0 gives 1 and 7 gives 8. Two may land on the same
        // byte, or write the value already there, so fewer bytes may really change.
        int flips = 1 + int(rng() % 8);
        for (int k = 0; k < flips; k++)
            b[rng() % b.size()] = uint8_t(rng());
        // Damage that still parses goes on into check_module, so the rule code meets corrupted
        // records too.
        check_bytes(std::move(b));  // any answer but a crash
    }
}

TEST(Checker, ExportListsMustExist) {
    kx::check::Exports e;
    std::string error;
    EXPECT_FALSE(kx::check::load_exports("/nonexistent/exports", e, &error));
    EXPECT_NE(error.find("no export lists"), std::string::npos);
    // Reuses the object from the failed load; fatal, because the name lookups below mean nothing
    // without the lists.
    ASSERT_TRUE(kx::check::load_exports(KX_EXPORTS_DIR, e, &error));
    EXPECT_TRUE(e.names.count("bmp_printf"));
    // The ARM EABI's unsigned division helper. Compilers call it on cores without a divide
    // instruction, so a module that merely divides can refer to it without naming it in its
    // source.
    EXPECT_TRUE(e.names.count("__aeabi_uidiv")) << "compiler helpers are exported on the camera";
}

}  // namespace
