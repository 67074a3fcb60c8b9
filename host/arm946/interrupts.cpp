// Interrupts from a scenario on the ARM processor: `irq short|nesting|WORD...`
// queues them with their source words (the firmware's handler reads the word,
// arm/emulator/firmware/low.S); each is taken when the guest next runs with
// interrupts unmasked, and the firmware's idle loop runs at once to take those
// no task takes, as on a camera waiting in its idle task.
#include <cstdlib>
#include <string>
#include <vector>

#include "arm/emulator/traps.h"
#include "host/arm946/processor.h"
#include "host/core/core.h"
#include "host/scenario/scenario.h"

namespace kxh::arm946 {
namespace {

const char* const usage = "usage: irq short|nesting|WORD...";

std::string sources_of(const std::vector<std::string>& a, std::vector<uint32_t>* out) {
    if (a.empty()) return usage;
    for (const std::string& w : a) {
        if (w == "short") {
            out->push_back(KXFW_IRQ_SHORT);
            continue;
        }
        if (w == "nesting") {
            out->push_back(KXFW_IRQ_NESTING);
            continue;
        }
        char* end = nullptr;
        unsigned long long v = strtoull(w.c_str(), &end, 0);
        if (w.empty() || *end || w[0] == '-' || v > 0xFFFFFFFFull)
            return "irq: \"" + w + "\" is not short, nesting or a 32-bit source word";
        out->push_back(uint32_t(v));
    }
    return "";
}

// Queues the interrupts and runs the firmware's idle loop to take them; an error
// text, empty when they were taken.
std::string take(const std::vector<uint32_t>& sources) {
    if (!running()) return "irq: the ARM processor is not running";
    uint32_t idle;
    {
        Guard g;
        bench().queue_irqs(sources);
        idle = bench().host_symbol("kxfw_idle");
    }
    if (!idle) return "irq: the firmware has no idle loop (kxfw_idle)";
    if (call(idle, {}) == Outcome::Faulted) return "irq: the firmware faulted while taking the interrupts";
    return "";
}

scenario::CommandRegistrar cmd(
    "irq", "short|nesting|WORD...",
    "with --cpu arm946: interrupts with those source words (short: served with interrupts masked; nesting: "
    "unmasks them a while), taken when the ARM next runs with interrupts unmasked",
    [](const std::vector<std::string>& a) -> std::string {
        std::vector<uint32_t> sources;
        std::string bad = sources_of(a, &sources);
        return bad.empty() ? take(sources) : bad;
    },
    [](const std::vector<std::string>& a) -> std::string {
        std::vector<uint32_t> sources;
        std::string bad = sources_of(a, &sources);
        if (bad.empty() && !active()) return "irq needs --cpu arm946 (interrupts of the emulated processor)";
        return bad;
    });


// The camera's timer: a short interrupt every N frames (0: none, only the
// scenario's), so what waits for interrupts (guardrail's protection unit) works
// in the window too, where no scenario sends them.
uint64_t timer_frames = 0;

OptionRegistrar timer_option({"--irq-every", "N",
                              "with --cpu arm946: a short interrupt every N frames, as the camera's timer raises "
                              "them (default 0: only the scenario's irq)",
                              [](const std::string& v) -> std::string {
                                  char* end = nullptr;
                                  unsigned long long n = strtoull(v.c_str(), &end, 10);
                                  if (v.empty() || *end || v[0] == '-' || n > 1000000ull)
                                      return "--irq-every: \"" + v + "\" is not a number of frames from 0 to 1000000";
                                  timer_frames = n;
                                  return "";
                              }});

// After the processor's own frame work (menus, raw frames), before the modules'.
FacilityRegistrar timer({.name = "arm946 timer",
                         .order = 122,
                         .frame =
                             [](uint64_t frame) {
                                 if (!timer_frames || !running() || frame % timer_frames != 0) return;
                                 std::string bad = take({KXFW_IRQ_SHORT});
                                 if (!bad.empty()) kxh::log("%s", bad.c_str());
                             },
                         .check_options = []() -> std::string {
                             return timer_frames && !active() ? "--irq-every needs --cpu arm946" : "";
                         }});

}  // namespace
}  // namespace kxh::arm946
