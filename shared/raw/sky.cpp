/*
 * Simulates a raw camera view of a night scene with a thunderstorm that repeats after a set number
 * of frames. init does the slow work once: it settles the events, renders the scene into base_,
 * marks sky and clouds per pixel and traces a channel for each bolt. render then combines these
 * with exposure, glow and noise for frame n, and render_packed packs the result. init must succeed
 * before rendering. Layout and noise derive from the seed and the frame number, so frames can be
 * rendered in any order and repeated exactly under the same exposure settings.
 */
#include "shared/raw/sky.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "shared/scene/scene.h"

namespace kx::raw {

namespace {

uint32_t mix(uint32_t h) {
    // Xor-shifts and odd multipliers can each be undone, so two different inputs never mix to the
    // same output.
    h ^= h >> 16;
    h *= 0x7feb352dU;
    h ^= h >> 15;
    h *= 0x846ca68bU;
    h ^= h >> 16;
    return h;
}

uint32_t hash3(uint32_t a, uint32_t b, uint32_t c) { return mix(a * 0x9E3779B1U ^ mix(b + 0x632BE5ABU * c)); }

// Deterministic sequence for the scene's layout.
struct Rng {
    // The whole state. Layout depends on the order and number of draws, so an added or removed
    // draw changes what follows it.
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat quickly (bit 0 just alternates), so the top 31
        // bits are used. That is why unit() divides by 2^31.
        return (uint32_t)(s >> 33);
    }
    double unit() { return next() / 2147483648.0; }  // [0, 1)
    // Both ends are included. An empty range returns lo without drawing from the sequence.
    int range(int lo, int hi) { return hi <= lo ? lo : lo + (int)(next() % (uint32_t)(hi - lo + 1)); }
};

// Smooth value noise in [0, 1) on a grid of `cell` pixels.
double value_noise(uint32_t seed, double x, double y, double cell) {
    double gx = x / cell, gy = y / cell;
    // floor rather than a plain cast, so that negative coordinates would also round down and keep
    // fx and fy in [0, 1).
    int ix = (int)std::floor(gx), iy = (int)std::floor(gy);
    double fx = gx - ix, fy = gy - iy;
    // Corner values come from a hash of the grid position, so no table is stored and neighbouring
    // cells agree on the corners they share.
    auto at = [&](int a, int b) { return (hash3(seed, (uint32_t)a, (uint32_t)b) & 0xFFFF) / 65536.0; };
    // The curve is flat at 0 and 1, which hides the grid lines: 0.25 gives about 0.156, and 0.5
    // stays 0.5.
    auto s = [](double t) { return t * t * (3 - 2 * t); };
    double top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * s(fx);
    double bot = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * s(fx);
    return top + (bot - top) * s(fy);
}

// Lightning at the start-up exposure; it follows the exposure like the scene.
constexpr double startup_exposure = scene::startup_factor;
constexpr double bolt_core = 12000;   // channel brightness at strength 1
constexpr double bolt_glow = 1800;    // whole sky lit by a bolt at strength 1
constexpr double flash_glow = 1500;   // cloud flash at strength 1
constexpr int noise_amp = 24;         // at ISO 400, growing with the square root of the ISO

double fade(int age, int duration) {
    // Full on the first frame, fading to a quarter on the last.
    if (age < 0 || age >= duration) return 0;
    // The formula below would divide by zero for a single frame. For a duration of 3 it gives 1,
    // 0.625 and 0.25.
    if (duration == 1) return 1;
    return 1.0 - 0.75 * age / (duration - 1);
}

}  // namespace

const char* kind_name(EventKind k) { return k == EventKind::Bolt ? "bolt" : "flash"; }

