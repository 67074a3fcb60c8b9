// What the sensor sees: one scene behind
// live view, raw frames and pictures, and the exposure arithmetic that turns it
// into sensor values at the camera's ISO, shutter speed and aperture.
//
// The scene is linear light: 1.0 is the brightness that a reference exposure
// (ISO 100, 1/125 s, f/5.6) records at the white level. Each stop of exposure
// doubles what reaches the sensor; values at or above the white level clip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx::scene {

struct Exposure {
    int iso = 400;
    int shutter_us = 8000;  // exposure time
    int aperture_x10 = 56;  // f-number times ten
    double gain = 1;        // the image sensor's CMOS gain
};

// Linear factor relative to the reference exposure: 2 for one stop more.
double exposure_factor(const Exposure& e);

// Linear light of the scene at (u, v) in [0, 1) x [0, 1), three channels.
struct Rgb { float r, g, b; };
// *sky (when given) tells whether the point is open sky, where lightning shows most.
Rgb radiance(double u, double v, bool* sky = nullptr);

// The start-up exposure (ISO 400, 1/125 s, f/5.6) is four times the reference.
constexpr double startup_factor = 4;

// Lightning over the scene: a bolt brightens the sky and draws its channel
// (bolt_id picks the channel's path), a flash lights the clouds. 0 to 1 each.
// path, when given, is the channel of the raw live view's bolt: its u on rows
// spread evenly over the height, negative below its end; without it bolt_id
// picks a channel.
struct Lightning {
    double bolt = 0, flash = 0;
    int bolt_id = -1;
    std::vector<float> path;
};

// Renders w x h pixels as 8-bit RGB, the way the camera develops a picture:
// scene x exposure, sensor noise growing with ISO (seeded, so the same frame
// number gives the same noise), clipping at white, then the display curve.
void develop(int w, int h, const Exposure& e, uint64_t seed, std::vector<uint8_t>* rgb,
             const Lightning& light = {});

// An image file (PNG or JPEG) as the scene instead of the built-in one; false
// with the reason. An empty name goes back to the built-in scene.
bool load(const std::string& host_path, std::string* error);
// Changes with every load, for caches of renderings.
int generation();
}  // namespace kx::scene
