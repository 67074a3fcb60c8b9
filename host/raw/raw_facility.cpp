// The raw live view facility and the raw recorder framevault inside kxhost.
//
// Frame hook (frame thread, before CBR_VSYNC): while a plug-in has requested raw
// frames or the recorder runs, and live view is on, the source renders frame n into
// the next of three frame buffers and raw_info points at it; the recorder then
// captures it. Movie recording (Record button, movie_start, a scenario command)
// starts and stops the recorder on the next frame.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include "framework/ops/camera.h"
#include "framework/ops/raw.h"
#include "host/card/card.h"
#include "host/core/core.h"
#include "host/events/events.h"
#include "host/loader/loader.h"
#include "host/overlay/overlay.h"
#include "host/raw/live_gain.h"
#include "host/raw/storm.h"
#include "host/scenario/scenario.h"
#include "host/scene/scene.h"
#include "shared/raw/framevault.h"
#include "shared/raw/pgm.h"
#include "shared/raw/sky.h"

extern "C" {
// Keeps one State per boot, holding the frame source (a PGM folder or the generated storm), a ring
// of three packed frames and the recorder. Options fill Settings before boot, and boot opens the
// source. After that, frame acts on the recording wish, renders, applies the gain, publishes and
// records, in that order. Requests and record events just change values that the next frame reads,
// while current and raw_info.buffer tell readers which image is live. Before the first boot there
// is no State, so the functions that plug-ins call test for it.
kx_raw_info raw_info;
}

