/*
 * Gives a guest function a host function pointer, so that a facility taking plain C callbacks can
 * run guest code. The *_for functions go through take(), which finds or assigns a slot for the
 * guest address under pool_m. When the facility later calls the pointer, the slot's thunk looks
 * the address up and an *_impl function converts the arguments and runs it. After reset() a slot
 * may go to another function, so pointers obtained earlier must be dropped.
 */
#include "thunks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "host/arm946/menus.h"
#include "host/arm946/processor.h"
#include "host/core/core.h"
#include "host/sensor/sensor.h"

namespace kxh::arm946::thunks {
namespace {

constexpr size_t kSlots = 256;

// A guest word for a host pointer: its guest address when it points into RAM,
// else the value itself (a small number, the end marker).
uint32_t word_of(const void* p) {
    uint32_t g = guest_addr(p);
    return g ? g : uint32_t(uintptr_t(p));
}

void select_impl(uint32_t fn, void* priv, int delta) {
    call_from_host(fn, {word_of(priv), uint32_t(delta)});
    sync_menus();
}
void update_impl(uint32_t fn, kx_menu_entry* e, kx_menu_display* d) { run_update(fn, e, d); }
// The guest's 32-bit result is zero-extended: a guest -1 arrives as 0xffffffff, which on a 64-bit
// host is not uintptr_t(-1).
uintptr_t cbr_impl(uint32_t fn, uintptr_t arg) { return call_from_host(fn, {uint32_t(arg)}); }
void prop_impl(uint32_t fn, uintptr_t property, uintptr_t context, void* value, uintptr_t length) {
    // The handler gets at most 1 MiB: a 3 MiB value is cut to 1048576 bytes, and n, not length, is
    // what it is told. The copy goes one way and is released on return, so the handler must not
    // keep its address.
    uint32_t n = uint32_t(std::min<uintptr_t>(length, 1u << 20));
    uint32_t g = alloc(n + 8);
    if (!g) return;
    if (value && n) memcpy(host_ptr(g, n), value, n);
    call_from_host(fn, {uint32_t(property), uint32_t(context), g, n});
    release(g);
}
int keyloom_impl(uint32_t fn, char* text, int arg) { return int(call_from_host(fn, {word_of(text), uint32_t(arg)})); }

// A breakpoint handler gets the registers in the camera's layout (17 words) and,
// for each register pointing at the routine's memory, a guest copy of it; what
// the handler changed goes back to the host's context and memory.
void gdb_impl(uint32_t fn, kx_gdb_context* ctx) {
    constexpr uint32_t kWords = 17;
    const std::vector<sensor::bkpt::Extent>& ext = sensor::bkpt::extents();
    uint32_t bytes = kWords * 4;
    // Each copy is rounded up to 8 bytes, and the copying loop below must advance by the same
    // amount: extents of 10 and 4 bytes start at offsets 68 and 84, in a block of 92 bytes.
    for (auto& e : ext) bytes += (uint32_t(e.bytes) + 7) & ~7u;
    uint32_t g = alloc(bytes);
    auto* p = static_cast<uint8_t*>(host_ptr(g, bytes));
    if (!p) return;
    uint32_t words[kWords];
    for (int i = 0; i < 13; i++) words[i] = uint32_t(ctx->r[i]);
    words[13] = uint32_t(ctx->sp);
    words[14] = uint32_t(ctx->lr);
    words[15] = uint32_t(ctx->pc);
    words[16] = uint32_t(ctx->cpsr);
    uint32_t at = kWords * 4;
    std::vector<uint32_t> copies;
    for (auto& e : ext) {
        memcpy(p + at, e.data, e.bytes);
        if (e.reg >= 0 && e.reg < 13) words[e.reg] = g + at;
        copies.push_back(at);
        at += (uint32_t(e.bytes) + 7) & ~7u;
    }
    memcpy(p, words, sizeof words);
    call_from_host(fn, {g});
    memcpy(words, p, sizeof words);
    // The offsets in copies were taken before the call, so the extent list must keep its size and
    // order while the handler runs.
    for (size_t k = 0; k < ext.size(); k++) memcpy(ext[k].data, p + copies[k], ext[k].bytes);
    for (int i = 0; i < 13; i++) {
        // A register that was given a guest address keeps its host value, since that address means
        // nothing to the host routine; the handler's change to it is dropped.
        bool pointer = false;
        for (auto& e : ext) pointer |= e.reg == i;
        if (!pointer) ctx->r[i] = words[i];
    }
    ctx->sp = words[13];
    ctx->lr = words[14];
    ctx->pc = words[15];
    ctx->cpsr = words[16];
    release(g);
}

// A pool of one kind: slot i's host function calls guest[i].
template <typename Fn>
struct Pool {
    const char* kind;
    std::array<uint32_t, kSlots> guest{};
    std::map<uint32_t, size_t> slot_of;
    std::array<Fn, kSlots> fns{};
};
std::mutex pool_m;

Pool<kx_menu_select_fn> selects{"menu select"};
Pool<kx_menu_update_fn> updates{"menu update"};
Pool<events::CbrFn> cbrs{"callback"};
Pool<events::PropFn> props{"property handler"};
Pool<keyloom_update_fn> kl_updates{"text entry"};
Pool<keyloom_done_fn> kl_dones{"text entry"};
Pool<kx_gdb_handler> gdbs{"breakpoint handler"};

// A plain function pointer carries no data, so the slot number is compiled in: one instance per
// slot, reading guest[I] when called.
template <size_t I>
void select_thunk(void* priv, int delta) { select_impl(selects.guest[I], priv, delta); }
template <size_t I>
void update_thunk(kx_menu_entry* e, kx_menu_display* d) { update_impl(updates.guest[I], e, d); }
template <size_t I>
uintptr_t cbr_thunk(uintptr_t a) { return cbr_impl(cbrs.guest[I], a); }
template <size_t I>
void prop_thunk(uintptr_t p, uintptr_t c, void* v, uintptr_t n) { prop_impl(props.guest[I], p, c, v, n); }
template <size_t I>
int kl_update_thunk(char* t, int n) { return keyloom_impl(kl_updates.guest[I], t, n); }
template <size_t I>
int kl_done_thunk(char* t, int s) { return keyloom_impl(kl_dones.guest[I], t, s); }

template <size_t I>
void gdb_thunk(kx_gdb_context* c) { gdb_impl(gdbs.guest[I], c); }

template <size_t... I>
void fill(std::index_sequence<I...>) {
    selects.fns = {&select_thunk<I>...};
    updates.fns = {&update_thunk<I>...};
    cbrs.fns = {&cbr_thunk<I>...};
    props.fns = {&prop_thunk<I>...};
    kl_updates.fns = {&kl_update_thunk<I>...};
    kl_dones.fns = {&kl_done_thunk<I>...};
    gdbs.fns = {&gdb_thunk<I>...};
}

template <typename Fn>
Fn take(Pool<Fn>& p, uint32_t guest) {
    if (!guest) return nullptr;
    std::lock_guard g(pool_m);
    // The first take() of any kind fills all seven tables, and clear() leaves them in place.
    if (!p.fns[0]) fill(std::make_index_sequence<kSlots>{});
    auto it = p.slot_of.find(guest);
    if (it != p.slot_of.end()) return p.fns[it->second];
    // Slots are not freed one by one, so the map's size is the next free index: the third distinct
    // function gets slot 2, and a 257th gets null.
    size_t i = p.slot_of.size();
    if (i >= kSlots) {
        kxh::log("arm946: more than %zu %s functions; 0x%x is not called", kSlots, p.kind, guest);
        return nullptr;
    }
    p.slot_of[guest] = i;
    p.guest[i] = guest;
    return p.fns[i];
}

template <typename Fn>
void clear(Pool<Fn>& p) {
    p.slot_of.clear();
    p.guest.fill(0);
}

}  // namespace

void reset() {
    std::lock_guard g(pool_m);
    clear(selects);
    clear(updates);
    clear(cbrs);
    clear(props);
    clear(kl_updates);
    clear(kl_dones);
    clear(gdbs);
}

kx_menu_select_fn select_for(uint32_t guest) { return take(selects, guest); }
kx_menu_update_fn update_for(uint32_t guest) { return take(updates, guest); }
events::CbrFn cbr_for(uint32_t guest) { return take(cbrs, guest); }
events::PropFn prop_for(uint32_t guest) { return take(props, guest); }
keyloom_update_fn keyloom_update_for(uint32_t guest) { return take(kl_updates, guest); }
keyloom_done_fn keyloom_done_for(uint32_t guest) { return take(kl_dones, guest); }
kx_gdb_handler gdb_for(uint32_t guest) { return take(gdbs, guest); }

}  // namespace kxh::arm946::thunks
