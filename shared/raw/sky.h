// The raw live view of the scene (host/scene) as a Bayer sensor sees it, with
// noise, a slow brightness drift, and the storm: lightning (diffuse cloud
// flashes and bolts with a visible channel) of different strengths at chosen or
// seeded frames. The same parameters, scene and exposure give the same frames
// on every run and machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/raw/raw_frame.h"

namespace kx::raw {

enum class EventKind { Flash, Bolt };

struct SkyEvent {
    int frame = 0;         // first frame that holds it
    EventKind kind = EventKind::Bolt;
    double strength = 1;   // 0.05 .. 1
    int duration = 2;      // frames that hold it, 1 .. 8 (it fades over them)
};

struct SkyParams {
    int width = 640, height = 360;
    uint32_t seed = 1;
    int period = 600;  // the storm repeats every period frames
    int bolts = 5;     // seeded events, used when `events` is empty
    int flashes = 2;   // faint cloud flashes between the bolts
    std::vector<SkyEvent> events;  // chosen events (frames within the period)
};

// Parses "120:bolt:0.8:2,300:flash:0.3:1" (frame:kind[:strength[:duration]]).
bool parse_events(const std::string& text, std::vector<SkyEvent>* out, std::string* error);
const char* kind_name(EventKind k);

class Sky {
  public:
    // false with the reason when the parameters are unusable. The scene is
    // sampled here: a scene loaded later shows after the next init.
    bool init(const SkyParams& p, std::string* error);
    // init's checks alone: whether p makes a storm, and why not.
    static bool check(const SkyParams& p, std::string* error);
    // The exposure of the following frames: its factor against the reference
    // exposure (scene::exposure_factor; 4 is the camera's start-up exposure,
    // ISO 400 at 1/125 s and f/5.6) and the ISO, which sets the noise.
    void set_exposure(double factor, int iso);
    const Geometry& geometry() const { return geom_; }
    const SkyParams& params() const { return params_; }
    // Events of one period, sorted by frame.
    const std::vector<SkyEvent>& events() const { return events_; }
    // Every frame of one period that holds an event of that kind, ascending.
    std::vector<int> frames_with(EventKind k) const;
    // How strongly lightning lights frame n (events fade over their frames):
    // the strongest bolt and flash, and the index in events() of that bolt, -1
    // when none.
    struct Light {
        double bolt = 0, flash = 0;
        int bolt_event = -1;
    };
    Light light_at(uint64_t n) const;
    // The channel of event i across the image area: the u (0 to 1 of its width)
    // on each of its rows, -1 below the channel's end; empty for a flash.
    std::vector<float> bolt_path(int i) const;
    // Renders frame n (any frame number; the storm repeats) as 14-bit values,
    // width * height of them, or packed.
    void render(uint64_t n, uint16_t* values) const;
    void render_packed(uint64_t n, uint8_t* frame) const;
    std::string describe() const;

  private:
    struct Channel { std::vector<int16_t> x; int y_end = 0; };  // x per row of a bolt
    SkyParams params_;
    Geometry geom_;
    std::vector<SkyEvent> events_;
    std::vector<Channel> channels_;   // one per event (empty for flashes)
    std::vector<float> base_;         // the scene above black at the reference exposure
    std::vector<uint8_t> sky_;        // 1 open sky, 0 land, 2 the dark border
    double exposure_ = 4;             // start-up exposure
    int noise_amp_ = 24;
    std::vector<uint8_t> cloud_;      // 0..255: how much a flash lights each pixel
    mutable std::vector<uint16_t> scratch_;
};

}  // namespace kx::raw
