// Instructions the camera's processor spends compiling and linking the example
// card's C scripts: the runner (script.mo) and the compiler (tcc.mo), both the
// camera builds, on the emulated ARM946E-S, from "Compiling script" to "Running
// script" (load tcc.mo, compile, bind the symbols, link, unload), with the time
// that takes at 200 MHz, one instruction a cycle. Exact to one scheduling slice.
#include <cstdio>
#include <filesystem>
#include <string>

#include "arm/emulator/bench.h"
#include "arm/emulator/scenario.h"

namespace fs = std::filesystem;

namespace {

constexpr double kInstructionsPerSecond = 200e6;

// Slices of 100,000 instructions (half a millisecond): the count is exact to a
// slice.
constexpr uint64_t kSlice = 100'000;

// Runs until the console holds text, in steps of 1 ms of virtual time; false
// after 30 s.
bool run_until(kxb::Bench& b, const std::string& text, std::string* error) {
    for (int i = 0; i < 30000; i++) {
        if (b.console().find(text) != std::string::npos)
            return true;
        if (!b.run_for(1, error))
            return false;
    }
    *error = "no \"" + text + "\" within 30 s";
    return false;
}

bool measure(const std::string& card, const std::string& script, uint64_t* count, std::string* error) {
    kxb::Options o;
    o.firmware = KX_ARM_TARGET_DIR "/firmware/kxfirm.elf";
    o.exports_dir = KXB_EXPORTS;
    o.echo_console = false;
    o.card = card;
    o.slice_instructions = kSlice;
    kxb::Bench b(o);
    if (!b.boot(error) || !b.load_module(KX_ARM_TARGET_DIR "/modules/script.mo", error) ||
        !kxb::run_command(b, "init", error) || !kxb::run_command(b, "select -1 Scripts " + script, error) ||
        !run_until(b, "Compiling script", error))
        return false;
    uint64_t before = b.instructions();
    if (!run_until(b, "Running script", error))
        return false;
    *count = b.instructions() - before;
    return run_until(b, "Script finished.", error);
}

}  // namespace

int main() {
    std::string card = (fs::temp_directory_path() / "kx-bench-script-arm").string();
    std::error_code ec;
    fs::remove_all(card, ec);
    fs::create_directories(card + "/KX/MODULES", ec);
    fs::copy(KX_EXAMPLE_SCRIPTS, card + "/KX/SCRIPTS", fs::copy_options::recursive, ec);
    fs::copy_file(KX_ARM_TARGET_DIR "/modules/tcc.mo", card + "/KX/MODULES/tcc.mo", ec);
    if (ec) {
        fprintf(stderr, "script_arm: cannot make the card %s: %s\n", card.c_str(), ec.message().c_str());
        return 1;
    }
    printf("script_arm: compiling and linking on the emulated ARM946E-S (tcc.mo)\n");
    int status = 0;
    for (const char* script : {"HELLO.C", "BOXES.C"}) {
        uint64_t n = 0;
        std::string error;
        if (!measure(card, script, &n, &error)) {
            printf("  %-8s failed: %s\n", script, error.c_str());
            status = 1;
            continue;
        }
        printf("  %-8s %6.2f million instructions, %6.1f ms at 200 MHz\n", script, n / 1e6,
               n / kInstructionsPerSecond * 1e3);
    }
    fs::remove_all(card, ec);
    return status;
}
