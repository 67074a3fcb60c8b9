// The recording host of the camera module's tests.
#include "fake_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "framework/ops/camera.h"
#include "framework/ops/console.h"
#include "framework/ops/control.h"
#include "framework/ops/draw.h"
#include "framework/ops/tasks.h"
#include "framework/menu.h"

namespace camtest {
namespace {
// Built up as the calls happen, so the order in the string is the order of the calls.
std::string log_text;
bool picture_fails = false;
// Filled by reset_host and only read after that, so a requested value is not seen by a later
// prop_read.
std::map<kx_word, int32_t> props;

// The separator goes in only between entries, so a single call gives a bare line. Each entry is
// cut at 511 characters.
void note(const char* fmt, ...) {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (!log_text.empty()) log_text += "; ";
    log_text += line;
}
}  // namespace

// Hands out the live string, not a copy: a caller can clear it through the reference, and later
// calls go on changing what the caller holds.
std::string& host_log() { return log_text; }
void fail_next_picture() { picture_fails = true; }
void reset_host() {
    log_text.clear();
    picture_fails = false;
    props = {{KX_PROP_ISO, 400}, {KX_PROP_SHUTTER, 8000}, {KX_PROP_APERTURE, 56}, {KX_PROP_MVR_REC_START, 1}};
}
}  // namespace camtest

using camtest::note;

extern "C" {
kx_word get_ms_clock(void) { return 1234; }
void msleep(int ms) { note("msleep %d", ms); }
int take_picture(char* path, int size) {
    note("take_picture %d", size);
    // Fails once: the flag is cleared here, so the next picture succeeds again. The call has
    // already been noted.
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
// Returns -1 for an id outside the table and leaves value as it was; otherwise it copies no more
// than 4 bytes.
int prop_read(kx_word id, void* value, int size) {
    auto it = camtest::props.find(id);
    if (it == camtest::props.end()) return -1;
    memcpy(value, &it->second, size_t(size < 4 ? size : 4));
    return 4;
}
int prop_request(kx_word id, const void* value, int length) {
    int32_t v;
    // Takes 4 bytes whatever length is, so the caller must supply that many.
    memcpy(&v, value, 4);
    note("request 0x%lx %d (%d bytes)", (unsigned long)id, (int)v, length);
    return id == 0xdead ? -1 : 0;
}
void movie_start(void) { note("movie_start"); }
void movie_stop(void) { note("movie_stop"); }
void beep(void) { note("beep"); }
int gui_menu_shown(void) { return 1; }
void console_show(void) { note("console_show"); }
void console_hide(void) { note("console_hide"); }
// The text is expanded here, while the arguments are available, then noted next to its raw format.
// A string drawn through "%s" shows as [%s] [a%sb], while one used as the format would show itself
// in the first brackets.
void bmp_printf(unsigned font, int x, int y, const char* fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    note("bmp_printf 0x%x %d %d [%s] [%s]", font, x, y, fmt, text);
}
void bmp_fill(int colour, int x, int y, int w, int h) { note("bmp_fill %d %d %d %d %d", colour, x, y, w, h); }
}
