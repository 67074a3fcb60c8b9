// Frames, callbacks, camera properties, buttons and movie recording.
//
// All of it runs in the frame thread (the thread that calls run_for): scenario
// commands, button presses and property changes happen between frames, so the
// order of callbacks is the same on every run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kxh::events {

// -- the frame pump -----------------------------------------------------------------
// Advances simulated time by ms: for every frame due, facilities' frame hooks, then
// CBR_VSYNC; CBR_SECONDS_CLOCK at every whole second since boot (1000, 2000...),
// CBR_SHOOT_TASK every shoot_period_ms. Paces by the time scale. Before each step
// and before it returns, tasks woken by time get to run until they sleep again
// (at most 20 ms real per wait for a busy one), so what follows sees their work.
void run_for(uint64_t ms);
uint64_t frame_count();
void set_frame_rate(int per_second);
int frame_rate();
constexpr int shoot_period_ms = 50;

// Module callbacks by type code (KX_CBR_*). owner: module name, for the log.
using CbrFn = uintptr_t (*)(uintptr_t);
void add_cbr(int type, CbrFn fn, const std::string& owner);
void remove_cbrs_of(const std::string& owner);
// Calls every callback of a type now (the raw recorder, tests).
void call_cbrs(int type, uintptr_t arg = 0);

// -- properties -----------------------------------------------------------------------
// Values are kept as bytes; scenario and most callers use 32-bit ints.
using PropFn = void (*)(uintptr_t property, uintptr_t context, void* value, uintptr_t length);
void add_prop_handler(uint32_t id, PropFn fn, const std::string& owner);
void remove_prop_handlers_of(const std::string& owner);
// Host-side listeners (C++), called after the module handlers.
void listen_prop(uint32_t id, std::function<void(uint32_t id, int32_t value)> fn);
void set_prop(uint32_t id, const void* value, uint32_t length);
void set_prop_int(uint32_t id, int32_t value);
int32_t prop_int(uint32_t id, int32_t fallback = 0);
// The value's bytes; false when the property was never set.
bool get_prop(uint32_t id, std::vector<uint8_t>* value);
// Names known to the host ("PROP_ISO"); facilities may add theirs.
void name_prop(const std::string& name, uint32_t id);
// Parses a name or a number (0x80000007); false when neither.
bool prop_id(const std::string& text, uint32_t* id);

// -- buttons ------------------------------------------------------------------------
enum class Button {
    Menu, Up, Down, Left, Right, Set, Play, Info, Trash, WheelLeft, WheelRight,
    HalfShutter, Shutter, Record,
};
const char* button_name(Button b);
bool button_from_name(const std::string& name, Button* b);  // case-insensitive
// Handlers see every press and release, highest priority first; a handler
// returning true consumes it. Menus register above the default actions (priority 0):
// Record toggles movie recording, Shutter takes a picture, HalfShutter is held.
using ButtonFn = std::function<bool(Button b, bool pressed)>;
void add_button_handler(int priority, ButtonFn fn);
void press(Button b);    // press and release
void button(Button b, bool pressed);
bool halfshutter_held();
// Hooks for a picture taken (Shutter not consumed): file naming listens here.
void on_picture(std::function<void()> fn);

// -- movie recording ------------------------------------------------------------------
// PROP_MVR_REC_START: 0 stopped, 1 recording.
bool recording();
void movie_start();  // the plug-ins' movie_start()
void movie_stop();
int movie_start_count();
int beep_count();

void reset();
}  // namespace kxh::events
namespace kxh::events {
void count_beep();
}