namespace kxh::raw {
// The frame model this facility serves (shared/raw).
using namespace kx::raw;

namespace {

// Command line choices; they outlive boots.
struct Settings {
    SkyParams sky;
    std::string pgm_dir;
    VaultOptions vault;
    bool backdrop = true;
};
// A local static is built on first use, so the option callbacks can fill it whatever the order in
// which static objects are set up.
Settings& settings() {
    static Settings s;
    return s;
}

// What starts afresh at a boot: boot deletes the old State and makes a new one, so requests and
// the recording wish do not carry over.
struct State {
    bool have_source = false;
    // Set as soon as a folder is configured, even if it then fails to open; have_source says
    // whether frames can be made.
    bool use_pgm = false;
    Sky sky;
    PgmFolder pgm;
    Geometry geom;
    // A ring: while rendering goes on without a break, a frame handed out keeps its contents until
    // the third frame after it reuses the buffer.
    std::vector<uint8_t> frames[3];
    std::atomic<int> current{-1};  // index of the live frame, -1 none
    std::atomic<int> requests{0};
    std::atomic<int> want_record{0};
    int applied_record = 0;  // want_record as last acted on: only changes start or stop
    Vault vault;
    std::string vault_camera_path;
    bool pgm_error_logged = false;
};
// Null until the first boot. Shutdown leaves the State in place, so code that may run before a
// boot tests this pointer, and st() is for code that runs after one.
State*& state_ptr() {
    static State* s = nullptr;
    return s;
}
State& st() { return *state_ptr(); }

// Describes the geometry even when frame is null, so plug-ins can read the sizes before there is
// an image; a null buffer means there is none.
void publish(const uint8_t* frame) {
    State& s = st();
    raw_info.api_version = 1;
    raw_info.height = s.geom.height;
    raw_info.width = s.geom.width;
    raw_info.pitch = s.geom.pitch();
    raw_info.frame_size = (kx_sword)s.geom.frame_size();
    raw_info.bits_per_pixel = bits_per_pixel;
    raw_info.black_level = s.geom.black_level;
    raw_info.white_level = s.geom.white_level;
    raw_info.active_y1 = s.geom.y1;
    raw_info.active_x1 = s.geom.x1;
    raw_info.active_y2 = s.geom.y2;
    raw_info.active_x2 = s.geom.x2;
    raw_info.buffer = (void*)frame;
}

// Lives outside State, so a boot does not set it back to 1.
std::atomic<double>& gain_value() {
    static std::atomic<double> g{1.0};
    return g;
}

// Values above black times the sensor's gain, clipped to white.
void apply_gain(uint8_t* f, const Geometry& g) {
    const double k = gain_value().load();
    if (k == 1.0) return;
    std::vector<uint16_t> row((size_t)g.width);
    for (int y = 0; y < g.height; y++) {
        uint8_t* r = f + (size_t)y * (size_t)g.pitch();
        unpack_row(r, g.width, row.data());
        for (uint16_t& v : row) {
            // The gain turns around black, not zero, so black stays where it is. With black 2048,
            // white 15000 and a gain of 2, 3000 becomes 952 * 2 + 2048 = 3952, 2000 becomes 1952,
            // and 10000 would become 17952 and is cut to 15000.
            double d = ((int)v - g.black_level) * k + g.black_level;
            v = (uint16_t)std::clamp((int)std::lround(d), 0, g.white_level);
        }
        pack_row(row.data(), g.width, r);
    }
}

// Null before the first boot and while no frame is live. current is read once so that the test and
// the index use the same value.
const uint8_t* live_frame() {
    State* s = state_ptr();
    if (!s) return nullptr;
    int c = s->current.load();
    return c < 0 ? nullptr : s->frames[c].data();
}

// The trigger's five functions, by name, from the first loaded module that has them.
VaultCallbacks find_callbacks(std::string* owner) {
    VaultCallbacks cb;
    for (const loader::Module& m : loader::modules()) {
        VaultCallbacks c;
        c.starting = (int (*)(void))loader::symbol(m, "framevault_cbr_starting");
        c.stopping = (int (*)(void))loader::symbol(m, "framevault_cbr_stopping");
        c.skip_frame = (int (*)(void*))loader::symbol(m, "framevault_cbr_skip_frame");
        c.save_buffer = (int (*)(kx_word, kx_word, int))loader::symbol(m, "framevault_cbr_save_buffer");
        c.skip_buffer = (int (*)(kx_word, int))loader::symbol(m, "framevault_cbr_skip_buffer");
        // The set is taken whole from one module, so functions of two modules are not mixed. With
        // no match the default set is returned and owner stays as it was.
        if (c.any()) {
            *owner = m.name;
            return c;
        }
    }
    return cb;
}

// Next free RAWnnnnn.KXR in the current image folder; a number whose cut-short
// RAWnnnnn.KXR.part is still there is taken too.
bool next_recording(std::string* camera_path, std::string* host_path, std::string* error) {
    std::string dir = card::dcim_dir();
    card::Resolved r;
    if (!card::resolve(dir, &r, error)) {
        // The image folder may not exist yet: create it level by level inside the card.
        std::string rel = dir.rfind("A:/", 0) == 0 ? dir.substr(3) : dir;
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(card::root()) / rel, ec);
        if (!card::resolve(dir, &r, error)) return false;
    }
    if (!r.exists) {
        std::error_code ec;
        std::filesystem::create_directories(r.host_path, ec);
        if (ec) {
            *error = "cannot create " + dir + ": " + ec.message();
            return false;
        }
    }
    // Takes the lowest free number, so a gap is filled: with 1 and 3 present the next is
    // RAW00002.KXR.
    for (int n = 1; n <= 99999; n++) {
        char name[16];
        std::snprintf(name, sizeof name, "RAW%05d.KXR", n);
        card::Resolved f, part;
        if (!card::resolve(dir + name, &f, error)) return false;
        if (!card::resolve(dir + name + ".part", &part, error)) return false;
        if (!f.exists && !part.exists) {
            *camera_path = dir + name;
            *host_path = f.host_path;
            return true;
        }
    }
    *error = "no free recording name in " + dir;
    return false;
}

// A recording a kill cut short stays as RAWnnnnn.KXR.part: its frames up to the
// cut are readable, so it is named at boot rather than removed.
void report_cut_recordings() {
    card::Resolved r;
    std::string error;
    if (!card::resolve(card::dcim_dir(), &r, &error) || !r.exists || !r.is_dir) return;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(r.host_path, ec)) {
        const std::string n = e.path().filename().string();
        // The suffix is nine characters long; the size test comes first because n.size() - 9 would
        // wrap around for a shorter name.
        if (n.size() > 9 && n.compare(n.size() - 9, 9, ".KXR.part") == 0)
            kxh::log("framevault: %s%s is a recording cut short (not closed); it is left as it is",
                     card::dcim_dir(), n.c_str());
    }
}

