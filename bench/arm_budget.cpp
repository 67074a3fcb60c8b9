// Instructions per frame of skyflash's frame analysis on the emulated ARM946E-S,
// against the budget of one frame at 30 frames per second on a 200 MHz core
// (6.6 million instructions), at the default and at the largest settings.
#include <cstdio>
#include <string>
#include <vector>

#include "arm/bench/bench.h"
#include "arm/bench/scenario.h"

namespace {

constexpr double kBudget = 6.6e6;  // a frame at 30 fps on 200 MHz, one instruction a cycle, rounded down

struct Setting {
    const char* name;
    int width, height;
    int scanlines, rel, abs;
};

bool measure(const Setting& s, double* per_frame, std::string* error) {
    kxb::Options o;
    o.firmware = KX_ARM_TARGET_DIR "/firmware/kxfirm.elf";
    o.exports_dir = KXB_EXPORTS;
    o.echo_console = false;
    o.raw_width = s.width;
    o.raw_height = s.height;
    kxb::Bench b(o);
    if (!b.boot(error) || !b.load_module(KX_ARM_TARGET_DIR "/modules/skyflash.mo", error))
        return false;
    // Saved settings, as the host applies them before init.
    const std::vector<std::string> commands = {
        "set skyflash_enabled 1", "set skyflash_scanlines " + std::to_string(s.scanlines),
        "set skyflash_rel_enabled " + std::to_string(s.rel), "set skyflash_abs_enabled " + std::to_string(s.abs),
        "init", "run 1000"};
    for (const std::string& c : commands)
        if (!kxb::run_command(b, c, error))
            return false;
    uint32_t cbr = b.symbol("skyflash_vsync_cbr");
    const int frames = 10;
    uint64_t before = b.instructions();
    for (int i = 0; i < frames; i++)
        if (!b.call(cbr, {0}, nullptr, error))
            return false;
    *per_frame = double(b.instructions() - before) / frames;
    return true;
}

}  // namespace

int main() {
    const Setting settings[] = {
        {"default settings (1 scan line, relative trigger), 1808x727 frame", 1808, 727, 1, 1, 0},
        {"largest settings (20 scan lines, both triggers), 1808x727 frame", 1808, 727, 20, 1, 1},
        {"largest settings (20 scan lines, both triggers), 6000x420 frame", 6000, 420, 20, 1, 1},
    };
    printf("skyflash frame analysis on the ARM946E-S bench; budget %.1f million instructions a frame\n",
           kBudget / 1e6);
    int status = 0;
    for (const Setting& s : settings) {
        double n = 0;
        std::string error;
        if (!measure(s, &n, &error)) {
            fprintf(stderr, "arm_budget: %s: %s\n", s.name, error.c_str());
            status = 1;
            continue;
        }
        printf("  %-66s %10.0f instructions  %5.1f%% of the budget\n", s.name, n, 100.0 * n / kBudget);
    }
    return status;
}
