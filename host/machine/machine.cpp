/*
 * Takes the simulated machine up and down in a fixed order and holds the registered front ends.
 * boot() sets up card, fonts, clock, tasks and console before loading modules, and raises
 * kx_started only once load_all() has returned. shutdown() deinitialises the modules, stops tasks,
 * and unmaps module code only if none is still running. is_booted links the two, so shutdown()
 * does nothing after a boot that failed early.
 */
#include "machine.h"

#include <vector>

#include "host/core/core.h"
#include "host/core/shutdown_request.h"
#include "framework/ops/camera.h"
#include "host/card/card.h"
#include "host/console/console.h"
#include "host/loader/loader.h"
#include "host/overlay/overlay.h"
#include "host/tasks/tasks.h"

namespace kxh::machine {
namespace {
bool is_booted = false;
// Built on first call, so a FrontendRegistrar in another source file can register before main()
// whatever the order of static initialisation.
std::vector<Frontend>& frontends() {
    static std::vector<Frontend> v;
    return v;
}
}  // namespace

bool boot(std::string* error) {
    if (is_booted) shutdown();
    if (!card::set_root(config().card_dir, error)) return false;
    if (!overlay::load_fonts(error)) return false;
    clock::reset();
    tasks::reset();
    kx_started = 0;
    console::reset();
    kxh::log("booting from card %s", card::root().c_str());
    facilities_boot();
    loader::load_all();
    kx_started = 1;
    is_booted = true;
    facilities_started();
    return true;
}

void shutdown() {
    if (!is_booted) return;
    // Cleared first, so a nested shutdown() call returns at once.
    is_booted = false;
    kx_started = 0;
    begin_serving_shutdown();
    if (shutdown_requested())
        kxh::log("shutting down (%s)", shutdown_reason() ? shutdown_reason() : "requested");
    loader::deinit_all();
    std::string stuck = tasks::stop_all(2000);
    facilities_shutdown();
    if (stuck.empty()) {
        loader::unload_all();
    } else {
        // Their code must stay mapped while they run.
        kxh::log("tasks still running at shutdown: %s; their modules stay loaded", stuck.c_str());
        loader::forget_all_keep_loaded();
    }
    kxh::log("shut down");
    end_serving_shutdown();
}

bool booted() { return is_booted; }

void register_frontend(Frontend f) { frontends().push_back(std::move(f)); }
std::vector<const Frontend*> available_frontends() {
    std::vector<const Frontend*> v;
    for (auto& f : frontends())
        if (!f.available || f.available()) v.push_back(&f);
    return v;
}
// The pointer goes into the vector; a later register_frontend() may invalidate it.
const Frontend* pick_frontend() {
    for (auto& f : frontends())
        if (!f.available || f.available()) return &f;
    return nullptr;
}
}  // namespace kxh::machine
