// Frame pump, callbacks, properties, buttons, movie recording.
#include "events.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "framework/ops/camera.h"
#include "framework/module.h"
#include "host/core/core.h"
#include "host/core/shutdown_request.h"
#include "host/tasks/tasks.h"

namespace kxh::events {
namespace {
struct Cbr { int type; CbrFn fn; std::string owner; };
struct PropHandler { uint32_t id; PropFn fn; std::string owner; };
struct ButtonHandler { int priority; ButtonFn fn; };

// The lock guards the handler lists, the hooks and the property maps. The pump reads and writes
// the frame counters and due times without it, so those belong to the frame thread. The atomics
// can be read from other threads without the lock.
struct State {
    std::recursive_mutex m;  // handlers may set properties themselves
    std::vector<Cbr> cbrs;
    std::vector<PropHandler> prop_handlers;
    std::multimap<uint32_t, std::function<void(uint32_t, int32_t)>> listeners;
    std::map<uint32_t, std::vector<uint8_t>> props;
    std::map<std::string, uint32_t> prop_names;
    std::vector<ButtonHandler> buttons;
    std::vector<std::function<void()>> picture_hooks;
    int fps = 30;
    uint64_t frames = 0;
    uint64_t next_frame_ms = 0, next_second_ms = 1000, next_shoot_ms = 0;
    uint64_t frame_base = 0, frame_base_ms = 0;  // frame grid origin (set_frame_rate)
    std::atomic<bool> halfshutter{false};
    std::atomic<int> movie_starts{0}, beeps{0};
};
State& st() {
    static State s;
    return s;
}

std::string upper(std::string s) {
    for (char& c : s) c = char(toupper((unsigned char)c));
    return s;
}

// tasks::call_module takes a plain function and one pointer, so the callback travels as a Cbr and
// is unpacked here.
void call_cbr_guarded(void* p) {
    auto* c = static_cast<Cbr*>(p);
    c->fn(0);
}

// Longest real wait per step for busy tasks. Tasks that compute at length are
// not waited for (tasks.h), so this bounds only the unforeseen.
constexpr int busy_wait_ms = 10000;

// Runs due events up to time t (simulated ms) in time order. Tasks due at the
// same moment as an event run (to their next sleep) before it, so what a task
// draws or reads around a frame is the same on every run.
void fire_due(uint64_t t) {
    State& s = st();
    for (;;) {
        // The earliest of the three timers decides the next moment, and an event due exactly at t
        // still fires. Several can share one pass: at 30 fps, 1000 ms brings a frame, the seconds
        // clock and a shoot tick, in that order.
        uint64_t next = std::min({s.next_frame_ms, s.next_second_ms, s.next_shoot_ms});
        if (next > t) break;
        clock::advance_to(next);
        clock::wait_idle(busy_wait_ms);
        if (next == s.next_frame_ms) {
            // The hooks get the number from before the increment, while frame_count() already
            // includes this frame: in the first one f is 0 and frame_count() gives 1.
            uint64_t f = s.frames++;
            facilities_frame(f);
            call_cbrs(KX_CBR_VSYNC);
            // Frame times stay on the exact rate: frame k after the base at k*1000/fps.
            uint64_t k = s.frames - s.frame_base;
            // Rounded up from the base each time, so rounding errors do not add up: at 30 fps from
            // base 0 the frames fall at 0, 34, 67 and 100 ms.
            s.next_frame_ms = s.frame_base_ms + (k * 1000 + uint64_t(s.fps) - 1) / uint64_t(s.fps);
            // Two frames must not share a millisecond. At 2000 fps from base 0, k = 1 and k = 2
            // both give 1 ms, and the second is moved to 2.
            if (s.next_frame_ms <= next) s.next_frame_ms = next + 1;
        }
        if (next == s.next_second_ms) {
            call_cbrs(KX_CBR_SECONDS_CLOCK);
            // Added to the due time, so the ticks stay on multiples of 1000.
            s.next_second_ms += 1000;
        }
        if (next == s.next_shoot_ms) {
            call_cbrs(KX_CBR_SHOOT_TASK);
            s.next_shoot_ms += shoot_period_ms;
        }
    }
}
}  // namespace

// Cuts the span into steps of about a frame, fires what falls due in each, then lets real time
// catch up. At 30 fps, run_for(100) from 0 steps to 33, 66, 99 and 100. An event due exactly at
// the end fires in this call, and the next call does not repeat it because its timer has moved on.
void run_for(uint64_t ms) {
    State& s = st();
    uint64_t start = clock::now_ms();
    uint64_t end = start + ms;
    double scale = config().time_scale > 0 ? config().time_scale : 1.0;
    auto real_start = std::chrono::steady_clock::now();
    uint64_t t = start;
    while (t < end) {
        // A shutdown request stops the pump between two whole frames.
        if (frames_should_stop()) return;
        // Tasks woken by the last step run before time moves on.
        clock::wait_idle(busy_wait_ms);
        // One frame at a time so tasks get to run in between.
        uint64_t step = std::max<uint64_t>(1, 1000 / uint64_t(s.fps ? s.fps : 30));
        t = std::min(end, t + step);
        fire_due(t);
        clock::advance_to(t);
        // Measured from the start of the call and not from the last step, so later steps make up
        // for a slow one. With a scale of 2, 100 simulated ms are due after 50 real ms.
        auto due = real_start + std::chrono::microseconds(int64_t(double(t - start) * 1000.0 / scale));
        auto now = std::chrono::steady_clock::now();
        if (due > now)
            std::this_thread::sleep_until(due);
        else
            std::this_thread::yield();
    }
    // And those the last step woke run before the caller looks at what they did.
    if (ms > 0) clock::wait_idle(busy_wait_ms);
}

uint64_t frame_count() { return st().frames; }
// Between frames, this keeps the frame already scheduled and counts the new rate from there. With
// frame 10 due at 334 ms, a change from 30 to 50 fps puts frame 11 at 354. Without a new base it
// would come out at 11 * 1000 / 50 = 220, which is already past.
void set_frame_rate(int n) {
    State& s = st();
    s.fps = std::clamp(n, 1, 1000);
    // The grid restarts at the next frame due.
    s.frame_base = s.frames;
    s.frame_base_ms = s.next_frame_ms;
}
int frame_rate() { return st().fps; }

void add_cbr(int type, CbrFn fn, const std::string& owner) {
    std::lock_guard g(st().m);
    st().cbrs.push_back({type, fn, owner});
}
// Drops whatever was registered under that owner name. A call_cbrs() already under way works on
// its own copy and may still call them.
void remove_cbrs_of(const std::string& owner) {
    std::lock_guard g(st().m);
    auto& v = st().cbrs;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const Cbr& c) { return c.owner == owner; }), v.end());
}
void call_cbrs(int type, uintptr_t arg) {
    // The callbacks run from a copy with the lock released, so one may add or remove callbacks;
    // the change counts from the next call on.
    std::vector<Cbr> list;
    {
        std::lock_guard g(st().m);
        for (auto& c : st().cbrs)
            if (c.type == type) list.push_back(c);
    }
    for (auto& c : list) {
        // An exit() is logged under the owner's name, and the remaining callbacks still run.
        if (tasks::call_module(call_cbr_guarded, &c, (const void*)c.fn) == tasks::Call::exited)
            kxh::log("%s: a callback called exit()", c.owner.c_str());
    }
    (void)arg;
}