bool parse_events(const std::string& text, std::vector<SkyEvent>* out, std::string* error) {
    // Cleared first, so empty text yields an empty list and success. On failure the list may
    // already hold the events parsed before the bad one.
    out->clear();
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find(',', pos);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(pos, end - pos);
        pos = end + 1;
        if (item.empty()) {
            // Nothing after the last comma is accepted, so "5:bolt," is one event, while
            // "5:bolt,,9:flash" is an error.
            if (end == text.size()) break;
            *error = "empty event in \"" + text + "\"";
            return false;
        }
        SkyEvent e;
        char kind[16] = {0};
        double strength = 1;
        int frame = 0, duration = 2, consumed = 0;
        // %n stores how far the scan got and is not counted in the result, hence the test for 2.
        // In "120:bolt:0.8:3" it gives 8, leaving ":0.8:3" for the strength and then ":3" for the
        // duration.
        int n = std::sscanf(item.c_str(), "%d:%15[a-z]%n", &frame, kind, &consumed);
        if (n != 2) {
            *error = "event \"" + item + "\" is not frame:kind[:strength[:duration]]";
            return false;
        }
        std::string rest = item.substr((size_t)consumed);
        if (!rest.empty()) {
            int c2 = 0;
            if (std::sscanf(rest.c_str(), ":%lf%n", &strength, &c2) != 1) {
                *error = "event \"" + item + "\": bad strength";
                return false;
            }
            rest = rest.substr((size_t)c2);
            if (!rest.empty()) {
                int c3 = 0;
                // The duration must use up the rest of the item, so ":3x" is refused.
                if (std::sscanf(rest.c_str(), ":%d%n", &duration, &c3) != 1 || (size_t)c3 != rest.size()) {
                    *error = "event \"" + item + "\": bad duration";
                    return false;
                }
            }
        }
        std::string k = kind;
        if (k == "bolt") e.kind = EventKind::Bolt;
        else if (k == "flash") e.kind = EventKind::Flash;
        else {
            *error = "event \"" + item + "\": kind must be bolt or flash";
            return false;
        }
        if (frame < 0) { *error = "event \"" + item + "\": negative frame"; return false; }
        // Written as a negated range so that a NaN, which %lf can read, fails as well.
        if (!(strength >= 0.05 && strength <= 1)) { *error = "event \"" + item + "\": strength must be 0.05 to 1"; return false; }
        if (duration < 1 || duration > 8) { *error = "event \"" + item + "\": duration must be 1 to 8"; return false; }
        e.frame = frame;
        e.strength = strength;
        e.duration = duration;
        out->push_back(e);
        if (end == text.size()) break;
    }
    return true;
}

bool Sky::check(const SkyParams& p, std::string* error) {
    Geometry geom;
    if (!make_geometry(p.width, p.height, &geom)) {
        *error = "sky size " + std::to_string(p.width) + "x" + std::to_string(p.height) +
                 " unusable (width a multiple of 8, both 64 to 16384)";
        return false;
    }
    // make_geometry accepts widths from 8 up; the sky needs 64 on both sides, the size at which
    // the dark border appears.
    if (p.width < 64 || p.height < 64) {
        *error = "sky size too small (at least 64x64)";
        return false;
    }
    if (p.period < 60 || p.period > 10000000) {
        *error = "storm period must be 60 to 10000000 frames";
        return false;
    }
    // Allows one seeded event per 30 frames on average: a period of 600 holds at most 20.
    if (p.bolts < 0 || p.flashes < 0 || (p.bolts + p.flashes) * 30 > p.period) {
        *error = "too many seeded events for a period of " + std::to_string(p.period) + " frames";
        return false;
    }
    // An event must end within the period, because rendering compares frame numbers inside one
    // period and does not carry a fade over into the next.
    for (const SkyEvent& e : p.events)
        if (e.frame + e.duration > p.period) {
            *error = "event at frame " + std::to_string(e.frame) + " lies beyond the storm period";
            return false;
        }
    return true;
}

