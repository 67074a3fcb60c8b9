// kxhost on damaged desktop modules: copies of one module with a few bytes
// changed outside its code (headers, symbols, relocations, records), from a
// fixed seed. Each boot ends normally, and each module either loads or is
// skipped with a reason.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace {
namespace fs = std::filesystem;

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <class T>
T get(const std::vector<uint8_t>& b, size_t at) {
    T v{};
    memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// Byte offsets that are not code: what a damaged file breaks in the loader.
std::vector<size_t> non_code_offsets(const std::vector<uint8_t>& b) {
    std::vector<bool> code(b.size(), false);
    uint64_t shoff = get<uint64_t>(b, 40);
    unsigned shnum = get<uint16_t>(b, 60);
    for (unsigned i = 0; i < shnum; i++) {
        size_t p = shoff + i * 64;
        uint64_t flags = get<uint64_t>(b, p + 8), off = get<uint64_t>(b, p + 24), size = get<uint64_t>(b, p + 32);
        if ((flags & 4) && get<uint32_t>(b, p + 4) != 8)  // SHF_EXECINSTR, not NOBITS
            for (uint64_t k = off; k < off + size && k < b.size(); k++) code[k] = true;
    }
    std::vector<size_t> v;
    for (size_t k = 0; k < b.size(); k++)
        if (!code[k]) v.push_back(k);
    return v;
}

std::string run(const std::string& cmd, int* status) {
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    *status = p ? pclose(p) : -1;
    return out;
}

TEST(MutatedModules, KxhostBootsEveryTimeAndSkipsThemWithAReason) {
    const std::vector<uint8_t> good = read_bytes(KX_TEST_MODULE_DIR "/inert.mo");
    ASSERT_GT(good.size(), 1000u);
    const std::vector<size_t> where = non_code_offsets(good);
    std::string card = testing::TempDir() + "/mutated-modules-" + std::to_string(getpid());
    std::mt19937 rng(1);
    int loaded = 0, skipped = 0;
    for (int n = 0; n < KX_MUTATED_MODULES; n++) {
        fs::remove_all(card);
        fs::create_directories(card + "/KX/MODULES");
        std::vector<uint8_t> b = good;
        for (int k = 1 + int(rng() % 4); k > 0; k--) b[where[rng() % where.size()]] = uint8_t(rng());
        std::string name = "m" + std::to_string(n) + ".mo";
        std::ofstream(card + "/KX/MODULES/" + name, std::ios::binary).write((const char*)b.data(), b.size());
        int status = 0;
        std::string log = run(std::string(KX_KXHOST) + " --card " + card + " --headless --duration 0 2>&1", &status);
        SCOPED_TRACE(name + " (mutation " + std::to_string(n) + ")\n" + log);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_NE(log.find("kxhost: shut down"), std::string::npos);
        size_t skip = log.find("module " + name + " skipped: ");
        if (skip != std::string::npos) {
            size_t reason = skip + name.size() + 17;
            EXPECT_LT(reason, log.find('\n', skip)) << "a skip without a reason";
            skipped++;
        } else {
            EXPECT_NE(log.find("module inert"), std::string::npos);
            loaded++;
        }
    }
    fs::remove_all(card);
    // Both outcomes occur, so the mutations neither all miss nor all break the file.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(skipped, 0);
}

}  // namespace