void add_prop_handler(uint32_t id, PropFn fn, const std::string& owner) {
    std::lock_guard g(st().m);
    st().prop_handlers.push_back({id, fn, owner});
}
void remove_prop_handlers_of(const std::string& owner) {
    std::lock_guard g(st().m);
    auto& v = st().prop_handlers;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const PropHandler& h) { return h.owner == owner; }),
            v.end());
}
// A listener has no owner and stays until reset().
void listen_prop(uint32_t id, std::function<void(uint32_t, int32_t)> fn) {
    std::lock_guard g(st().m);
    st().listeners.emplace(id, std::move(fn));
}

namespace {
struct PropCall { PropFn fn; uint32_t id; void* value; uint32_t len; };
void call_prop_guarded(void* p) {
    auto* c = static_cast<PropCall*>(p);
    c->fn(c->id, 0, c->value, c->len);
}
}  // namespace

// Stores the bytes first, then calls the module handlers, then the listeners, so those that read
// the property back find it already changed. Setting an equal value calls them all again. If a
// handler sets the same property, that inner round runs to its end first; the outer one then goes
// on with its older value while the store keeps the newer.
void set_prop(uint32_t id, const void* value, uint32_t length) {
    State& s = st();
    std::vector<PropHandler> handlers;
    std::vector<std::function<void(uint32_t, int32_t)>> listeners;
    {
        std::lock_guard g(s.m);
        s.props[id].assign((const uint8_t*)value, (const uint8_t*)value + length);
        for (auto& h : s.prop_handlers)
            if (h.id == id) handlers.push_back(h);
        // Listeners of one id come out in the order they were registered.
        auto [a, b] = s.listeners.equal_range(id);
        for (auto it = a; it != b; ++it) listeners.push_back(it->second);
    }
    // Listeners see at most the first four bytes; those missing from a shorter value stay zero.
    int32_t as_int = 0;
    memcpy(&as_int, value, std::min<uint32_t>(length, 4));
    for (auto& h : handlers) {
        // Each handler gets its own copy: a handler may not change what the next sees.
        std::vector<uint8_t> copy((const uint8_t*)value, (const uint8_t*)value + length);
        // Zero-padded to at least 8 bytes, so a handler reading a whole word of a shorter value
        // stays inside the buffer. The length passed on is still the real one.
        copy.resize(std::max<size_t>(copy.size(), 8));
        PropCall c{h.fn, id, copy.data(), length};
        if (tasks::call_module(call_prop_guarded, &c, (const void*)h.fn) == tasks::Call::exited)
            kxh::log("%s: a property handler called exit()", h.owner.c_str());
    }
    for (auto& l : listeners) l(id, as_int);
}
void set_prop_int(uint32_t id, int32_t v) { set_prop(id, &v, sizeof v); }
// The fallback is for a property that was never set; one stored with no bytes reads as 0.
int32_t prop_int(uint32_t id, int32_t fallback) {
    std::lock_guard g(st().m);
    auto it = st().props.find(id);
    if (it == st().props.end()) return fallback;
    int32_t v = 0;
    memcpy(&v, it->second.data(), std::min<size_t>(it->second.size(), 4));
    return v;
}
bool get_prop(uint32_t id, std::vector<uint8_t>* value) {
    std::lock_guard g(st().m);
    auto it = st().props.find(id);
    if (it == st().props.end()) return false;
    *value = it->second;
    return true;
}
// Names are kept in upper case and prop_id() raises its text the same way, so "prop_iso" finds
// PROP_ISO.
void name_prop(const std::string& name, uint32_t id) {
    std::lock_guard g(st().m);
    st().prop_names[upper(name)] = id;
}
bool prop_id(const std::string& text, uint32_t* id) {
    {
        std::lock_guard g(st().m);
        auto it = st().prop_names.find(upper(text));
        if (it != st().prop_names.end()) {
            *id = it->second;
            return true;
        }
    }
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would
    // reject a good number.
    errno = 0;
    unsigned long long v = strtoull(text.c_str(), &end, 0);
    // Empty text needs its own test, because *end is 0 there just as after a complete number.
    // "12x" fails on *end, and a value above 32 bits on the last test.
    if (text.empty() || *end || errno || v > 0xFFFFFFFFull) return false;
    *id = uint32_t(v);
    return true;
}