bool Sky::init(const SkyParams& p, std::string* error) {
    params_ = p;
    if (!check(p, error)) return false;
    make_geometry(p.width, p.height, &geom_);

    Rng rng{p.seed * 0x9E3779B97F4A7C15ULL + 7};
    // Given events replace the seeded storm entirely; bolts and flashes are then ignored.
    events_ = p.events;
    if (events_.empty()) {
        // Seeded: bolts spread over the period, one per slot, clear of both ends so a
        // recording started at frame 0 has frames before the first one; flashes halfway
        // between bolts.
        const int margin = 60;
        const int usable = p.period - 2 * margin;
        // With a period of 1800 and 4 bolts, usable is 1680 and a slot is 420 frames. The first
        // bolt falls at 60 + 105 plus 0 to 105, so between frames 165 and 270.
        for (int i = 0; i < p.bolts; i++) {
            int lo = margin + usable * i / p.bolts, hi = margin + usable * (i + 1) / p.bolts;
            int slot = hi - lo;
            SkyEvent e;
            e.kind = EventKind::Bolt;
            e.frame = lo + slot / 4 + rng.range(0, std::max(0, slot / 4));
            e.strength = 0.45 + 0.55 * rng.unit();
            e.duration = rng.range(2, 3);
            events_.push_back(e);
        }
        for (int i = 0; i < p.flashes; i++) {
            SkyEvent e;
            e.kind = EventKind::Flash;
            int n = std::max(1, p.bolts);
            // Flashes beyond the number of bolts start again at the first slot. In the same
            // example the first one falls at 60 + 420 * 7 / 8 = 427, before the second bolt at 585
            // or later.
            int slot = i % n;
            int lo = margin + usable * slot / n, hi = margin + usable * (slot + 1) / n;
            e.frame = lo + (hi - lo) * 7 / 8;
            e.strength = 0.15 + 0.2 * rng.unit();
            e.duration = rng.range(1, 2);
            events_.push_back(e);
        }
    }
    // Sorting must come before the channels are built, since channels_[i] belongs to events_[i].
    std::sort(events_.begin(), events_.end(), [](const SkyEvent& a, const SkyEvent& b) { return a.frame < b.frame; });

    const int W = geom_.width, H = geom_.height;
    const int horizon = H * 4 / 5;  // where bolt channels end
    // A radiance of 1 at exposure factor 1 lands on the white level: 2048 + 14335 = 16383.
    const double span = geom_.white_level - geom_.black_level;
    const double aw = std::max(1, geom_.x2 - geom_.x1), ah = std::max(1, geom_.y2 - geom_.y1);
    base_.assign((size_t)W * H, 0);
    // 2 marks the dark border, 1 open sky and 0 the rest of the scene. Border pixels keep this
    // start value, and render gives them no glow.
    sky_.assign((size_t)W * H, 2);
    cloud_.assign((size_t)W * H, 0);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            if (x < geom_.x1 || y < geom_.y1 || x >= geom_.x2 || y >= geom_.y2) continue;  // optical black
            const size_t i = (size_t)y * W + x;
            bool open = false;
            // Pixel centres are mapped to 0..1 across the image area, so the scene keeps its
            // framing at other sizes.
            const scene::Rgb s = scene::radiance((x - geom_.x1 + 0.5) / aw, (y - geom_.y1 + 0.5) / ah, &open);
            // Bayer RGGB: red on even rows and columns, blue on odd ones, green between.
            const float v = (y & 1) == 0 ? ((x & 1) == 0 ? s.r : s.g) : ((x & 1) == 0 ? s.g : s.b);
            base_[i] = (float)(v * span);
            sky_[i] = open ? 1 : 0;
            if (open) {
                double t = (double)y / horizon;
                // Coarse and fine noise with weights that add up to 1, so the sum stays in [0, 1).
                double clouds = value_noise(p.seed, x, y, 48) * 0.7 + value_noise(p.seed + 1, x, y, 12) * 0.3;
                // Clouds thin to half strength at the horizon. A noise value of 0.5 halfway down
                // gives 0.55 * 0.75 * 255, stored as 105.
                cloud_[i] = (uint8_t)(std::clamp(clouds * 1.3 - 0.1, 0.0, 1.0) * std::max(0.0, 1.0 - 0.5 * t) * 255);
            }
        }

    channels_.assign(events_.size(), Channel{});
    for (size_t i = 0; i < events_.size(); i++) {
        // Flashes keep an empty channel, so the indices still match events_ and bolt_path can tell
        // them apart.
        if (events_[i].kind != EventKind::Bolt) continue;
        Channel& ch = channels_[i];
        ch.x.assign((size_t)H, -1);
        ch.y_end = horizon;
        // Bolts start in the middle 60 percent of the image width.
        double x = geom_.x1 + (geom_.x2 - geom_.x1) * (0.2 + 0.6 * rng.unit());
        double drift = (rng.unit() - 0.5) * 0.6;
        for (int y = 0; y < horizon; y++) {
            // The heading changes every 6 rows while x jitters on each row, which gives longer
            // slanted runs with small kinks.
            if (y % 6 == 0) drift = std::clamp(drift + (rng.unit() - 0.5) * 0.9, -1.2, 1.2);
            // Keeps 3 pixels free on both sides, enough for the halo render draws around the core.
            x = std::clamp(x + drift + (rng.unit() - 0.5) * 1.5, (double)geom_.x1 + 3, (double)geom_.x2 - 4);
            ch.x[(size_t)y] = (int16_t)x;
        }
    }
    scratch_.assign((size_t)W * H, 0);
    return true;
}

