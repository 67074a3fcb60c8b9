// The plug-in side of acting as the camera's user (framework/ops/control.h):
// the shutter, buttons, property requests, movie stop and the clock.
//
// Whatever changes the host's state runs in the frame thread through
// clock::run_in_host, as a scenario command or a front end's key would, so
// handlers see a script's request in the same order on every run. A request
// the host cannot serve any more (shutdown) ends the calling task, as msleep does.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "framework/ops/camera.h"
#include "framework/ops/control.h"
#include "host/core/core.h"
#include "host/events/events.h"
#include "host/naming/naming.h"
#include "host/tasks/tasks.h"

namespace kxh::control {
namespace {
using events::Button;

const Button codes[KX_BUTTON_COUNT] = {
    Button::Menu,  // 0: no button
    Button::HalfShutter, Button::Shutter, Button::Menu,  Button::Set,    Button::Play,
    Button::Trash,       Button::Info,    Button::Up,    Button::Down,   Button::Left,
    Button::Right,       Button::Record,  Button::WheelLeft, Button::WheelRight,
};

// Held state of every button, whoever pressed it (scripts, scenarios, keys).
std::atomic<bool> held[KX_BUTTON_COUNT];

int code_of(Button b) {
    for (int i = 1; i < KX_BUTTON_COUNT; i++)
        if (codes[i] == b) return i;
    return 0;
}

bool valid(int code) { return code > 0 && code < KX_BUTTON_COUNT; }

void run(void (*fn)(void*), void* arg) {
    if (!clock::run_in_host(fn, arg)) tasks::end_current(0);
}

struct Picture {
    char* path;
    int size;
    int ok;
};
void picture_in_host(void* p) {
    auto* c = static_cast<Picture*>(p);
    log("picture taken");
    std::string path, error;
    if (!naming::take_picture(&path, &error)) {
        log("picture not saved: %s", error.c_str());
        return;
    }
    log("picture %s", path.c_str());
    if (c->path && c->size > 0 && path.size() < size_t(c->size)) {
        memcpy(c->path, path.c_str(), path.size() + 1);
        c->ok = 1;
    }
}

struct Press {
    Button b;
    bool pressed;
};
void press_in_host(void* p) {
    auto* c = static_cast<Press*>(p);
    events::button(c->b, c->pressed);
}

struct Request {
    uint32_t id;
    const void* value;
    uint32_t length;
};
void request_in_host(void* p) {
    auto* c = static_cast<Request*>(p);
    events::set_prop(c->id, c->value, c->length);
}

void movie_stop_in_host(void*) { events::movie_stop(); }

FacilityRegistrar facility({
    .name = "control",
    .order = 6,
    .boot =
        [] {
            for (auto& h : held) h = false;
            // Sees every press and release first and consumes none.
            events::add_button_handler(1000, [](Button b, bool pressed) {
                held[code_of(b)] = pressed;
                return false;
            });
            events::name_prop("PROP_SHUTTER", KX_PROP_SHUTTER);
            events::name_prop("PROP_APERTURE", KX_PROP_APERTURE);
            events::set_prop_int(KX_PROP_SHUTTER, 8000);  // 1/125 s
            events::set_prop_int(KX_PROP_APERTURE, 56);   // f/5.6
        },
});
}  // namespace
}  // namespace kxh::control

using namespace kxh;

extern "C" {
kx_word get_ms_clock(void) { return kx_word(clock::now_ms()); }

int take_picture(char* path, int size) {
    if (path && size > 0) path[0] = 0;
    control::Picture c{path, size, 0};
    control::run(control::picture_in_host, &c);
    return c.ok;
}

int button_inject(int button, int pressed) {
    if (!control::valid(button)) return -1;
    control::Press c{control::codes[button], pressed != 0};
    control::run(control::press_in_host, &c);
    return 0;
}

int button_held(int button) {
    if (!control::valid(button)) return -1;
    bool h = control::held[button] || (button == KX_BUTTON_HALF && control::held[KX_BUTTON_FULL]);
    return h ? 1 : 0;
}

int prop_read(kx_word id, void* value, int size) {
    std::vector<uint8_t> v;
    if (id > 0xFFFFFFFFu || !events::get_prop(uint32_t(id), &v)) return -1;
    if (value && size > 0) memcpy(value, v.data(), std::min(v.size(), size_t(size)));
    return int(v.size());
}

int prop_request(kx_word id, const void* value, int length) {
    if (!value || length <= 0 || length > KX_PROP_MAX_LENGTH || id > 0xFFFFFFFFu) return -1;
    control::Request c{uint32_t(id), value, uint32_t(length)};
    control::run(control::request_in_host, &c);
    return 0;
}

void movie_stop(void) { control::run(control::movie_stop_in_host, nullptr); }
}
