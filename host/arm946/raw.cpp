#include "raw.h"

#include <cstring>
#include <mutex>

#include "framework/ops/raw.h"
#include "host/arm946/processor.h"
#include "host/core/core.h"
#include "host/events/events.h"

namespace kxh::arm946 {
namespace {

// Three guest frames in turn, as the host has three: a frame a plug-in holds
// stays whole while the next two are written.
struct Frames {
    uint32_t guest[3] = {};
    uint32_t size = 0;
    int next = 0;
    const void* last_native = nullptr;
    uint64_t last_frame = ~uint64_t(0);
    uint32_t last_guest = 0;
};
std::mutex m;
Frames frames;
uint32_t scratch = 0, scratch_size = 0;  // a recorder slot handed to the trigger

// A guest copy of a host frame of size bytes; the same copy for the same frame.
uint32_t guest_copy(const void* native, uint32_t size) {
    std::lock_guard g(m);
    const uint64_t n = events::frame_count();
    if (native == frames.last_native && n == frames.last_frame && size == frames.size) return frames.last_guest;
    if (size != frames.size) {
        for (uint32_t& f : frames.guest) release(f), f = 0;
        frames.size = size;
    }
    uint32_t& f = frames.guest[frames.next];
    if (!f) f = alloc(size, 32);
    if (!f) return 0;
    frames.next = (frames.next + 1) % 3;
    memcpy(host_ptr(f, size), native, size);
    frames.last_native = native;
    frames.last_frame = n;
    frames.last_guest = f;
    return f;
}

int32_t field(kx_sword v) { return int32_t(v); }

// The trigger's functions: at most one module's at a time (the recorder asks
// the first that has them when a recording starts).
uint32_t vault_fn[5] = {};
enum { Starting, Stopping, SkipFrame, SaveBuffer, SkipBuffer };

int starting() { return int(call_from_host(vault_fn[Starting], {})); }
int stopping() { return int(call_from_host(vault_fn[Stopping], {})); }
int skip_frame(void* slot) {
    // The recorder's slot is host memory: the trigger reads a guest copy.
    uint32_t size = uint32_t(raw_info.frame_size);
    uint32_t g;
    {
        std::lock_guard l(m);
        if (size != scratch_size) {
            release(scratch);
            scratch = alloc(size, 32);
            scratch_size = scratch ? size : 0;
        }
        g = scratch;
        if (g && slot) memcpy(host_ptr(g, size), slot, size);
    }
    return int(call_from_host(vault_fn[SkipFrame], {g}));
}
int save_buffer(kx_word data, kx_word index, int n) {
    return int(call_from_host(vault_fn[SaveBuffer], {uint32_t(data), uint32_t(index), uint32_t(n)}));
}
int skip_buffer(kx_word index, int n) { return int(call_from_host(vault_fn[SkipBuffer], {uint32_t(index), uint32_t(n)})); }

void frame_hook() {
    if (running()) publish_raw();
}

// After the raw facility's frame (order 120): the guest sees this frame's image.
FacilityRegistrar facility({.name = "arm946 raw", .order = 121, .frame = [](uint64_t) { frame_hook(); }});

}  // namespace

void publish_raw() {
    uint32_t at;
    {
        Guard g;
        at = bench().host_symbol("raw_info");
    }
    auto* p = static_cast<uint8_t*>(host_ptr(at, 68));
    if (!at || !p) return;
    const kx_raw_info& r = raw_info;
    uint32_t buffer = r.buffer ? guest_copy(r.buffer, uint32_t(r.frame_size)) : 0;
    const int32_t words[17] = {int32_t(r.api_version), int32_t(buffer), field(r.height), field(r.width),
                               field(r.pitch), field(r.frame_size), field(r.bits_per_pixel), field(r.black_level),
                               field(r.white_level), field(r.reserved[0]), field(r.reserved[1]),
                               field(r.reserved[2]), field(r.reserved[3]), field(r.active_y1),
                               field(r.active_x1), field(r.active_y2), field(r.active_x2)};
    memcpy(p, words, sizeof words);
}

void* vault_function(const char* name, uint32_t fn) {
    static const struct {
        const char* name;
        void* host;
    } table[] = {{"framevault_cbr_starting", (void*)starting},
                 {"framevault_cbr_stopping", (void*)stopping},
                 {"framevault_cbr_skip_frame", (void*)skip_frame},
                 {"framevault_cbr_save_buffer", (void*)save_buffer},
                 {"framevault_cbr_skip_buffer", (void*)skip_buffer}};
    for (int i = 0; i < 5; i++)
        if (!strcmp(name, table[i].name)) {
            if (!fn) return nullptr;
            vault_fn[i] = fn;
            return table[i].host;
        }
    return nullptr;
}

void reset_raw() {
    std::lock_guard g(m);
    frames = Frames{};
    scratch = scratch_size = 0;
    for (uint32_t& f : vault_fn) f = 0;
}

}  // namespace kxh::arm946
