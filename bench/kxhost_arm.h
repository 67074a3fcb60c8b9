// kxhost in this process on its ARM processor (--cpu arm946), for the
// benchmarks that count the camera's instructions: the same boot, facilities
// and modules as `kxhost --cpu arm946`, with the emulator at hand for its
// counters between frames.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/arm946/processor.h"
#include "host/card/card.h"
#include "host/console/console.h"
#include "host/core/core.h"
#include "host/events/events.h"
#include "host/machine/machine.h"

namespace kxarm {

// Sets an option as the command line would (a flag takes "").
inline bool option(const std::string& name, const std::string& value, std::string* error) {
    for (const kxh::Option& o : kxh::options())
        if (name == o.name) {
            *error = o.handler(value);
            return error->empty();
        }
    *error = "no option " + name;
    return false;
}

// Boots the camera from the card with the ARM processor and the options given.
inline bool boot(const std::string& card, const std::vector<std::pair<std::string, std::string>>& options,
                 std::string* error) {
    kxh::console::set_echo(false);
    kxh::config() = kxh::Config{};
    kxh::config().card_dir = card;
    kxh::config().headless = true;
    kxh::config().time_scale = 1e6;  // as fast as it runs
    if (!option("--cpu", "arm946", error))
        return false;
    for (const auto& [name, value] : options)
        if (!option(name, value, error))
            return false;
    return kxh::card::set_root(card, error) && kxh::machine::boot(error);
}

inline uint64_t instructions() {
    kxh::arm946::Guard g;
    return kxh::arm946::bench().instructions();
}

// Runs frames until the console or host log holds text (since `from`, a
// transcript position), at most max_ms of simulated time.
inline bool run_until(const std::string& text, uint64_t max_ms, std::string* error, size_t from = 0) {
    for (uint64_t ms = 0; ms <= max_ms; ms++) {
        if (kxh::console::transcript(from).find(text) != std::string::npos)
            return true;
        kxh::events::run_for(1);
    }
    *error = "no \"" + text + "\" within " + std::to_string(max_ms) + " ms";
    return false;
}

// The processor's instruction count when the guest first prints each mark:
// the firmware's printing routines are watched as they are entered (vprintf's
// format, puts' text; exact to a block of instructions). Filled while frames
// run, from the boot to its shutdown.
struct Marks {
    std::vector<std::string> wanted;
    std::map<std::string, uint64_t> at;
};
inline void print_hook(uc_engine* uc, uint64_t, uint32_t, void* user) {
    auto* m = static_cast<Marks*>(user);
    kxb::Bench& b = kxh::arm946::bench();  // the run holds the CPU lock
    uint32_t text = 0;
    uc_reg_read(uc, UC_ARM_REG_R0, &text);
    const std::string s = b.cstr(text, 256);
    for (const std::string& w : m->wanted)
        if (!m->at.count(w) && s.find(w) != std::string::npos)
            m->at[w] = b.instructions();
}
inline bool watch(Marks* marks, std::string* error) {
    kxh::arm946::Guard g;
    kxb::Bench& b = kxh::arm946::bench();
    for (const char* fn : {"vprintf", "puts", "console_puts"}) {
        const uint32_t at = b.host_symbol(fn);
        uc_hook h;
        if (!at || uc_hook_add(b.engine(), &h, UC_HOOK_CODE, (void*)print_hook, marks, at, at) != UC_ERR_OK) {
            *error = std::string("cannot watch the firmware's ") + fn;
            return false;
        }
        b.invalidate_code(at, 4);  // a block translated before has no hook
    }
    return true;
}

inline void shutdown() { kxh::machine::shutdown(); }

}  // namespace kxarm
