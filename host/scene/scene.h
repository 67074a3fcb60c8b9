// The scene inside kxhost: the exposure in force, the live view behind the
// overlay, and pictures on the card. The model itself is shared/scene/scene.h.
#pragma once

#include "shared/scene/scene.h"

namespace kxh::scene {
// The host's scene is the model (kx::scene) and what kxhost adds to it.
using namespace kx::scene;

// The exposure in force: the camera's properties (PROP_ISO, PROP_SHUTTER,
// PROP_APERTURE) taken at the camera's nearest step, values outside its range at
// the range's ends (framework/exposure.h), and the sensor's gain.
Exposure current();
// The live view behind the overlay (overlay::set_underlay): the scene at the
// exposure in force, 720 x 480, with a fixed noise pattern and the lightning
// of the raw live view's storm at the current frame.
void live_view(uint8_t* rgb);

// Pictures: the sensor's size, at least 1920 wide.
constexpr int picture_width = 1920, picture_height = 1280;

// Writes a picture of the scene at the exposure in force (and the lightning of
// the frame) as a JPEG with EXIF (ISO, exposure time, aperture, date). false
// with the reason.
bool write_picture(const std::string& host_path, std::string* error);
bool write_picture(const std::string& host_path, const Exposure& e, uint64_t seed, const std::string& date,
                   std::string* error, const Lightning& light = {});

// "YYYY:MM:DD HH:MM:SS" of the host's wall clock at boot plus simulated time.
std::string picture_date();
}  // namespace kxh::scene
