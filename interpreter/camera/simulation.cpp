// The camera of the desktop snakelet command: a small simulation behind the
// host operations the "camera" module uses, so scripts can be developed
// without a host. The clock and sleeping are real; buttons and properties are
// held in memory; a picture writes nothing; the live view is a grey card at the
// exposure in force; what is drawn goes to standard output.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/statvfs.h>
#include <time.h>

#include "framework/ops/camera.h"
#include "framework/ops/console.h"
#include "framework/ops/control.h"
#include "framework/ops/draw.h"
#include "framework/ops/files.h"
#include "framework/ops/raw.h"
#include "framework/ops/tasks.h"
#include "framework/menu.h"

namespace {
bool held[KX_BUTTON_COUNT];

struct Prop {
    kx_word id;
    int length;
    unsigned char value[KX_PROP_MAX_LENGTH];
};
Prop props[64] = {
    {KX_PROP_ISO, 4, {0x90, 0x01}},            // ISO 400
    {KX_PROP_SHUTTER, 4, {0x40, 0x1f}},        // 1/125 s
    {KX_PROP_APERTURE, 4, {56}},               // f/5.6
    {KX_PROP_MVR_REC_START, 4, {0}},           // not recording
};
int prop_count = 4;

Prop* find_prop(kx_word id) {
    for (int i = 0; i < prop_count; i++)
        if (props[i].id == id) return &props[i];
    return nullptr;
}

uint64_t monotonic_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000u + uint64_t(t.tv_nsec) / 1000000u;
}
const uint64_t started_ms = monotonic_ms();

void set_recording(int on) {
    int32_t v = on;
    prop_request(KX_PROP_MVR_REC_START, &v, sizeof v);
}
}  // namespace

extern "C" {

kx_word get_ms_clock(void) { return kx_word(monotonic_ms() - started_ms); }

void msleep(int ms) {
    if (ms <= 0) return;
    timespec t{ms / 1000, long(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

int take_picture(char* path, int size) {
    if (path && size > 0) path[0] = 0;
    return 0;
}

int button_inject(int button, int pressed) {
    if (button <= 0 || button >= KX_BUTTON_COUNT) return -1;
    held[button] = pressed != 0;
    return 0;
}

int button_held(int button) {
    if (button <= 0 || button >= KX_BUTTON_COUNT) return -1;
    return held[button] || (button == KX_BUTTON_HALF && held[KX_BUTTON_FULL]) ? 1 : 0;
}

int get_halfshutter_pressed(void) { return button_held(KX_BUTTON_HALF); }

int prop_read(kx_word id, void* value, int size) {
    Prop* p = find_prop(id);
    if (!p) return -1;
    if (value && size > 0) memcpy(value, p->value, size_t(size < p->length ? size : p->length));
    return p->length;
}

int prop_request(kx_word id, const void* value, int length) {
    if (!value || length <= 0 || length > KX_PROP_MAX_LENGTH) return -1;
    Prop* p = find_prop(id);
    if (!p) {
        if (prop_count == int(sizeof props / sizeof props[0])) return -1;
        p = &props[prop_count++];
        p->id = id;
    }
    memset(p->value, 0, sizeof p->value);
    memcpy(p->value, value, size_t(length));
    p->length = length;
    return 0;
}

void movie_start(void) { set_recording(1); }
void movie_stop(void) { set_recording(0); }

void beep(void) { puts("[beep]"); }
int gui_menu_shown(void) { return 0; }
void console_show(void) {}
void console_hide(void) {}

// Only the camera module draws here: "%s" and its one text.
void bmp_printf(unsigned font, int x, int y, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    if (KX_FONT_FG(font) == 1 && KX_FONT_BG(font) == 2)
        printf("[draw %d,%d] ", x, y);
    else
        printf("[draw %d,%d %u on %u] ", x, y, KX_FONT_FG(font), KX_FONT_BG(font));
    vprintf(fmt, ap);
    putchar('\n');
    va_end(ap);
}

void bmp_fill(int colour, int x, int y, int w, int h) {
    if (colour == 0 && x == 0 && y == 0 && w == KX_SCREEN_WIDTH && h == KX_SCREEN_HEIGHT)
        puts("[clear]");
    else
        printf("[rect %d,%d %dx%d %d]\n", x, y, w, h, colour);
}

// Raw live view: a flat grey card (18 % grey at the start-up exposure) seen at
// the exposure in force, one stop of ISO, shutter or aperture doubling its light.
struct kx_raw_info raw_info;
void raw_lv_request(void) {}
void raw_lv_release(void) {}
int raw_update_params(void) {
    raw_info.buffer = &raw_info;  // any frame: every pixel reads the same
    raw_info.width = raw_info.active_x2 = 640;
    raw_info.height = raw_info.active_y2 = 360;
    raw_info.pitch = 640 * 14 / 8;
    raw_info.bits_per_pixel = 14;
    raw_info.black_level = 2048;
    raw_info.white_level = 15000;
    return 1;
}
int raw_get_pixel_ex(void* frame, int x, int y) {
    if (!frame || x < 0 || y < 0 || x >= raw_info.width || y >= raw_info.height) return 0;
    int32_t iso = 400, shutter = 8000, aperture = 56;
    prop_read(KX_PROP_ISO, &iso, sizeof iso);
    prop_read(KX_PROP_SHUTTER, &shutter, sizeof shutter);
    prop_read(KX_PROP_APERTURE, &aperture, sizeof aperture);
    double light = 0.045 * (iso / 100.0) * (shutter / 8000.0) * (56.0 / aperture) * (56.0 / aperture);
    if (light > 1) light = 1;
    return raw_info.black_level + int((raw_info.white_level - raw_info.black_level) * light);
}

// The card: the current folder's file system; no pictures are ever written.
int get_card_free_kb(void) {
    struct statvfs st;
    if (statvfs(".", &st) != 0) return -1;
    unsigned long long kb = (unsigned long long)st.f_bavail * st.f_frsize / 1024;
    return kb > 2147483647ull ? 2147483647 : int(kb);
}
const char* get_dcim_dir(void) { return "A:/DCIM/100KXCAM/"; }
kx_word FIO_FindFirstEx(const char*, struct fio_dirent*) { return 1; }
int FIO_FindNextEx(kx_word, struct fio_dirent*) { return 1; }
void FIO_CleanupAfterFindNext_maybe(kx_word) {}

// Drawing: what would be drawn, as a line of standard output.
struct kx_font font_small = {14, 8};
void draw_line(int x1, int y1, int x2, int y2, int colour) {
    printf("[line %d,%d %d,%d %d]\n", x1, y1, x2, y2, colour);
}
}
