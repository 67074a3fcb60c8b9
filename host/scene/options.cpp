// --scene FILE: an image instead of the built-in landscape.
#include "host/core/core.h"
#include "host/scene/scene.h"

namespace kxh::scene {
namespace {
OptionRegistrar scene_option({"--scene", "FILE", "PNG or JPEG image the camera looks at instead of the built-in landscape",
                              [](const std::string& a) -> std::string {
                                  std::string error;
                                  if (!load(a, &error)) return "--scene: " + error;
                                  return "";
                              }});
}  // namespace
}  // namespace kxh::scene
