// The exposure in force, from the camera's properties and the image sensor's
// gain, and the live view behind the overlay rendered at it.
#include <cstring>
#include <mutex>

#include "framework/ops/camera.h"
#include "framework/exposure.h"
#include "framework/ops/control.h"
#include "host/events/events.h"
#include "host/raw/live_gain.h"
#include "host/raw/storm.h"
#include "host/scene/scene.h"

namespace kxh::scene {

Exposure current() {
    Exposure e;
    // Whoever wrote the property, the camera exposes at one of its own steps.
    e.iso = kx_exposure_in_force(KX_EXPOSURE_ISO, events::prop_int(KX_PROP_ISO, 400))->value;
    e.shutter_us = kx_exposure_in_force(KX_EXPOSURE_SHUTTER, events::prop_int(KX_PROP_SHUTTER, 8000))->value;
    e.aperture_x10 = kx_exposure_in_force(KX_EXPOSURE_APERTURE, events::prop_int(KX_PROP_APERTURE, 56))->value;
    e.gain = raw::live_gain();
    return e;
}

void live_view(uint8_t* rgb) {
    // Rendered again only when the exposure, the lightning or the scene changed.
    static std::mutex m;
    static std::vector<uint8_t> cached;
    static Exposure cached_for{0, 0, 0, 0};
    static Lightning cached_light;
    static int cached_generation = -1;
    Exposure e = current();
    const uint64_t frames = events::frame_count();
    kx::raw::Sky::Light storm = raw::storm_light(frames ? frames - 1 : 0);  // the frame last shown
    Lightning light{storm.bolt, storm.flash, storm.bolt_event, {}};
    if (storm.bolt > 0) light.path = raw::storm_bolt_path(storm.bolt_event);
    const int generation = scene::generation();
    std::lock_guard g(m);
    if (cached.empty() || generation != cached_generation || e.iso != cached_for.iso ||
        e.shutter_us != cached_for.shutter_us || e.aperture_x10 != cached_for.aperture_x10 || e.gain != cached_for.gain ||
        light.bolt != cached_light.bolt || light.flash != cached_light.flash || light.bolt_id != cached_light.bolt_id) {
        develop(720, 480, e, 0, &cached, light);
        cached_for = e;
        cached_light = light;
        cached_generation = generation;
    }
    memcpy(rgb, cached.data(), cached.size());
}

}  // namespace kxh::scene