// A failure is logged and nothing else: frame has already noted the wish as acted on, so the next
// try needs a stop and a new start.
void recorder_start() {
    State& s = st();
    if (!s.have_source) {
        kxh::log("framevault: no raw frames, nothing to record");
        return;
    }
    std::string cam, host, error, owner;
    if (!next_recording(&cam, &host, &error)) {
        kxh::log("framevault: %s", error.c_str());
        return;
    }
    VaultCallbacks cb = find_callbacks(&owner);
    if (!s.vault.start(s.geom, events::frame_rate(), cb, settings().vault, host, &error)) {
        if (s.vault.card_full()) kxh::log("framevault: the card is full: %s not recorded", cam.c_str());
        else kxh::log("framevault: %s", error.c_str());
        return;
    }
    s.vault_camera_path = cam;
    kxh::log("framevault: recording %s (%dx%d, %d buffers of %d frames)%s%s", cam.c_str(), s.geom.width,
             s.geom.height, settings().vault.buffers, settings().vault.frames_per_buffer,
             cb.any() ? ", asking " : ", no trigger loaded: every frame is kept",
             cb.any() ? owner.c_str() : "");
}

void recorder_stop() {
    State& s = st();
    // A stop with no recording open does nothing, so frame and the scenario command can call this
    // without asking first.
    if (!s.vault.active()) return;
    std::string error;
    bool ok = s.vault.stop(&error);
    const VaultStats& v = s.vault.stats();
    kxh::log("framevault: %s closed: %llu of %llu frames written, %llu dropped%s%s",
             s.vault_camera_path.c_str(), (unsigned long long)v.written, (unsigned long long)v.captured,
             (unsigned long long)v.dropped, ok ? "" : "; ", ok ? "" : error.c_str());
}

void boot() {
    delete state_ptr();
    state_ptr() = new State;
    State& s = st();
    std::memset(&raw_info, 0, sizeof raw_info);
    std::string error;
    const Settings& set = settings();
    // A configured folder rules out the storm: if it fails to open there is no raw live view,
    // rather than a synthetic one in its place.
    if (!set.pgm_dir.empty()) {
        s.use_pgm = true;
        if (s.pgm.open(set.pgm_dir, &error)) {
            s.geom = s.pgm.geometry();
            s.have_source = true;
            for (const std::string& p : s.pgm.problems()) kxh::log("raw: left out %s", p.c_str());
            kxh::log("raw: %zu PGM frames from %s, %dx%d", s.pgm.count(), set.pgm_dir.c_str(), s.geom.width,
                     s.geom.height);
        } else {
            kxh::log("raw: %s; no raw live view", error.c_str());
        }
    } else if (s.sky.init(set.sky, &error)) {
        s.geom = s.sky.geometry();
        s.have_source = true;
        kxh::log("raw: %s", s.sky.describe().c_str());
    } else {
        kxh::log("raw: %s; no raw live view", error.c_str());
    }
    if (s.have_source)
        for (auto& f : s.frames) f.assign(s.geom.frame_size(), 0);
    publish(nullptr);
    report_cut_recordings();
    events::listen_prop(KX_PROP_MVR_REC_START, [](uint32_t, int32_t v) { st().want_record = v != 0; });

    if (set.backdrop)
        overlay::add_layer(10, [](overlay::Canvas& c) {
            // The colour live view (host/scene) shows the same scene and storm:
            // the grey raw image is for the screen without it.
            if (overlay::underlay_shown()) return;
            const uint8_t* f = live_frame();
            if (!f) return;
            State& s = st();
            const Geometry& g = s.geom;
            const int span = std::max(1, g.white_level - g.black_level);
            // The live image behind the plug-ins' drawing, on the palette's grey ramp.
            for (int y = 0; y < overlay::height; y++) {
                const int ry = y * g.height / overlay::height;
                const uint8_t* row = f + (size_t)ry * (size_t)g.pitch();
                for (int x = 0; x < overlay::width; x++) {
                    if (c.px[y][x]) continue;
                    int v = get_pixel(row, x * g.width / overlay::width) - g.black_level;
                    v = std::clamp(v, 0, span);
                    // Roughly perceptual: the square root spreads the dark sky over the ramp.
                    int level = (int)(std::sqrt((double)v / span) * 23.0 + 0.5);
                    // The 24 levels map to palette entries 232 to 255. A quarter of the span gives
                    // sqrt(0.25) * 23 + 0.5 = 12 and so entry 244, where a linear scale would
                    // reach level 6.
                    c.px[y][x] = (uint8_t)(232 + std::clamp(level, 0, 23));
                }
            }
        });
}

