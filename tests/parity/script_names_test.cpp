// One list of the names a C script may call: kxhost and the ARM bench both
// offer every one of them in their symbol files, each at an address of its own,
// and nothing else but the compiler's helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <unistd.h>

#include "arm/emulator/bench.h"
#include "kxhost_run.h"
#include "script/script_state.h"
#include "shared/script_names/script_names.h"

namespace {

namespace fs = std::filesystem;

void collect(const char* name, kx_word address, void* ctx) {
    EXPECT_NE(address, 0u) << name;
    if (std::string(name).rfind("__", 0) != 0)
        ((std::set<std::string>*)ctx)->insert(name);
}

// The script names a symbol file offers (no compiler helpers).
std::set<std::string> offered(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::set<std::string> names;
    script_parse_symbols(text.data(), int(text.size()), collect, &names);
    return names;
}

TEST(ScriptNames, KxhostAndTheBenchOfferTheSameOnes) {
    const std::set<std::string> want(std::begin(kx::script_names::callable_names), std::end(kx::script_names::callable_names));
    EXPECT_EQ(want.size(), std::size(kx::script_names::callable_names)) << "no name twice";
    std::string root = testing::TempDir() + "/parity-script-names-" + std::to_string(getpid());
    fs::remove_all(root);
    const std::string arm = root + "/arm", desktop = root + "/desktop", file = "/KX/modules/5D3_113.sym";
    fs::create_directories(arm);
    fs::create_directories(desktop + "/KX/modules");  // kxhost makes no folder of its own

    kxb::Options o;
    o.firmware = KX_ARM_FIRMWARE;
    o.exports_dir = KX_EXPORTS_DIR;
    o.echo_console = false;
    o.card = arm;
    std::string error;
    {
        kxb::Bench bench(o);
        ASSERT_TRUE(bench.boot(&error)) << error;
    }
    EXPECT_EQ(offered(arm + file), want) << "the ARM bench";

    int status = 0;
    std::string log = parity::boot_kxhost(KX_KXHOST, desktop, &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_EQ(offered(desktop + file), want) << "kxhost";
    fs::remove_all(root);
}

}  // namespace
