// A temporary card folder and a host booted from it, for in-process tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/card/card.h"
#include "host/console/console.h"
#include "host/core/core.h"
#include "host/machine/machine.h"

namespace fs = std::filesystem;

// Gives each test its own card folder and a fresh configuration. Add modules and files after SetUp
// and before boot(), which is left to the tests that need a running host.
class CardFixture : public ::testing::Test {
protected:
    std::string card;

    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kxhost-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        card = tmpl;
        fs::create_directories(card + "/KX/MODULES");
        fs::create_directories(card + "/KX/SETTINGS");
        kxh::console::set_echo(getenv("KXHOST_TEST_ECHO") != nullptr);
        // The configuration is shared by the whole process, so it is reset before this card's
        // values go in.
        kxh::config() = kxh::Config{};
        kxh::config().card_dir = card;
        kxh::config().time_scale = 1000;
        std::string error;
        ASSERT_TRUE(kxh::card::set_root(card, &error)) << error;
    }
    void TearDown() override {
        // Shutting down saves module settings to the card, so it comes before the folder is
        // deleted.
        kxh::machine::shutdown();
        fs::remove_all(card);
    }

    void write(const std::string& rel, const std::string& data) {
        fs::path p = fs::path(card) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << data;
    }
    // A missing file reads as an empty string, not as an error.
    std::string read(const std::string& rel) {
        std::ifstream f(fs::path(card) / rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    void add_module(const std::string& file, const std::string& dir = KX_TEST_MODULE_DIR) {
        fs::copy_file(dir + "/" + file, card + "/KX/MODULES/" + file, fs::copy_options::overwrite_existing);
    }
    void boot() {
        std::string error;
        ASSERT_TRUE(kxh::machine::boot(&error)) << error;
    }
    static std::string log() { return kxh::console::transcript(); }
    // Searches the transcript as a whole; to check only recent output, take a mark first and read
    // from there.
    static bool logged(const std::string& s) { return log().find(s) != std::string::npos; }
};
