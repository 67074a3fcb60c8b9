// The camera of the desktop snakelet command: a small simulation behind the
// host operations the "camera" module uses, so scripts can be developed
// without a host. The clock and sleeping are real; buttons and properties are
// held in memory; a picture writes nothing; text drawn goes to standard output.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "framework/ops/camera.h"
#include "framework/ops/console.h"
#include "framework/ops/control.h"
#include "framework/ops/draw.h"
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
void bmp_printf(unsigned, int x, int y, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    printf("[draw %d,%d] ", x, y);
    vprintf(fmt, ap);
    putchar('\n');
    va_end(ap);
}

void bmp_fill(int, int, int, int, int) { puts("[clear]"); }
}