void frame(uint64_t n) {
    State& s = st();
    // Act on changes only, so a recording that failed (card full) is not retried
    // every frame.
    const int want = s.want_record;
    if (want != s.applied_record) {
        s.applied_record = want;
        if (want) recorder_start();
        else recorder_stop();
    }
    // Tested after the recorder was started or stopped, so a recording begun on this tick already
    // captures frame n. With live view off, a running recording stays open but gets no frames.
    const bool needed = s.have_source && lv && (s.requests > 0 || s.vault.active());
    if (!needed) {
        // Readers see no frame rather than a stale one, and the ring starts again at buffer 0.
        s.current = -1;
        raw_info.buffer = nullptr;
        return;
    }
    // From -1 this gives 0, then 1, 2 and 0 again, so the frame still published is not the one
    // drawn over.
    int next = (s.current.load() + 1) % 3;
    if (next < 0) next = 0;
    uint8_t* f = s.frames[next].data();
    if (s.use_pgm) {
        std::string error;
        // Logged once per boot: the folder repeats, so a bad frame would otherwise bring the
        // message back on each round.
        if (!s.pgm.render_packed(n, f, &error) && !s.pgm_error_logged) {
            kxh::log("raw: %s", error.c_str());
            s.pgm_error_logged = true;
        }
    } else {
        // The scene at the camera's exposure; the sensor's gain follows below.
        scene::Exposure e = scene::current();
        // Taken out of the exposure factor because apply_gain multiplies by the sensor's gain
        // afterwards; leaving it in would count gain twice.
        e.gain = 1;
        s.sky.set_exposure(scene::exposure_factor(e), e.iso);
        s.sky.render_packed(n, f);
    }
    // Applies to PGM frames as well, and runs before the frame is published, so plug-ins and the
    // recorder get the same values.
    apply_gain(f, s.geom);
    // Switched once the buffer is complete, so live_frame does not hand out a half-rendered image.
    s.current = next;
    raw_info.buffer = f;
    if (s.vault.active()) {
        std::string error;
        if (!s.vault.frame(f, n, &error)) {
            const VaultStats& v = s.vault.stats();
            if (s.vault.card_full())
                kxh::log("framevault: the card is full: %s closed after %llu frames; recording stopped",
                         s.vault_camera_path.c_str(), (unsigned long long)v.written);
            else
                kxh::log("framevault: %s; recording stopped", error.c_str());
        }
    }
}

// Leaves the State allocated, so late calls from plug-ins still find it and get no frame; the next
// boot deletes it.
void shutdown() {
    State* s = state_ptr();
    if (!s) return;
    if (s->vault.active()) {
        // Modules are deinitialised but still loaded here: the trigger still decides
        // which of the buffered frames are due.
        kxh::log("framevault: stopped by shutdown");
        recorder_stop();
    }
    raw_info.buffer = nullptr;
    s->current = -1;
}

// The storm's options are checked together once all are read (--raw-events
// against a --raw-period given after it), so a clash stops kxhost before boot.
std::string check_options() {
    std::string error;
    if (settings().pgm_dir.empty() && !Sky::check(settings().sky, &error)) return error;
    return {};
}

FacilityRegistrar reg({.name = "raw", .order = 120, .boot = boot, .started = nullptr, .frame = frame, .shutdown = shutdown,
                       .check_options = check_options});

// -- options -------------------------------------------------------------------------
std::string int_option(const std::string& arg, long long lo, long long hi, const char* what, int* out) {
    long long v;
    // Compared as long long before narrowing, so a value beyond int cannot wrap into the range. On
    // failure *out is untouched and the default stays.
    if (!scenario::parse_int(arg, &v) || v < lo || v > hi)
        return std::string(what) + " must be " + std::to_string(lo) + " to " + std::to_string(hi) + ", not \"" + arg + "\"";
    *out = (int)v;
    return "";
}

