/*
 * Plays the camera's C functions for the module's tests and renders what was asked as one string.
 * Calls defined here are formatted at once by note and stored under the op "camera", while sleeps,
 * texts and fills arrive from the shared fake host as separate fields and are formatted in
 * host_log. Both kinds go into the same list, which keeps their relative order. The clock,
 * button_held and prop_read record nothing. reset_host has to run first, since the property table
 * is empty until then.
 */
#include "fake_camera.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "framework/ops/camera.h"
#include "framework/ops/control.h"

namespace camtest {
namespace {
bool picture_fails = false;
// Requests do not change these values: a read after a prop_request still gives what reset_host put
// here.
std::map<kx_word, int32_t> props;

// A line longer than 511 characters is cut. The numeric fields stay 0 because host_log prints the
// text alone for this op.
void note(const char* fmt, ...) {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    fake::record({"camera", 0, 0, 0, 0, 0, line});
}
}  // namespace

std::string host_log() {
    std::string log;
    // Moves on only at "text" calls, so the n-th drawing is paired with the n-th stored text.
    size_t text = 0;
    for (const fake::Call& c : fake::host.calls) {
        char line[640];
        if (c.op == "sleep") {
            snprintf(line, sizeof line, "msleep %d", c.a);
        } else if (c.op == "text") {
            // The drawn texts are kept in the same order as their calls.
            const fake::Text& t = fake::host.texts.at(text++);
            // Format and finished text stand side by side, which shows whether a drawn string was
            // passed as an argument or used as the format.
            snprintf(line, sizeof line, "bmp_printf 0x%x %d %d [%s] [%s]", t.font, t.x, t.y, t.format.c_str(),
                     t.text.c_str());
        } else if (c.op == "fill") {
            snprintf(line, sizeof line, "bmp_fill %d %d %d %d %d", c.a, c.b, c.c, c.d, c.e);
        } else if (c.op == "camera") {
            snprintf(line, sizeof line, "%s", c.text.c_str());
        } else {
            snprintf(line, sizeof line, "%s", c.op.c_str());  // beep, console_show, console_hide
        }
        if (!log.empty()) log += "; ";
        log += line;
    }
    return log;
}
// Calls and texts must be cleared together: host_log pairs them from index 0, so a text left
// behind would be shown for the next drawing.
void clear_log() {
    fake::host.calls.clear();
    fake::host.texts.clear();
    fake::host.fills.clear();
}
void fail_next_picture() { picture_fails = true; }
void reset_host() {
    fake::reset();
    // Set after fake::reset so that the reset cannot undo it.
    fake::host.menu_shown = true;
    picture_fails = false;
    props = {{KX_PROP_ISO, 400}, {KX_PROP_SHUTTER, 8000}, {KX_PROP_APERTURE, 56}, {KX_PROP_MVR_REC_START, 1}};
}
}  // namespace camtest

using camtest::note;

extern "C" {
kx_word get_ms_clock(void) { return 1234; }
// Logged before the failure check, so a failed picture still shows. The failure clears its own
// flag and leaves an empty path.
int take_picture(char* path, int size) {
    note("take_picture %d", size);
    if (camtest::picture_fails) {
        camtest::picture_fails = false;
        path[0] = 0;
        return 0;
    }
    snprintf(path, size_t(size), "A:/DCIM/100KXCAM/IMG_0001.JPG");
    return 1;
}
int button_inject(int button, int pressed) {
    note("inject %d %d", button, pressed);
    return 0;
}
int button_held(int button) { return button == KX_BUTTON_HALF ? 1 : 0; }
// An unknown id leaves value untouched. A known one copies at most 4 bytes, and the return is 4
// whatever size was asked.
int prop_read(kx_word id, void* value, int size) {
    auto it = camtest::props.find(id);
    if (it == camtest::props.end()) return -1;
    memcpy(value, &it->second, size_t(size < 4 ? size : 4));
    return 4;
}
// Reads 4 bytes whatever length says, so value must point to at least that many.
int prop_request(kx_word id, const void* value, int length) {
    int32_t v;
    memcpy(&v, value, 4);
    note("request 0x%lx %d (%d bytes)", (unsigned long)id, (int)v, length);
    return id == 0xdead ? -1 : 0;
}
void movie_start(void) { note("movie_start"); }
void movie_stop(void) { note("movie_stop"); }
}
