// Boot and shutdown of the simulated camera, and the front ends that drive it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kxh::machine {

// Card root, fonts, facilities' boot hooks, modules (load, settings, init),
// kx_started, started hooks. false with the reason when the host cannot start
// (a module failing is not such a reason).
bool boot(std::string* error);
// Modules' deinit (reverse order), settings written back, tasks stopped,
// facilities' shutdown hooks. Safe to call twice.
void shutdown();
bool booted();

// Orderly shutdown asked for from anywhere: a signal handler, a plug-in task, a
// fault report. It only records the request (async-signal-safe, any thread); the
// frame pump stops at the next whole frame, the scenario or window loop returns,
// and main runs shutdown() as for Ctrl+Q and exits with the status. The first
// request's status and reason (a static string) are kept.
void request_shutdown(int status, const char* reason);
bool shutdown_requested();
int shutdown_status();
// SIGINT and SIGTERM request an orderly shutdown with status 128 + signal; a
// second one while that shutdown still runs ends the host at once.
void handle_stop_signals();
// True while a request waits to be served and the shutdown has not begun: frame
// loops stop then. During shutdown() frames run again (a deinit's msleep).
bool frames_should_stop();
const char* shutdown_reason();

// Front ends (the SDL window): main uses the first available one unless
// --headless or --scenario is given; run() drives frames with events::run_for
// until the user quits and returns the exit status.
struct Frontend {
    const char* name;
    std::function<bool()> available;
    std::function<int()> run;
};
void register_frontend(Frontend f);
struct FrontendRegistrar {
    explicit FrontendRegistrar(Frontend f) { register_frontend(std::move(f)); }
};
const Frontend* pick_frontend();
std::vector<const Frontend*> available_frontends();
}  // namespace kxh::machine