OptionRegistrar o1({"--raw-frames", "DIR", "raw live view from a folder of 8/16-bit PGM frames (name order, repeating)",
                    [](const std::string& a) -> std::string {
                        // Opened here just to refuse a bad folder at the command line; boot opens
                        // it again from the saved path.
                        PgmFolder p;
                        std::string e;
                        if (!p.open(a, &e)) return e;
                        settings().pgm_dir = a;
                        return "";
                    }});
OptionRegistrar o2({"--raw-size", "WxH", "size of the raw live view (default 640x360; width a multiple of 8)",
                    [](const std::string& a) -> std::string {
                        int w = 0, h = 0;
                        char tail = 0;
                        // The extra %c catches trailing text: "640x360" converts 2 items,
                        // "640x360p" 3 and "640" 1, so the count must be exactly 2.
                        if (std::sscanf(a.c_str(), "%dx%d%c", &w, &h, &tail) != 2) return "--raw-size wants WxH, not \"" + a + "\"";
                        Geometry g;
                        if (w < 64 || h < 64 || !make_geometry(w, h, &g))
                            return "--raw-size " + a + ": width a multiple of 8, both 64 to 16384";
                        settings().sky.width = w;
                        settings().sky.height = h;
                        return "";
                    }});
OptionRegistrar o3({"--raw-seed", "N", "seed of the synthetic storm (default 1)", [](const std::string& a) {
                        int v = 0;
                        std::string e = int_option(a, 0, 2147483647, "--raw-seed", &v);
                        if (e.empty()) settings().sky.seed = (uint32_t)v;
                        return e;
                    }});
OptionRegistrar o4({"--raw-bolts", "N", "seeded bolts per storm (default 5)", [](const std::string& a) {
                        return int_option(a, 0, 1000, "--raw-bolts", &settings().sky.bolts);
                    }});
OptionRegistrar o5({"--raw-flashes", "N", "seeded faint cloud flashes per storm (default 2)", [](const std::string& a) {
                        return int_option(a, 0, 1000, "--raw-flashes", &settings().sky.flashes);
                    }});
OptionRegistrar o6({"--raw-period", "N", "frames after which the storm repeats (default 600)", [](const std::string& a) {
                        return int_option(a, 60, 10000000, "--raw-period", &settings().sky.period);
                    }});
OptionRegistrar o7({"--raw-events", "LIST", "chosen events instead of seeded ones: frame:bolt|flash[:strength[:frames]],...",
                    [](const std::string& a) {
                        std::string e;
                        // The message decides: an empty e means success to the caller, so the
                        // return value is not looked at.
                        parse_events(a, &settings().sky.events, &e);
                        return e;
                    }});
OptionRegistrar o8({"--rec-buffers", "N", "raw recorder: buffers in memory (default 5)", [](const std::string& a) {
                        return int_option(a, 2, 64, "--rec-buffers", &settings().vault.buffers);
                    }});
OptionRegistrar o9({"--rec-buffer-frames", "N", "raw recorder: frames per buffer (default 4)", [](const std::string& a) {
                        return int_option(a, 1, 64, "--rec-buffer-frames", &settings().vault.frames_per_buffer);
                    }});
OptionRegistrar o10({"--raw-no-backdrop", nullptr, "do not show the raw live view behind the overlay",
                     [](const std::string&) -> std::string {
                         settings().backdrop = false;
                         return "";
                     }});