// -- buttons ------------------------------------------------------------------------
namespace {
const struct { Button b; const char* name; } button_names[] = {
    {Button::Menu, "menu"}, {Button::Up, "up"}, {Button::Down, "down"}, {Button::Left, "left"},
    {Button::Right, "right"}, {Button::Set, "set"}, {Button::Play, "play"}, {Button::Info, "info"},
    {Button::Trash, "trash"}, {Button::WheelLeft, "wheel-left"}, {Button::WheelRight, "wheel-right"},
    {Button::HalfShutter, "half-shutter"}, {Button::Shutter, "shutter"}, {Button::Record, "record"},
};
}  // namespace

const char* button_name(Button b) {
    for (auto& n : button_names)
        if (n.b == b) return n.name;
    return "?";
}
bool button_from_name(const std::string& name, Button* b) {
    std::string l;
    // Case and underscores are evened out first, so "Half_Shutter" becomes "half-shutter"; the
    // spelling without a separator is mapped below.
    for (char c : name) l.push_back(c == '_' ? '-' : char(tolower((unsigned char)c)));
    if (l == "halfshutter") l = "half-shutter";
    for (auto& n : button_names)
        if (l == n.name) {
            *b = n.b;
            return true;
        }
    return false;
}
void add_button_handler(int priority, ButtonFn fn) {
    std::lock_guard g(st().m);
    auto& v = st().buttons;
    v.push_back({priority, std::move(fn)});
    // Highest priority first; the stable sort keeps handlers of equal priority in the order they
    // were added.
    std::stable_sort(v.begin(), v.end(),
                     [](const ButtonHandler& a, const ButtonHandler& b) { return a.priority > b.priority; });
}
// Offers the event to a copy of the list until a handler returns true. Press and release are
// separate rounds, so the handler that took the press may not be the one that takes the release.
void button(Button b, bool pressed) {
    std::vector<ButtonHandler> list;
    {
        std::lock_guard g(st().m);
        list = st().buttons;
    }
    for (auto& h : list)
        if (h.fn(b, pressed)) return;
}
void press(Button b) {
    button(b, true);
    button(b, false);
}
bool halfshutter_held() { return st().halfshutter; }
void on_picture(std::function<void()> fn) {
    std::lock_guard g(st().m);
    st().picture_hooks.push_back(std::move(fn));
}