std::vector<int> Sky::frames_with(EventKind k) const {
    std::vector<int> out;
    for (const SkyEvent& e : events_)
        if (e.kind == k)
            for (int d = 0; d < e.duration; d++) out.push_back(e.frame + d);
    std::sort(out.begin(), out.end());
    // Overlapping events of the same kind share frames; duplicates are adjacent after the sort, as
    // unique requires.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<float> Sky::bolt_path(int i) const {
    std::vector<float> u;
    if (i < 0 || (size_t)i >= channels_.size() || channels_[(size_t)i].x.empty()) return u;
    const Channel& ch = channels_[(size_t)i];
    const float aw = (float)std::max(1, geom_.x2 - geom_.x1);
    // One entry per image row, as a fraction of the image width. Rows below the end of the channel
    // get -1.
    for (int y = geom_.y1; y < geom_.y2; y++)
        u.push_back(y < ch.y_end ? ((float)ch.x[(size_t)y] - (float)geom_.x1 + 0.5f) / aw : -1.0f);
    return u;
}

void Sky::set_exposure(double factor, int iso) {
    // A factor that is NaN or infinite falls back to the start-up exposure; clamp alone would let
    // NaN through into the pixel sums.
    exposure_ = std::isfinite(factor) ? std::clamp(factor, 0.0, 1e6) : startup_exposure;
    // ISO 1600 gives 24 * 2 = 48 and ISO 100 gives 12.
    noise_amp_ = (int)std::lround(noise_amp * std::sqrt(std::clamp(iso, 50, 409600) / 400.0));
}

Sky::Light Sky::light_at(uint64_t n) const {
    Light l;
    if (params_.period <= 0) return l;
    const int f = (int)(n % (uint64_t)params_.period);
    for (size_t i = 0; i < events_.size(); i++) {
        // Overlapping events report the strongest one here, while render adds their glows. The
        // strict comparison keeps the earlier bolt on a tie, and the values leave exposure out.
        const SkyEvent& e = events_[i];
        double a = fade(f - e.frame, e.duration) * e.strength;
        if (e.kind == EventKind::Flash) {
            l.flash = std::max(l.flash, a);
        } else if (a > l.bolt) {
            l.bolt = a;
            l.bolt_event = (int)i;
        }
    }
    return l;
}