// -- scenario commands ---------------------------------------------------------------
scenario::CommandRegistrar c1("framevault", "start|stop|status", "starts or stops the raw recording, or logs its frame counts", [](const std::vector<std::string>& a) -> std::string {
    if (a.size() != 1) return "framevault wants start, stop or status";
    if (a[0] == "start") {
        // Asks through the movie event, and the recorder opens its file at the next frame, so a
        // status logged before then still says idle.
        events::movie_start();
        return "";
    }
    if (a[0] == "stop") {
        events::movie_stop();
        // Stop now, so a following command sees the closed file.
        st().want_record = 0;
        // Both values are zeroed so that the next frame sees no change and a later start counts as
        // one.
        st().applied_record = 0;
        recorder_stop();
        return "";
    }
    if (a[0] == "status") {
        const Vault& v = st().vault;
        kxh::log("framevault: %s, %llu frames captured, %llu written, %llu dropped", v.active() ? "recording" : "idle",
                 (unsigned long long)v.stats().captured, (unsigned long long)v.stats().written,
                 (unsigned long long)v.stats().dropped);
        return "";
    }
    return "framevault: unknown action \"" + a[0] + "\" (start, stop, status)";
}, [](const std::vector<std::string>& a) -> std::string {
    // Checks run before boot, when there may be no State yet, so they look at the words and must
    // not touch st().
    return a.size() == 1 && (a[0] == "start" || a[0] == "stop" || a[0] == "status")
               ? ""
               : "framevault wants start, stop or status";
});
scenario::CommandRegistrar c3("raw-status", "", "logs whether a live raw frame exists", [](const std::vector<std::string>& a) -> std::string {
    if (!a.empty()) return "raw-status takes no arguments";
    State& s = st();
    const uint8_t* f = live_frame();
    if (f) kxh::log("raw: live frame %dx%d, %d request(s)", s.geom.width, s.geom.height, s.requests.load());
    else kxh::log("raw: no live frame, %d request(s)", s.requests.load());
    return "";
}, [](const std::vector<std::string>& a) -> std::string {
    return a.empty() ? "" : "raw-status takes no arguments";
});
scenario::CommandRegistrar c2("raw-scene", "", "logs the synthetic storm's events", [](const std::vector<std::string>& a) -> std::string {
    if (!a.empty()) return "raw-scene takes no arguments";
    State& s = st();
    if (!s.have_source) return "raw-scene: no raw source";
    if (s.use_pgm) kxh::log("raw: %zu PGM frames from %s", s.pgm.count(), settings().pgm_dir.c_str());
    else kxh::log("raw: %s", s.sky.describe().c_str());
    return "";
}, [](const std::vector<std::string>& a) -> std::string {
    return a.empty() ? "" : "raw-scene takes no arguments";
});

}  // namespace
}  // namespace kxh::raw

namespace kxh::raw {
kx::raw::Sky::Light storm_light(uint64_t frame) {
    State* s = state_ptr();
    // The storm is there only as the active source; before boot, without a source or with PGM
    // frames the caller gets an empty light.
    if (!s || !s->have_source || s->use_pgm) return {};
    return s->sky.light_at(frame);
}

std::vector<float> storm_bolt_path(int event) {
    State* s = state_ptr();
    if (!s || !s->have_source || s->use_pgm) return {};
    return s->sky.bolt_path(event);
}

// apply_gain reads the value once per frame, so a change shows from the next frame rendered and
// does not split one.
void set_live_gain(double gain) { gain_value() = gain; }
double live_gain() { return gain_value().load(); }
}  // namespace kxh::raw

// -- plug-in side ----------------------------------------------------------------------
using namespace kxh::raw;
extern "C" {
// Counted, so several plug-ins can ask at once and frames go on until each has released. A request
// before the first boot is lost, and a new boot starts again at 0.
void raw_lv_request(void) {
    if (state_ptr()) st().requests++;
}
void raw_lv_release(void) {
    if (!state_ptr()) return;
    int v = st().requests.load();
    // Surplus releases stop at 0. If another thread changes the count in between, the failed
    // exchange reloads v and the test runs again, so two releases at a count of 1 leave 0, not -1.
    while (v > 0 && !st().requests.compare_exchange_weak(v, v - 1)) {
    }
}
int raw_update_params(void) {
    if (!state_ptr() || !st().have_source) {
        raw_info.buffer = nullptr;
        return 0;
    }
    // The conditions of frame are tested again because they may have changed since it ran: after
    // the last release, with no recording, this returns 0 at once. After a first request it still
    // returns 0 until the next frame has been rendered.
    const uint8_t* f = (lv && (st().requests > 0 || st().vault.active())) ? live_frame() : nullptr;
    publish(f);
    return f ? 1 : 0;
}
// Uses the geometry of the current boot, so frame must be a packed image of that size; before the
// first boot the answer is 0.
int raw_get_pixel_ex(void* frame, int x, int y) {
    State* s = state_ptr();
    if (!s) return 0;
    return get_pixel((const uint8_t*)frame, s->geom, x, y);
}
}
