// The scene model: the built-in landscape (or a loaded image), the exposure
// arithmetic and the development of sensor values into pictures.
#include "shared/scene/scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

#include "shared/scene/image_file.h"

namespace kx::scene {
namespace {

// A loaded image as linear light, or empty for the built-in scene.
struct Loaded {
    std::mutex m;
    int generation = 0;  // changes with every load, for caches of renderings
    int w = 0, h = 0;
    std::vector<float> rgb;
};
Loaded& loaded() {
    static Loaded l;
    return l;
}

// The built-in scene is lit so that the camera's start-up exposure (ISO 400,
// 1/125 s, f/5.6: four times the reference) shows it well: the sky's brightest
// part reaches the white level there, mid-tones sit near 18 % of it.
constexpr float kLight = 0.25f;

Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb scale(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }

double horizon(double u) { return 0.58 + 0.035 * std::sin(7.0 * u) + 0.018 * std::sin(19.0 * u + 1.0); }

// *sky (when given) tells whether (u, v) is open sky.
Rgb builtin(double u, double v, bool* sky = nullptr) {
    if (sky) *sky = false;
    const Rgb patches[6] = {{0.45f, 0.05f, 0.04f}, {0.06f, 0.35f, 0.07f}, {0.04f, 0.08f, 0.45f},
                            {0.60f, 0.55f, 0.06f}, {0.80f, 0.80f, 0.80f}, {0.02f, 0.02f, 0.02f}};
    // Colour patches along the bottom left.
    if (v >= 0.82 && v < 0.95 && u >= 0.04 && u < 0.40) {
        int i = int((u - 0.04) / 0.06);
        double in = (u - 0.04) / 0.06 - i;
        if (in > 0.08 && in < 0.92) return scale(patches[std::clamp(i, 0, 5)], kLight);
    }
    // A wedge of bars that get finer to the right: fine detail and sharp edges.
    if (v >= 0.80 && v < 0.95 && u >= 0.58 && u < 0.96) {
        double t = (u - 0.58) / 0.38;
        bool white = std::sin(6.2831853 * (8.0 * t + 60.0 * t * t * t)) > 0;
        return scale(white ? Rgb{0.85f, 0.85f, 0.85f} : Rgb{0.03f, 0.03f, 0.03f}, kLight);
    }
    // A house with a roof and two lit windows.
    if (u >= 0.17 && u < 0.35 && v >= 0.53 && v < 0.74) {
        bool window = v >= 0.58 && v < 0.65 && ((u >= 0.20 && u < 0.24) || (u >= 0.28 && u < 0.32));
        return scale(window ? Rgb{0.80f, 0.70f, 0.30f} : Rgb{0.40f, 0.10f, 0.06f}, kLight);
    }
    if (v >= 0.42 && v < 0.53 && std::fabs(u - 0.26) < (v - 0.42) / 0.11 * 0.10)
        return scale(Rgb{0.12f, 0.08f, 0.08f}, kLight);
    // A tree.
    // Distances in picture widths: the frame is 3:2.
    double dx = (u - 0.50) * 1.5, dy = v - 0.50;
    if (dx * dx + dy * dy < 0.004) return scale(Rgb{0.05f, 0.18f, 0.05f}, kLight);
    if (std::fabs(u - 0.50) < 0.006 && v >= 0.52 && v < 0.64) return scale(Rgb{0.12f, 0.07f, 0.03f}, kLight);

    double h = horizon(u);
    if (v < h) {
        // Sky: deep blue above, paler toward the horizon; the sun clips at any exposure.
        if (sky) *sky = true;
        double su = (u - 0.80) * 1.5, sv = v - 0.16;
        if (su * su + sv * sv < 0.0036) return {3.0f, 2.9f, 2.6f};
        float t = float(std::clamp(v / h, 0.0, 1.0));
        return scale(mix(Rgb{0.20f, 0.35f, 0.75f}, Rgb{0.75f, 0.80f, 0.90f}, t * t), kLight);
    }
    // Fields: green bands with a texture of furrows.
    float furrow = float(0.75 + 0.25 * std::sin(90.0 * u + 40.0 * v));
    float band = (int((v - h) * 25.0) % 2) ? 1.0f : 0.8f;
    return scale(Rgb{0.12f, 0.28f, 0.08f}, kLight * furrow * band);
}

// Deterministic noise: a hash of the pixel and the seed, two uniforms summed.
float noise(uint32_t x, uint32_t y, uint64_t seed) {
    uint64_t h = (uint64_t(x) << 32 | y) ^ (seed * 0x9E3779B97F4A7C15ull);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    float a = float(h & 0xFFFF) / 65535.0f, b = float((h >> 16) & 0xFFFF) / 65535.0f;
    return (a + b - 1.0f) * 1.7f;  // about unit deviation
}

// The display curve (gamma 2.2) from a table: 65536 steps of linear light, fine
// enough for the shadows, where the curve is steepest.
uint8_t encode(float linear) {
    static const auto table = [] {
        std::array<uint8_t, 65537> t{};
        for (int i = 0; i <= 65536; i++) t[size_t(i)] = uint8_t(std::lround(255.0 * std::pow(i / 65536.0, 1.0 / 2.2)));
        return t;
    }();
    if (!(linear > 0)) return 0;
    if (linear >= 1) return 255;
    return table[size_t(linear * 65536.0f + 0.5f)];
}

}  // namespace

double exposure_factor(const Exposure& e) {
    double iso = std::clamp(e.iso, 50, 409600);
    double t = std::clamp(e.shutter_us, 1, 60'000'000);
    double n = std::clamp(e.aperture_x10, 7, 640);
    double gain = std::isfinite(e.gain) ? std::clamp(e.gain, 0.0, 64.0) : 1.0;
    return (iso / 100.0) * (t / 8000.0) * (56.0 / n) * (56.0 / n) * gain;
}

Rgb radiance(double u, double v, bool* sky) {
    Loaded& l = loaded();
    {
        std::lock_guard g(l.m);
        if (l.w > 0) {
            int x = std::clamp(int(u * l.w), 0, l.w - 1), y = std::clamp(int(v * l.h), 0, l.h - 1);
            const float* p = &l.rgb[(size_t(y) * size_t(l.w) + size_t(x)) * 3];
            if (sky) *sky = v < 0.5;  // an image's upper half counts as its sky
            return {p[0], p[1], p[2]};
        }
    }
    return builtin(u, v, sky);
}

// The column of a bolt's channel on each row: a random walk from a seeded start.
static std::vector<int> channel(int w, int h, int id) {
    std::vector<int> cx(static_cast<size_t>(h));
    uint32_t r = uint32_t(id) * 2654435761u + 12345u;
    double x = w * (0.15 + 0.7 * ((r >> 8) % 1000) / 1000.0);
    const double step = std::max(1.0, w / 240.0);
    for (int y = 0; y < h; y++) {
        if (y % 4 == 0) {
            r = r * 1103515245u + 12345u;
            x += (int((r >> 16) % 7) - 3) * step;
            x = std::clamp(x, 0.0, double(w - 1));
        }
        cx[size_t(y)] = int(x);
    }
    return cx;
}

int generation() {
    std::lock_guard g(loaded().m);
    return loaded().generation;
}

void develop(int w, int h, const Exposure& e, uint64_t seed, std::vector<uint8_t>* rgb, const Lightning& light) {
    rgb->resize(size_t(w) * size_t(h) * 3);
    const float k = float(exposure_factor(e));
    // Read noise of the sensor, amplified with the gain of the ISO setting.
    const float sigma = 0.0025f * float(std::sqrt(std::clamp(e.iso, 50, 409600) / 100.0));
    const bool builtin_scene = [] {
        std::lock_guard g(loaded().m);
        return loaded().w == 0;
    }();
    // Lightning lights the sky most, the land a little.
    const float sky_boost = float(1.0 + 1.6 * light.bolt + 1.0 * light.flash);
    const float land_boost = float(1.0 + 0.6 * light.bolt + 0.3 * light.flash);
    std::vector<int> bolt;
    if (light.bolt > 0 && !light.path.empty()) {
        bolt.resize(size_t(h));
        for (int y = 0; y < h; y++) {
            float u = light.path[size_t(y) * light.path.size() / size_t(h)];
            bolt[size_t(y)] = u < 0 ? -1 : std::clamp(int(u * float(w)), 0, w - 1);
        }
    } else if (light.bolt > 0 && light.bolt_id >= 0) {
        bolt = channel(w, h, light.bolt_id);
    }
    const int core = std::max(1, w / 720);
    uint8_t* out = rgb->data();
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const double u = (x + 0.5) / w, v = (y + 0.5) / h;
            bool sky = false;
            Rgb s = builtin_scene ? builtin(u, v, &sky) : radiance(u, v);
            if (!builtin_scene) sky = v < 0.5;  // an image's upper half counts as its sky
            if (light.bolt > 0 || light.flash > 0) {
                s = scale(s, sky ? sky_boost : land_boost);
                if (!bolt.empty() && (sky || !light.path.empty()) && bolt[size_t(y)] >= 0) {
                    // Distance to the stretch joining this row's column to the last one's.
                    int a0 = bolt[size_t(y)], a1 = bolt[size_t(y > 0 && bolt[size_t(y - 1)] >= 0 ? y - 1 : y)];
                    int d = x < std::min(a0, a1) ? std::min(a0, a1) - x : x > std::max(a0, a1) ? x - std::max(a0, a1) : 0;
                    float a = d <= core ? 4.0f : d <= 3 * core ? 0.8f : 0.0f;
                    float add = a * float(light.bolt);
                    s = {s.r + add, s.g + add, s.b + add * 1.1f};
                }
            }
            float n = sigma * noise(uint32_t(x), uint32_t(y), seed);
            *out++ = encode(s.r * k + n);
            *out++ = encode(s.g * k + n);
            *out++ = encode(s.b * k + n);
        }
}

bool load(const std::string& host_path, std::string* error) {
    Loaded& l = loaded();
    if (host_path.empty()) {
        std::lock_guard g(l.m);
        l.w = l.h = 0;
        l.rgb.clear();
        l.generation++;
        return true;
    }
    int w = 0, h = 0;
    std::vector<uint8_t> pixels;
    if (!read_image(host_path, &w, &h, &pixels, error)) return false;
    std::vector<float> linear(pixels.size());
    // The image's white is the white of the start-up exposure, like the built-in scene.
    for (size_t i = 0; i < pixels.size(); i++) linear[i] = float(std::pow(pixels[i] / 255.0, 2.2)) * kLight;
    std::lock_guard g(l.m);
    l.w = w;
    l.h = h;
    l.rgb = std::move(linear);
    l.generation++;
    return true;
}

}  // namespace kx::scene
