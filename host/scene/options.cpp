// --scene FILE (an image instead of the built-in landscape), the live view
// behind the overlay, --no-live-view and the scenario command live-view.
#include <atomic>

#include "host/core/core.h"
#include "host/overlay/overlay.h"
#include "host/scenario/scenario.h"
#include "host/scene/scene.h"

namespace kxh::scene {
namespace {
// Holds only the state the underlay starts with. The live-view command goes straight to the
// overlay and leaves this flag as it was.
std::atomic<bool> live_view_option{true};

// The flag is read once, here at boot, so the option that clears it must be handled before this
// runs; clearing it later changes nothing on the screen.
FacilityRegistrar facility({.name = "live view", .order = 8, .boot = [] {
                                overlay::set_underlay(live_view);
                                overlay::show_underlay(live_view_option);
                            }});

OptionRegistrar no_live_view({"--no-live-view", nullptr,
                              "the overlay alone on the screen and in screenshots, without the live view behind it",
                              [](const std::string&) -> std::string {
                                  live_view_option = false;
                                  return "";
                              }});

// The first callback carries the command out, the second only checks its words. Both accept
// exactly one word, on or off, and must be changed together, or a scenario could pass the check
// and still fail when run.
scenario::CommandRegistrar live_view_command("live-view", "on|off", "the live view behind the overlay on the screen and in screenshots, or the overlay alone", [](const std::vector<std::string>& a) -> std::string {
    if (a.size() != 1 || (a[0] != "on" && a[0] != "off")) return "usage: live-view on|off";
    overlay::show_underlay(a[0] == "on");
    return "";
}, [](const std::vector<std::string>& a) -> std::string {
    return a.size() == 1 && (a[0] == "on" || a[0] == "off") ? "" : "usage: live-view on|off";
});

OptionRegistrar scene_option({"--scene", "FILE", "PNG or JPEG image the camera looks at instead of the built-in landscape",
                              [](const std::string& a) -> std::string {
                                  std::string error;
                                  // An empty string means success, so a failed load has to return
                                  // some text; the prefix tells the user which option it came
                                  // from.
                                  if (!load(a, &error)) return "--scene: " + error;
                                  return "";
                              }});
}  // namespace
}  // namespace kxh::scene
