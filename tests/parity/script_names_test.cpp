// One list of the names a C script may call: kxhost on both processors offers
// every one of them in the symbol file, each at an address of its own (this
// process's, or the firmware's on the ARM), and nothing else but the
// compiler's helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <unistd.h>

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

TEST(ScriptNames, BothProcessorsOfferTheSameOnes) {
    const std::set<std::string> want(std::begin(kx::script_names::callable_names), std::end(kx::script_names::callable_names));
    EXPECT_EQ(want.size(), std::size(kx::script_names::callable_names)) << "no name twice";
    std::string root = testing::TempDir() + "/parity-script-names-" + std::to_string(getpid());
    fs::remove_all(root);
    const std::string arm = root + "/arm", desktop = root + "/desktop", file = "/KX/modules/5D3_113.sym";
    fs::create_directories(arm + "/KX/modules");  // kxhost makes no folder of its own
    fs::create_directories(desktop + "/KX/modules");

    int status = 0;
    std::string log = parity::boot_kxhost(KX_KXHOST " --cpu arm946", arm, &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_EQ(offered(arm + file), want) << "kxhost --cpu arm946";
    log = parity::boot_kxhost(KX_KXHOST, desktop, &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_EQ(offered(desktop + file), want) << "kxhost";
    fs::remove_all(root);
}

}  // namespace
