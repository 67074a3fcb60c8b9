// The breakpoint facility. Watchpoints are only ever hit at the addresses of the
// routines the sensor driver runs; any other address is accepted and never hit,
// as on the camera for code that does not run.
//
// One recursive lock covers the table and every hit: gdb_delete_bkpt waits for a
// hit in progress, so once it returns the handler is not running and never runs
// again (the logger frees its log right after removing its hooks). Recursive, so
// a handler may remove watchpoints itself.
#include <mutex>
#include <vector>

#include "host/core/core.h"
#include "host/sensor/sensor.h"
#include "host/tasks/tasks.h"

namespace kxh::sensor::bkpt {
namespace {
struct Watch {
    kx_word handle;
    uint32_t address;
    kx_gdb_handler handler;
};
struct State {
    std::recursive_mutex m;
    std::vector<Watch> watches;
    kx_word next_handle = 1;
    bool set_up = false;
};
State& st() {
    static State s;
    return s;
}

struct Call {
    kx_gdb_handler fn;
    kx_gdb_context* ctx;
};
void call_guarded(void* p) {
    auto* c = static_cast<Call*>(p);
    c->fn(c->ctx);
}

thread_local const std::vector<Extent>* t_extents = nullptr;

bool live(kx_word handle) {
    for (const Watch& w : st().watches)
        if (w.handle == handle) return true;
    return false;
}
}  // namespace

const std::vector<Extent>& extents() {
    static const std::vector<Extent> none;
    return t_extents ? *t_extents : none;
}

void hit(uint32_t address, kx_gdb_context* ctx, std::vector<Extent> extents) {
    State& s = st();
    std::lock_guard g(s.m);
    const std::vector<Extent>* outer = t_extents;
    t_extents = &extents;
    std::vector<Watch> due;
    for (const Watch& w : s.watches)
        if (w.address == address) due.push_back(w);
    for (const Watch& w : due) {
        if (!live(w.handle)) continue;  // removed by an earlier handler of this hit
        ctx->pc = address;
        Call c{w.handler, ctx};
        if (tasks::call_module(call_guarded, &c, (const void*)w.handler) == tasks::Call::exited)
            kxh::log("gdb: the handler at 0x%X called exit()", address);
    }
    t_extents = outer;
}

int count() {
    std::lock_guard g(st().m);
    return int(st().watches.size());
}

int reset() {
    State& s = st();
    std::lock_guard g(s.m);
    int n = int(s.watches.size());
    s.watches.clear();
    s.set_up = false;
    return n;
}

}  // namespace kxh::sensor::bkpt

using namespace kxh::sensor::bkpt;

extern "C" {
int gdb_setup(void) {
    std::lock_guard g(st().m);
    st().set_up = true;
    return 0;
}

kx_word gdb_add_watchpoint(kx_word address, kx_word flags, kx_gdb_handler handler) {
    State& s = st();
    std::lock_guard g(s.m);
    const char* why = !s.set_up ? "gdb_setup was not called"
                      : !handler ? "no handler"
                      : flags != 0 ? "flags must be 0"
                      : address > 0xFFFFFFFFu ? "not a code address"
                      : nullptr;
    if (why) {
        kxh::log("gdb_add_watchpoint(0x%llX): %s", (unsigned long long)address, why);
        return 0;
    }
    kx_word h = s.next_handle++;
    s.watches.push_back({h, uint32_t(address), handler});
    return h;
}

int gdb_delete_bkpt(kx_word handle) {
    State& s = st();
    std::lock_guard g(s.m);
    for (size_t i = 0; i < s.watches.size(); i++)
        if (s.watches[i].handle == handle) {
            s.watches.erase(s.watches.begin() + long(i));
            return 0;
        }
    kxh::log("gdb_delete_bkpt(%llu): no such watchpoint", (unsigned long long)handle);
    return -1;
}
}
