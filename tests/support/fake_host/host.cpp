/*
 * Holds the single record that the fakes write to and tests read. The fonts live outside Host, so
 * reset() restores them separately.
 */
#include "fake_host.h"

namespace fake {

Host host;

static constexpr kx_font kSmall = {14, 8}, kMed = {20, 10}, kLarge = {32, 16};

void reset() {
    host = Host{};
    set_fonts(kSmall, kMed, kLarge);
}

// Entries are only appended, so their order is the order of the calls.
void record(Call call) { host.calls.push_back(std::move(call)); }

std::vector<Call> calls_of(const std::string& op) {
    std::vector<Call> out;
    for (const Call& c : host.calls)
        if (c.op == op) out.push_back(c);
    return out;
}

void set_fonts(kx_font small, kx_font med, kx_font large) {
    font_small = small;
    font_med = med;
    font_large = large;
}

}  // namespace fake

extern "C" {
struct kx_font font_small = {14, 8};
struct kx_font font_med = {20, 10};
struct kx_font font_large = {32, 16};
}
