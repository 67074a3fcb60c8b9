// What the ARM processor counts, reported from the run itself (headless or in
// the window): --instructions, the camera's instructions at boot and per frame,
// and the interrupts, protection-unit aborts and undefined instructions taken;
// --profile, the functions that ran the most and each module's share of a frame
// against the 200 MHz of the ARM946E-S.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "host/arm946/processor.h"
#include "host/core/core.h"
#include "host/events/events.h"

namespace kxh::arm946 {
namespace {

constexpr double kCoreHz = 200e6;  // one instruction a cycle

struct Settings {
    bool instructions = false;
    size_t profile_top = 0;  // 0: no profile
    const char* given = nullptr;  // the last of these options on the command line
};
Settings settings;

struct Counts {
    uint64_t boot_instructions = 0;
    uint64_t boot_frames = 0;
};
Counts counts;

OptionRegistrar instructions_option({"--instructions", nullptr,
                                     "with --cpu arm946: log the camera's instructions of the boot (the firmware's "
                                     "start and every init) and of each frame after it, and the interrupts, protection-unit aborts "
                                     "and undefined instructions it took",
                                     [](const std::string&) -> std::string {
                                         settings.instructions = true;
                                         settings.given = "--instructions";
                                         return "";
                                     }});
OptionRegistrar profile_option({"--profile", nullptr,
                                "with --cpu arm946: at the end, the 30 functions that ran the most instructions and "
                                "each module's instructions per frame (on standard error)",
                                [](const std::string&) -> std::string {
                                    if (!settings.profile_top) settings.profile_top = 30;
                                    settings.given = "--profile";
                                    return "";
                                }});
OptionRegistrar profile_top_option({"--profile-top", "N", "with --profile: how many functions it lists (1 to 10000)",
                                    [](const std::string& v) -> std::string {
                                        char* end = nullptr;
                                        long n = strtol(v.c_str(), &end, 10);
                                        if (v.empty() || *end || n < 1 || n > 10000)
                                            return "--profile-top: \"" + v + "\" is not a number from 1 to 10000";
                                        settings.profile_top = size_t(n);
                                        settings.given = "--profile-top";
                                        return "";
                                    }});

double frame_budget() { return kCoreHz / double(events::frame_rate() > 0 ? events::frame_rate() : 30); }

void boot() {
    counts = Counts{};
    if (!running() || !settings.profile_top) return;
    Guard g;
    bench().enable_profile();
}

void started() {
    if (!running()) return;
    Guard g;
    counts.boot_instructions = bench().instructions();
    counts.boot_frames = events::frame_count();
    if (settings.instructions)
        kxh::log("arm946: boot: %llu instructions (the firmware's start and every init)",
                 (unsigned long long)counts.boot_instructions);
}

// Instructions by owner ("skyflash.mo", "firmware"), from the profile's
// "NAME (OWNER)" lines; host operations are their own owner.
std::map<std::string, uint64_t> by_owner(const std::vector<kxb::Bench::ProfileLine>& lines) {
    std::map<std::string, uint64_t> owners;
    for (const auto& l : lines) {
        size_t open = l.function.rfind(" (");
        std::string owner = open != std::string::npos && l.function.back() == ')'
                                ? l.function.substr(open + 2, l.function.size() - open - 3)
                                : l.function.rfind("host operation", 0) == 0 ? "host operations" : l.function;
        owners[owner] += l.instructions;
    }
    return owners;
}

void shutdown() {
    if (!running()) return;
    Guard g;
    kxb::Bench& b = bench();
    const uint64_t frames = events::frame_count() - counts.boot_frames;
    const uint64_t after = b.instructions() - counts.boot_instructions;
    if (settings.instructions) {
        double per_frame = frames ? double(after) / double(frames) : 0.0;
        kxh::log("arm946: after the boot: %llu instructions over %llu frames, %.0f a frame (%.1f%% of the %.0f of "
                 "one frame at 200 MHz)",
                 (unsigned long long)after, (unsigned long long)frames, per_frame,
                 100.0 * per_frame / frame_budget(), frame_budget());
        // what the devices of the processor did: guardrail's traps are the
        // protection unit's data aborts, taken through the firmware's vector
        kxh::log("arm946: %llu interrupts taken, %llu data aborts of the protection unit, %u undefined "
                 "instructions taken by the firmware",
                 (unsigned long long)b.irqs_taken(), (unsigned long long)b.data_aborts(), b.undefined_instructions());
    }
    if (!settings.profile_top) return;
    std::vector<kxb::Bench::ProfileLine> lines = b.profile();
    b.print_profile(stderr, settings.profile_top, "kxhost");
    if (!frames) return;
    fprintf(stderr, "kxhost: arm946: instructions a frame by owner (over %llu frames, the whole run):\n",
            (unsigned long long)frames);
    for (const auto& [owner, n] : by_owner(lines)) {
        double per_frame = double(n) / double(frames);
        fprintf(stderr, "  %12.0f %5.1f%% of a frame  %s\n", per_frame, 100.0 * per_frame / frame_budget(),
                owner.c_str());
    }
}

// Order 7: boots after the processor (6), shuts down before it.
FacilityRegistrar facility({.name = "arm946 report", .order = 7, .boot = boot, .started = started, .shutdown = shutdown,
                            // The desktop build has no instructions to count: say so rather than print nothing.
                            .check_options = []() -> std::string {
                                if (active() || !settings.given) return "";
                                return std::string(settings.given) + " needs --cpu arm946";
                            }});

}  // namespace
}  // namespace kxh::arm946
