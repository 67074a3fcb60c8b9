// The host's ground floor: facility hooks, command line options, the host log and
// the settings every facility reads. It includes no facility; each facility (card,
// loader, events, overlay, console, menus, raw, sensor...) registers itself here
// with a static registrar, and machine/ drives boot, frames and shutdown.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kxh {

// Boot order: facility boot hooks (by ascending order value, facilities of the
// same value by name), modules load and init, started hooks, frames..., modules
// deinit, shutdown hooks (the reverse).
// frame hooks run in the frame thread once per frame, before the modules' CBR_VSYNC.
struct Facility {
    const char* name;
    int order = 100;                             // core facilities use < 100
    std::function<void()> boot;                  // state reset + set-up, before modules load
    std::function<void()> started;               // after every module's init, kx_started = 1
    std::function<void(uint64_t frame)> frame;   // each frame
    std::function<void()> shutdown;              // after every module's deinit
    // After the command line, before boot: an error text when the options given
    // do not go together (each was fine alone), empty when they do.
    std::function<std::string()> check_options;
};
void register_facility(Facility f);
// The facilities' names in boot order.
std::vector<std::string> facility_order();

// Static registration from any translation unit of kxhost_core:
//   static kxh::FacilityRegistrar reg({.name = "menus", .boot = ..., .frame = ...});
struct FacilityRegistrar {
    explicit FacilityRegistrar(Facility f) { register_facility(std::move(f)); }
};

// Called by main (and by tests): run every facility's hook of that kind.
void facilities_boot();
void facilities_started();
void facilities_frame(uint64_t frame);
void facilities_shutdown();
// The first facility's complaint about the options given, or empty.
std::string facilities_check_options();

// -- command line options ------------------------------------------------------
// A facility may add options of its own ("--raw-frames DIR"). The handler gets the
// argument (empty for a flag) and returns an error text, empty when accepted.
struct Option {
    const char* name;      // "--raw-frames"
    const char* arg_name;  // "DIR", or nullptr for a flag
    const char* help;
    std::function<std::string(const std::string& arg)> handler;
};
void register_option(Option o);
struct OptionRegistrar {
    explicit OptionRegistrar(Option o) { register_option(std::move(o)); }
};
const std::vector<Option>& options();

// -- host log ------------------------------------------------------------------
// Host messages ("kxhost: ...") go to stdout and to the transcript that scenario
// "expect" reads, but not to the plug-ins' on-screen console.
void log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void log_text(std::string_view line);
// Where host messages go: the console installs itself at start-up. Without a
// sink (a program linking only the core) they go to stdout.
using LogSink = void (*)(std::string_view text);
void set_log_sink(LogSink sink);

// An orderly stop before the run's time: host/core/shutdown_request.h.

// Settings given on the command line that several facilities read.
struct Config {
    std::string card_dir;   // --card
    std::string out_dir;    // --out (screenshots, console log); may be empty
    bool headless = false;  // --headless
    bool allow_system = false;
    double time_scale = 1.0;  // simulated ms per real ms
    int frame_rate = 30;
};
Config& config();

}  // namespace kxh