namespace {
// Last resort at priority 0. Record and Shutter act on the press but consume the release too;
// HalfShutter follows both.
bool default_buttons(Button b, bool pressed) {
    State& s = st();
    switch (b) {
        case Button::HalfShutter:
            s.halfshutter = pressed;
            return true;
        case Button::Record:
            if (pressed) recording() ? movie_stop() : movie_start();
            return true;
        case Button::Shutter:
            if (pressed) {
                kxh::log("picture taken");
                std::vector<std::function<void()>> hooks;
                {
                    std::lock_guard g(s.m);
                    // Copied so the hooks run without the lock and may register others.
                    hooks = s.picture_hooks;
                }
                for (auto& h : hooks) h();
            }
            return true;
        default:
            return false;
    }
}
}  // namespace

// -- movie --------------------------------------------------------------------------
bool recording() { return prop_int(KX_PROP_MVR_REC_START) != 0; }
void movie_start() {
    // Counts requests, not recordings: two starts in a row count 2, but the property is set once.
    st().movie_starts++;
    if (recording()) {
        kxh::log("movie_start: already recording");
        return;
    }
    kxh::log("movie_start: recording started");
    set_prop_int(KX_PROP_MVR_REC_START, 1);
}
void movie_stop() {
    if (!recording()) return;
    kxh::log("movie recording stopped");
    set_prop_int(KX_PROP_MVR_REC_START, 0);
}
int movie_start_count() { return st().movie_starts; }
int beep_count() { return st().beeps; }

// Clears handlers and listeners along with the values, so registrations must come after it. Frame
// 0 and the first shoot tick are then due at 0 ms, the first seconds tick at 1000.
void reset() {
    State& s = st();
    std::lock_guard g(s.m);
    s.cbrs.clear();
    s.prop_handlers.clear();
    s.listeners.clear();
    s.props.clear();
    s.buttons.clear();
    s.picture_hooks.clear();
    s.prop_names = {{"PROP_MVR_REC_START", KX_PROP_MVR_REC_START}, {"PROP_ISO", KX_PROP_ISO}};
    // Written straight into the map, so these starting values call no handler.
    s.props[KX_PROP_ISO] = {0x90, 0x01, 0, 0};  // ISO 400
    s.props[KX_PROP_MVR_REC_START] = {0, 0, 0, 0};
    s.fps = config().frame_rate > 0 ? config().frame_rate : 30;
    s.frames = 0;
    s.frame_base = 0;
    s.frame_base_ms = 0;
    s.next_frame_ms = 0;
    s.next_second_ms = 1000;
    s.next_shoot_ms = 0;
    s.halfshutter = false;
    s.movie_starts = 0;
    s.beeps = 0;
    s.buttons.push_back({0, default_buttons});
}

void count_beep() { st().beeps++; }

namespace {
// The low order value makes reset() run before the boot hooks of facilities with higher ones, such
// as keyloom at 120; the button handlers they add there would otherwise be wiped.
FacilityRegistrar reg({.name = "events", .order = 5, .boot = [] { reset(); }});
}
}  // namespace kxh::events

// -- plug-in side ----------------------------------------------------------------
using namespace kxh;
extern "C" {
int lv = 1;
int kx_started = 0;
void beep(void) {
    events::count_beep();
    kxh::log("beep");
}
// From a plug-in task the start runs in the frame thread, where property
// handlers run (see clock::run_in_host).
void movie_start(void) {
    // The events:: prefix matters: a plain movie_start() here would call this same function again.
    if (!clock::run_in_host([](void*) { events::movie_start(); }, nullptr)) tasks::end_current(0);
}
int get_halfshutter_pressed(void) { return events::halfshutter_held() ? 1 : 0; }
}