void Sky::render(uint64_t n, uint16_t* out) const {
    const int W = geom_.width, H = geom_.height;
    const int f = (int)(n % (uint64_t)params_.period);
    // Glow and bolts are defined at the start-up exposure, so this ratio is 1 there and brightens
    // or dims them with the scene.
    const double light = exposure_ / startup_exposure;
    // Slow drift of the light: a few percent over hundreds of frames.
    const double drift = 1.0 + 0.04 * std::sin(2 * M_PI * (double)n / 450.0);
    double glow = 0, flash = 0;
    for (const SkyEvent& e : events_) {
        double a = fade(f - e.frame, e.duration) * e.strength;
        if (a <= 0) continue;
        if (e.kind == EventKind::Bolt) glow += a * bolt_glow; else flash += a * flash_glow;
    }
    glow *= light;
    flash *= light;
    // Both halves of the full frame number go in, so the noise does not repeat when the storm
    // does.
    const uint32_t fseed = hash3(params_.seed, (uint32_t)n, (uint32_t)(n >> 32));
    const int black = geom_.black_level, white = geom_.white_level;
    const double k = exposure_ * drift;
    const int amp = noise_amp_;
    for (int y = 0; y < H; y++) {
        const float* b = &base_[(size_t)y * W];
        const uint8_t* c = &cloud_[(size_t)y * W];
        const uint8_t* s = &sky_[(size_t)y * W];
        uint16_t* o = out + (size_t)y * W;
        // The noise restarts from its own seed on each row, so a row does not depend on the ones
        // above it.
        uint32_t h = mix(fseed ^ (uint32_t)y * 0x85EBCA6BU);
        for (int x = 0; x < W; x++) {
            h ^= h << 13; h ^= h >> 17; h ^= h << 5;  // xorshift per pixel
            // At ISO 400 the remainder runs from 0 to 48, so the noise runs from -24 to 24.
            int noise = amp ? (int)(h % (uint32_t)(2 * amp + 1)) - amp : 0;
            double lit = b[x] * k;
            // The sky lights up most where the clouds are, the land a little.
            if (s[x] != 2 && flash + glow > 0) lit += (flash + glow) * (0.3 + c[x] / 255.0 * 0.7);
            // The cap at 65536 comes before the conversion, because a large exposure factor could
            // exceed what an int holds. In the border lit is 0, so just the black level and noise
            // remain.
            int v = black + (int)std::min(lit, 65536.0) + noise;
            o[x] = (uint16_t)std::clamp(v, 0, white);
        }
    }
    // Bolt channels, in front of the scene: a bright core with a soft halo.
    for (size_t i = 0; i < events_.size(); i++) {
        const SkyEvent& e = events_[i];
        // A second pass over finished pixels: drawn earlier, the channel would be overwritten by
        // the scene.
        if (e.kind != EventKind::Bolt) continue;
        double a = fade(f - e.frame, e.duration) * e.strength * light;
        if (a <= 0) continue;
        const Channel& ch = channels_[i];
        for (int y = geom_.y1; y < ch.y_end && y < H; y++) {
            int cx = ch.x[(size_t)y];
            for (int dx = -3; dx <= 3; dx++) {
                int x = cx + dx;
                if (x < geom_.x1 || x >= geom_.x2) continue;
                double kk = dx == 0 ? 1.0 : dx == -1 || dx == 1 ? 0.55 : dx == -2 || dx == 2 ? 0.2 : 0.06;
                uint16_t& px = out[(size_t)y * W + x];
                // Added to what is there, then held at white. A bolt of strength 0.5 on its first
                // frame at start-up exposure adds 6000 at the core, then 3300, 1200 and 360
                // outwards.
                px = (uint16_t)std::clamp((int)px + (int)std::min(a * bolt_core * kk, 65536.0), 0, white);
            }
        }
    }
}

void Sky::render_packed(uint64_t n, uint8_t* frame) const {
    // scratch_ is shared by calls on the same object, even though the method is const, so two
    // threads must not render one Sky at once.
    render(n, scratch_.data());
    const int W = geom_.width;
    for (int y = 0; y < geom_.height; y++)
        pack_row(&scratch_[(size_t)y * W], W, frame + (size_t)y * geom_.pitch());
}

std::string Sky::describe() const {
    char buf[160];
    std::snprintf(buf, sizeof buf, "raw live view %dx%d, seed %u, storm of %d frames:", geom_.width,
                  geom_.height, params_.seed, params_.period);
    std::string s = buf;
    for (const SkyEvent& e : events_) {
        // The printed range includes its last frame: a bolt at 100 lasting 3 frames shows as
        // 100-102.
        std::snprintf(buf, sizeof buf, " %s %d-%d (%.2f)", kind_name(e.kind), e.frame,
                      e.frame + e.duration - 1, e.strength);
        s += buf;
    }
    return s;
}

}  // namespace kx::raw
