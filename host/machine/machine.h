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
// facilities' shutdown hooks. Safe to call twice. It serves a pending
// request_shutdown() (host/core/shutdown_request.h).
void shutdown();
bool booted();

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
