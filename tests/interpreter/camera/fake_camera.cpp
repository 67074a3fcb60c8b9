/*
 * Stands in for the camera functions the module calls, answering from a few variables that a test
 * sets beforehand. Calls that act on the camera are noted in the fake host's own list, so they
 * keep their order among its sleeps, texts and fills, and host_log() turns that list into one
 * string. The clock is computed from the same list, so clearing it also sets the time back.
 * reset_host() must run before each test because all of this state is global.
 */
#include "fake_camera.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "framework/ops/camera.h"
#include "framework/ops/control.h"
#include "framework/ops/files.h"
#include "framework/ops/raw.h"

namespace camtest {
std::vector<int> raw_levels;
// Index into raw_levels, which must stay below its size while there are levels; call
// restart_live_view() after putting in a shorter list.
size_t raw_look = 0;
int free_kb = 0;
std::vector<std::string> dcim;
size_t found = 0;
std::map<int, uint32_t> held_from;  // button -> clock time from which it is held
namespace {
bool picture_fails = false;
std::map<kx_word, int32_t> props;

void note(const char* fmt, ...) {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    // Every noted call has the op "camera" and its finished line as text, which host_log() copies
    // out unchanged.
    fake::record({"camera", 0, 0, 0, 0, 0, line});
}
}  // namespace

std::string host_log() {
    std::string log;
    size_t text = 0;
    for (const fake::Call& c : fake::host.calls) {
        char line[640];
        if (c.op == "sleep") {
            snprintf(line, sizeof line, "msleep %d", c.a);
        } else if (c.op == "text") {
            // The drawn texts are kept in the same order as their calls.
            const fake::Text& t = fake::host.texts.at(text++);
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
void clear_log() {
    fake::host.calls.clear();
    fake::host.texts.clear();
    fake::host.fills.clear();
}
void fail_next_picture() { picture_fails = true; }
void restart_live_view() {
    raw_look = 0;
    // The missing buffer tells raw_update_params() that the next look is the first one and must
    // not move on.
    raw_info.buffer = nullptr;
}
void reset_host() {
    fake::reset();
    fake::host.menu_shown = true;
    picture_fails = false;
    raw_levels.clear();
    raw_look = 0;
    free_kb = 0;
    dcim.clear();
    held_from.clear();
    raw_info = {};
    props = {{KX_PROP_ISO, 400}, {KX_PROP_SHUTTER, 8000}, {KX_PROP_APERTURE, 56}, {KX_PROP_MVR_REC_START, 1}};
}
}  // namespace camtest

using camtest::note;

extern "C" {
// Starts at 1234 and goes on with the sleeps since the last clear_log.
kx_word get_ms_clock(void) {
    kx_word t = 1234;
    // Time passes through recorded sleeps alone: after three sleeps of 10 ms the clock reads 1264.
    for (const fake::Call& c : fake::host.calls)
        if (c.op == "sleep") t += kx_word(c.a);
    return t;
}
int take_picture(char* path, int size) {
    note("take_picture %d", size);
    if (camtest::picture_fails) {
        // Clears itself, so one request fails one picture.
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
int button_held(int button) {
    auto it = camtest::held_from.find(button);
    // An entry in held_from decides for its button; without one, half reads as held and the others
    // as free.
    if (it != camtest::held_from.end()) return get_ms_clock() >= it->second ? 1 : 0;
    return button == KX_BUTTON_HALF ? 1 : 0;
}
int prop_read(kx_word id, void* value, int size) {
    auto it = camtest::props.find(id);
    if (it == camtest::props.end()) return -1;
    // Copies at most the 4 bytes stored, or fewer for a smaller buffer; the result is 4 either
    // way.
    memcpy(value, &it->second, size_t(size < 4 ? size : 4));
    return 4;
}
int prop_request(kx_word id, const void* value, int length) {
    int32_t v;
    memcpy(&v, value, 4);
    // The request is noted before the answer, so a refused one is in the record too. props stays
    // as it was.
    note("request 0x%lx %d (%d bytes)", (unsigned long)id, (int)v, length);
    return id == 0xdead ? -1 : 0;
}
void movie_start(void) { note("movie_start"); }
void movie_stop(void) { note("movie_stop"); }

// The live view: every pixel reads the level of the current look (raw values,
// black 2048, white 15000); each raw_update_params moves to the next level, the
// last one repeating.
kx_raw_info raw_info;
void raw_lv_request(void) { note("raw_lv_request"); }
void raw_lv_release(void) { note("raw_lv_release"); }
int raw_update_params(void) {
    if (camtest::raw_levels.empty()) {
        raw_info.buffer = nullptr;
        return 0;
    }
    // The first look has no buffer yet and stays at level 0. With levels {a, b} the looks read a,
    // b, b.
    if (camtest::raw_look + 1 < camtest::raw_levels.size() && raw_info.buffer) camtest::raw_look++;
    // Any address that is not null will do, since raw_get_pixel_ex() tests the pointer but takes
    // its value from raw_levels.
    raw_info.buffer = &raw_info;
    raw_info.width = raw_info.active_x2 = 640;
    raw_info.height = raw_info.active_y2 = 360;
    raw_info.active_x1 = raw_info.active_y1 = 0;
    raw_info.black_level = 2048;
    raw_info.white_level = 15000;
    return 1;
}
int raw_get_pixel_ex(void* frame, int x, int y) {
    if (!frame || camtest::raw_levels.empty()) return 0;
    return camtest::raw_levels[camtest::raw_look];
}

int get_card_free_kb(void) { return camtest::free_kb; }
kx_word FIO_FindFirstEx(const char* folder, struct fio_dirent* e) {
    note("find %s", folder);
    camtest::found = 0;
    // An empty folder gives 1, which the module takes as nothing found; 0x10 is the handle
    // otherwise.
    return FIO_FindNextEx(0, e) == 0 ? 0x10 : 1;
}
int FIO_FindNextEx(kx_word, struct fio_dirent* e) {
    if (camtest::found >= camtest::dcim.size()) return 1;
    memset(e, 0, FIO_DIRENT_SIZE);
    const std::string& n = camtest::dcim[camtest::found++];
    // Looks at the last character, so names in dcim must not be empty. The "/" stays in the name
    // handed out.
    e->attr = n.back() == '/' ? FIO_ATTR_DIRECTORY : 0;
    snprintf(e->name, sizeof e->name, "%s", n.c_str());
    return 0;
}
void FIO_CleanupAfterFindNext_maybe(kx_word) {}
}
