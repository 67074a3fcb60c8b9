// The native module "camera": what a script needs to drive the camera (sleep,
// clock, shutter, buttons, properties, movie recording, drawing on the screen)
// and to see and wait (live view brightness, histogram and motion, buttons,
// the card's free space and pictures).
//
// Every function is a thin native over a host operation (framework/), so the
// same module runs in the plug-in on the camera, in kxhost and over the desktop
// command's simulation. Arguments are checked as the builtins check theirs.
#include "interpreter/camera/camera.h"

#include "framework/button_names.h"
#include "framework/exposure.h"
#include "framework/ops/camera.h"
#include "framework/ops/console.h"
#include "framework/ops/control.h"
#include "framework/ops/draw.h"
#include "framework/ops/files.h"
#include "framework/ops/libc.h"
#include "framework/menu.h"
#include "framework/ops/raw.h"
#include "framework/ops/tasks.h"

// The next argument as a 32-bit int (a number, truncated toward zero).
static int32_t sn_camera_int(sn_vm* tp) { return sn_trunc(sn_arg_number(tp)); }

// The next argument as a button code; an unknown name raises.
static int sn_camera_button(sn_vm* tp) {
    char name[256];
    sn_obj v = sn_arg_kind(tp, SN_STRING);
    sn_cstr(tp, v, name);
    // A zero byte would end the name early: 'half' + chr(0) + 'x' is no button.
    if (strlen(name) == (size_t)v.string.len)
        if (int code = kx_button_code(name)) return code;
    _sn_raise(tp, sn_printf(tp, "(sn_camera_button) ValueError: %s", name));
    return 0;
}

// Waits that a stop may cut short: in slices of at most this many milliseconds.
#define SN_CAMERA_SLICE_MS 100

// Sleeps ms in slices, raising KeyboardInterrupt once a stop is asked for. The
// slices count down to one deadline of the clock, so a late wake-up does not
// make the whole sleep longer.
static void sn_camera_wait(sn_vm* tp, int32_t ms) {
    sn_interrupted(tp);
    if (ms <= 0) {
        msleep(0);
        return;
    }
    const kx_word deadline = get_ms_clock() + (kx_word)ms;
    for (;;) {
        int32_t left = (int32_t)(deadline - get_ms_clock());
        if (left <= 0) break;
        msleep(left < SN_CAMERA_SLICE_MS ? left : SN_CAMERA_SLICE_MS);
        sn_interrupted(tp);
    }
}

static sn_obj sn_camera_sleep(sn_vm* tp) {
    sn_camera_wait(tp, sn_camera_int(tp));
    return sn_None;
}

static sn_obj sn_camera_ticks(sn_vm*) { return sn_number((double)get_ms_clock()); }

// The exposure time in force, in microseconds (the start-up 1/125 s when the
// host has none).
static int32_t sn_camera_exposure_us(void) {
    int32_t v = 8000;
    prop_read(KX_PROP_SHUTTER, &v, sizeof v);
    return kx_exposure_in_force(KX_EXPOSURE_SHUTTER, v)->value;
}

// A picture takes its exposure time: shoot returns once it has passed.
static sn_obj sn_camera_shoot(sn_vm* tp) {
    char path[256];
    int ok = take_picture(path, sizeof path);
    int32_t ms = kx_exposure_ms(sn_camera_exposure_us());
    if (ms > 0) sn_camera_wait(tp, ms);
    if (!ok) return sn_None;
    return sn_string_copy(tp, path, (int32_t)strlen(path));
}

static sn_obj sn_camera_press(sn_vm* tp) {
    button_inject(sn_camera_button(tp), 1);
    return sn_None;
}

static sn_obj sn_camera_release(sn_vm* tp) {
    button_inject(sn_camera_button(tp), 0);
    return sn_None;
}

static sn_obj sn_camera_click(sn_vm* tp) {
    int b = sn_camera_button(tp);
    button_inject(b, 1);
    button_inject(b, 0);
    return sn_None;
}

static sn_obj sn_camera_pressed(sn_vm* tp) { return sn_number(button_held(sn_camera_button(tp)) == 1 ? 1 : 0); }

// A property's value as a number (its first four bytes as a signed int), None
// when the host has no such property.
static sn_obj sn_camera_read(kx_word id) {
    int32_t v = 0;
    if (prop_read(id, &v, sizeof v) < 0) return sn_None;
    return sn_number(v);
}

static void sn_camera_request(sn_vm* tp, kx_word id, int32_t v) {
    if (prop_request(id, &v, sizeof v) != 0) sn_raise(tp, "(sn_camera_set_prop) ValueError: refused");
}

// Property ids are unsigned 32-bit words (0x80000007).
static kx_word sn_camera_prop_id(sn_vm* tp) {
    double id = sn_arg_number(tp);
    if (!(id >= 0 && id <= 4294967295.0)) sn_raise(tp, "(sn_camera_prop) ValueError: not a property id");
    return (kx_word)(uint32_t)id;
}

static sn_obj sn_camera_prop(sn_vm* tp) { return sn_camera_read(sn_camera_prop_id(tp)); }

static sn_obj sn_camera_set_prop(sn_vm* tp) {
    kx_word id = sn_camera_prop_id(tp);
    sn_camera_request(tp, id, sn_camera_int(tp));
    return sn_None;
}

static sn_obj sn_camera_iso(sn_vm*) { return sn_camera_read(KX_PROP_ISO); }
static sn_obj sn_camera_shutter(sn_vm*) { return sn_camera_read(KX_PROP_SHUTTER); }
static sn_obj sn_camera_aperture(sn_vm*) { return sn_camera_read(KX_PROP_APERTURE); }

// The camera takes only its own steps (framework/exposure.h): a value inside its
// range is set at the nearest one, any other is refused before the host sees it.
static sn_obj sn_camera_set_exposure(sn_vm* tp, int kind, kx_word id, const char* what) {
    double v = sn_arg_number(tp);
    int32_t lo = kx_exposure_min(kind), hi = kx_exposure_max(kind);
    int32_t step = v >= lo && v <= hi ? kx_exposure_snap(kind, sn_trunc(v)) : 0;
    if (!step) {
        sn_obj msg = sn_add(tp, sn_printf(tp, "(sn_camera_%s) ValueError: ", what), sn_str(tp, sn_number(v)));
        _sn_raise(tp, sn_add(tp, msg, sn_printf(tp, " is outside the camera's range %d to %d", (int)lo, (int)hi)));
    }
    sn_camera_request(tp, id, step);
    return sn_number(step);
}
static sn_obj sn_camera_set_iso(sn_vm* tp) { return sn_camera_set_exposure(tp, KX_EXPOSURE_ISO, KX_PROP_ISO, "set_iso"); }
static sn_obj sn_camera_set_shutter(sn_vm* tp) {
    return sn_camera_set_exposure(tp, KX_EXPOSURE_SHUTTER, KX_PROP_SHUTTER, "set_shutter");
}
static sn_obj sn_camera_set_aperture(sn_vm* tp) {
    return sn_camera_set_exposure(tp, KX_EXPOSURE_APERTURE, KX_PROP_APERTURE, "set_aperture");
}

static sn_obj sn_camera_recording(sn_vm*) {
    int32_t v = 0;
    return sn_number(prop_read(KX_PROP_MVR_REC_START, &v, sizeof v) > 0 && v != 0 ? 1 : 0);
}

static sn_obj sn_camera_record(sn_vm* tp) {
    if (sn_bool(tp, sn_arg(tp)))
        movie_start();
    else
        movie_stop();
    return sn_None;
}

// A palette colour argument (0 to 255), dflt when absent.
static int32_t sn_camera_colour(sn_vm* tp, int32_t dflt, const char* fn) {
    if (sn_arg_count(tp) == 0) return dflt;
    int32_t c = sn_camera_int(tp);
    if (c < 0 || c > 255) _sn_raise(tp, sn_printf(tp, "(sn_camera_%s) ValueError: colour %d (0 to 255)", fn, (int)c));
    return c;
}

// draw(x, y, text[, fg[, bg]]): str(text) in the small font, fg on bg (palette
// colours, 1 white on 2 black by default), one line from (x, y). The line ends at
// a line feed; characters past the right edge are left out, and the number drawn
// is returned. A position off the screen, or a line lower than the bottom edge
// lets it be, raises. Text goes to the host as an argument of "%s", never as a format.
static sn_obj sn_camera_draw(sn_vm* tp) {
    int32_t x = sn_camera_int(tp), y = sn_camera_int(tp);
    char text[256];
    sn_cstr(tp, sn_str(tp, sn_arg(tp)), text);
    int32_t fg = sn_camera_colour(tp, 1, "draw"), bg = sn_camera_colour(tp, 2, "draw");
    if (x < 0 || y < 0 || x >= KX_SCREEN_WIDTH || y >= KX_SCREEN_HEIGHT)
        _sn_raise(tp, sn_printf(tp, "(sn_camera_draw) ValueError: (%d, %d) is off the screen", (int)x, (int)y));
    const int32_t cw = (int32_t)font_small.width, ch = (int32_t)font_small.height;
    if (y > KX_SCREEN_HEIGHT - ch)
        _sn_raise(tp, sn_printf(tp, "(sn_camera_draw) ValueError: a line at y %d does not fit the screen (%d high)",
                                (int)y, (int)ch));
    int32_t fit = cw > 0 ? (KX_SCREEN_WIDTH - x) / cw : 0;
    int32_t n = 0;
    while (n < fit && text[n] && text[n] != '\n') n++;
    text[n] = 0;
    if (n > 0) bmp_printf(KX_FONT(fg, bg, KX_FONT_SMALL), x, y, "%s", text);
    return sn_number(n);
}

// rect(x, y, w, h[, colour]): a filled rectangle (colour 1, white, by default),
// clipped to the screen.
static sn_obj sn_camera_rect(sn_vm* tp) {
    int32_t x = sn_camera_int(tp), y = sn_camera_int(tp), w = sn_camera_int(tp), h = sn_camera_int(tp);
    int32_t c = sn_camera_colour(tp, 1, "rect");
    if (w < 0 || h < 0)
        _sn_raise(tp, sn_printf(tp, "(sn_camera_rect) ValueError: size %d x %d", (int)w, (int)h));
    // clipped with 64-bit ends, so no sum overflows
    int64_t x1 = x < 0 ? 0 : x, y1 = y < 0 ? 0 : y;
    int64_t x2 = (int64_t)x + w, y2 = (int64_t)y + h;
    if (x2 > KX_SCREEN_WIDTH) x2 = KX_SCREEN_WIDTH;
    if (y2 > KX_SCREEN_HEIGHT) y2 = KX_SCREEN_HEIGHT;
    if (x2 > x1 && y2 > y1) bmp_fill(c, (int)x1, (int)y1, (int)(x2 - x1), (int)(y2 - y1));
    return sn_None;
}

// line(x1, y1, x2, y2[, colour]): a line (colour 1 by default), clipped to the
// screen by the host.
static sn_obj sn_camera_line(sn_vm* tp) {
    int32_t x1 = sn_camera_int(tp), y1 = sn_camera_int(tp), x2 = sn_camera_int(tp), y2 = sn_camera_int(tp);
    int32_t c = sn_camera_colour(tp, 1, "line");
    draw_line(x1, y1, x2, y2, c);
    return sn_None;
}

static sn_obj sn_camera_clear(sn_vm*) {
    bmp_fill(0, 0, 0, KX_SCREEN_WIDTH, KX_SCREEN_HEIGHT);
    return sn_None;
}

static sn_obj sn_camera_console(sn_vm* tp) {
    if (sn_bool(tp, sn_arg(tp)))
        console_show();
    else
        console_hide();
    return sn_None;
}

static sn_obj sn_camera_beep(sn_vm*) {
    beep();
    return sn_None;
}

static sn_obj sn_camera_menu_shown(sn_vm*) { return sn_number(gui_menu_shown() ? 1 : 0); }

// ---------------------------------------------------------------------------
// Seeing: the live view's brightness, from the raw live view (framework/ops/raw.h).
// A sample is a 2x2 Bayer block (R, G, G, B), its mean between the black and the
// white level taken through the display's 2.2 gamma onto 0..255, as the screen
// shows it. Overlay positions map onto the raw image area.

// 255 * (i / 64) ^ (1 / 2.2): the display curve, interpolated between entries.
static const uint8_t sn_camera_gamma[65] = {
    0,   39,  53,  63,  72,  80,  87,  93,  99,  105, 110, 115, 119, 124, 128, 132, 136,
    140, 143, 147, 150, 154, 157, 160, 163, 166, 169, 172, 175, 178, 181, 183, 186, 189,
    191, 194, 196, 199, 201, 204, 206, 208, 211, 213, 215, 217, 219, 222, 224, 226, 228,
    230, 232, 234, 236, 238, 240, 242, 244, 246, 248, 249, 251, 253, 255,
};

// Samples across an area, each way: enough for a mean, few enough for the camera.
#define SN_CAMERA_SAMPLES 24
// How long a call waits for the first raw frame.
#define SN_CAMERA_FRAME_WAIT_MS 2000
// Between two looks at the live view while waiting for motion.
#define SN_CAMERA_POLL_MS 20

struct sn_camera_area {
    int32_t x, y, w, h;  // overlay pixels
};

// The optional area arguments (x, y, w, h), the whole screen when absent. An area
// not inside the screen raises.
static sn_camera_area sn_camera_area_args(sn_vm* tp, const char* fn) {
    sn_camera_area a = {0, 0, KX_SCREEN_WIDTH, KX_SCREEN_HEIGHT};
    if (sn_arg_count(tp) > 0) {
        a.x = sn_camera_int(tp);
        a.y = sn_camera_int(tp);
        a.w = sn_camera_int(tp);
        a.h = sn_camera_int(tp);
    }
    if (a.x < 0 || a.y < 0 || a.w <= 0 || a.h <= 0 || a.w > KX_SCREEN_WIDTH - a.x || a.h > KX_SCREEN_HEIGHT - a.y)
        _sn_raise(tp, sn_printf(tp, "(sn_camera_%s) ValueError: (%d, %d, %d, %d) is not an area of the screen", fn,
                                (int)a.x, (int)a.y, (int)a.w, (int)a.h));
    return a;
}

// Asks for raw frames and waits for one; raises when the camera gives none.
static void sn_camera_raw_begin(sn_vm* tp, const char* fn) {
    raw_lv_request();
    for (int waited = 0; !raw_update_params() || !raw_info.buffer; waited += SN_CAMERA_POLL_MS) {
        if (waited >= SN_CAMERA_FRAME_WAIT_MS) {
            raw_lv_release();
            _sn_raise(tp, sn_printf(tp, "(sn_camera_%s) RuntimeError: no live view", fn));
        }
        msleep(SN_CAMERA_POLL_MS);
    }
}

// One sample's brightness, 0..255, at overlay position (x, y).
static int sn_camera_sample(int32_t x, int32_t y) {
    const kx_raw_info& r = raw_info;
    int32_t aw = r.active_x2 - r.active_x1, ah = r.active_y2 - r.active_y1;
    int32_t rx = r.active_x1 + (int32_t)((int64_t)x * aw / KX_SCREEN_WIDTH);
    int32_t ry = r.active_y1 + (int32_t)((int64_t)y * ah / KX_SCREEN_HEIGHT);
    rx &= ~1;  // a whole Bayer block
    ry &= ~1;
    int32_t sum = raw_get_pixel_ex(r.buffer, rx, ry) + raw_get_pixel_ex(r.buffer, rx + 1, ry) +
                  raw_get_pixel_ex(r.buffer, rx, ry + 1) + raw_get_pixel_ex(r.buffer, rx + 1, ry + 1);
    int32_t range = r.white_level - r.black_level;
    if (range <= 0) return 0;
    int32_t v = sum / 4 - r.black_level;
    if (v <= 0) return 0;
    if (v >= range) return 255;
    // the curve at v / range, in 64ths with a remainder
    int32_t at = (int32_t)((int64_t)v * 64 * 256 / range);
    int32_t i = at >> 8, f = at & 255;
    return sn_camera_gamma[i] + ((sn_camera_gamma[i + 1] - sn_camera_gamma[i]) * f >> 8);
}

// Walks a grid of samples over the area: fn(value, ctx) for each.
static int32_t sn_camera_scan(const sn_camera_area& a, int n, void (*fn)(int v, void* ctx), void* ctx) {
    int32_t count = 0;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            // sample centres spread evenly over the area
            int32_t x = a.x + (int32_t)(((int64_t)(2 * i + 1) * a.w) / (2 * n));
            int32_t y = a.y + (int32_t)(((int64_t)(2 * j + 1) * a.h) / (2 * n));
            fn(sn_camera_sample(x, y), ctx);
            count++;
        }
    return count;
}

static void sn_camera_add(int v, void* ctx) { *(int32_t*)ctx += v; }

static int32_t sn_camera_mean(const sn_camera_area& a, int n) {
    int32_t sum = 0;
    int32_t count = sn_camera_scan(a, n, sn_camera_add, &sum);
    return count ? (sum + count / 2) / count : 0;
}

static sn_obj sn_camera_brightness(sn_vm* tp) {
    sn_camera_area a = sn_camera_area_args(tp, "brightness");
    sn_camera_raw_begin(tp, "brightness");
    int32_t m = sn_camera_mean(a, SN_CAMERA_SAMPLES);
    raw_lv_release();
    return sn_number(m);
}

#define SN_CAMERA_BINS_MAX 256

struct sn_camera_bins {
    int32_t n;
    int32_t counts[SN_CAMERA_BINS_MAX];
};

static void sn_camera_bin(int v, void* ctx) {
    sn_camera_bins* b = (sn_camera_bins*)ctx;
    b->counts[v * b->n / 256]++;
}

static sn_obj sn_camera_histogram(sn_vm* tp) {
    int32_t bins = sn_camera_int(tp);
    if (bins < 1 || bins > SN_CAMERA_BINS_MAX)
        _sn_raise(tp, sn_printf(tp, "(sn_camera_histogram) ValueError: %d bins (1 to %d)", (int)bins,
                                SN_CAMERA_BINS_MAX));
    sn_camera_area a = sn_camera_area_args(tp, "histogram");
    sn_camera_raw_begin(tp, "histogram");
    static sn_camera_bins b;  // one interpreter runs at a time in a module
    memset(&b, 0, sizeof b);
    b.n = bins;
    int32_t count = sn_camera_scan(a, SN_CAMERA_SAMPLES, sn_camera_bin, &b);
    raw_lv_release();
    sn_obj l = sn_list(tp);
    for (int32_t i = 0; i < bins; i++) _sn_list_append(tp, l.list.val, sn_number((double)b.counts[i] / count));
    return l;
}

#define SN_CAMERA_CELLS_MAX 16
// Samples across a cell of the motion grid, each way.
#define SN_CAMERA_CELL_SAMPLES 4

// One look at the grid: every cell's mean brightness.
static void sn_camera_cells(int cells, int32_t* means) {
    for (int j = 0; j < cells; j++)
        for (int i = 0; i < cells; i++) {
            sn_camera_area c = {i * KX_SCREEN_WIDTH / cells, j * KX_SCREEN_HEIGHT / cells, 0, 0};
            c.w = (i + 1) * KX_SCREEN_WIDTH / cells - c.x;
            c.h = (j + 1) * KX_SCREEN_HEIGHT / cells - c.y;
            means[j * cells + i] = sn_camera_mean(c, SN_CAMERA_CELL_SAMPLES);
        }
}

// motion(cells, threshold, timeout_ms[, count]): waits until at least count
// (default 1) cells of a cells x cells grid over the live view change their mean
// brightness by more than threshold from one look to the next (one look every
// SN_CAMERA_POLL_MS); the changed cells' numbers (row * cells + column), or None
// once timeout_ms has passed.
static sn_obj sn_camera_motion(sn_vm* tp) {
    int32_t cells = sn_camera_int(tp), threshold = sn_camera_int(tp), timeout = sn_camera_int(tp);
    int32_t need = sn_arg_count(tp) > 0 ? sn_camera_int(tp) : 1;
    if (cells < 1 || cells > SN_CAMERA_CELLS_MAX)
        _sn_raise(tp, sn_printf(tp, "(sn_camera_motion) ValueError: a grid of %d cells a side (1 to %d)",
                                (int)cells, SN_CAMERA_CELLS_MAX));
    if (threshold < 0 || threshold > 255)
        _sn_raise(tp, sn_printf(tp, "(sn_camera_motion) ValueError: threshold %d (0 to 255)", (int)threshold));
    if (need < 1 || need > cells * cells)
        _sn_raise(tp, sn_printf(tp, "(sn_camera_motion) ValueError: %d cells of %d", (int)need, (int)(cells * cells)));
    static int32_t before[SN_CAMERA_CELLS_MAX * SN_CAMERA_CELLS_MAX], now[SN_CAMERA_CELLS_MAX * SN_CAMERA_CELLS_MAX];
    sn_camera_raw_begin(tp, "motion");
    const kx_word start = get_ms_clock();
    sn_camera_cells(cells, before);
    for (;;) {
        if ((int32_t)(get_ms_clock() - start) >= timeout) break;
        // a stop while waiting: the raw frames are given back before it is raised
        if (sn_interrupt) {
            raw_lv_release();
            sn_interrupted(tp);
        }
        msleep(SN_CAMERA_POLL_MS);
        raw_update_params();
        sn_camera_cells(cells, now);
        int32_t changed = 0;
        for (int32_t k = 0; k < cells * cells; k++) {
            int32_t d = now[k] - before[k];
            if (d > threshold || -d > threshold) changed++;
        }
        if (changed >= need) {
            sn_obj l = sn_list(tp);
            for (int32_t k = 0; k < cells * cells; k++) {
                int32_t d = now[k] - before[k];
                if (d > threshold || -d > threshold) _sn_list_append(tp, l.list.val, sn_number(k));
            }
            raw_lv_release();
            return l;
        }
        memcpy(before, now, sizeof before);
    }
    raw_lv_release();
    return sn_None;
}

// ---------------------------------------------------------------------------
// Waiting for the user, and the card.

// Between two looks at the buttons.
#define SN_CAMERA_BUTTON_POLL_MS 10

// wait_button([timeout_ms]): the name of the next button pressed (one that was
// up at a look and down at the next), None once timeout_ms has passed; no
// timeout, or a negative one, waits until a button is pressed.
static sn_obj sn_camera_wait_button(sn_vm* tp) {
    int32_t timeout = sn_arg_count(tp) > 0 ? sn_camera_int(tp) : -1;
    const unsigned n = sizeof kx_button_names / sizeof kx_button_names[0];
    bool was[sizeof kx_button_names / sizeof kx_button_names[0]];
    for (unsigned i = 0; i < n; i++) was[i] = button_held(kx_button_names[i].code) == 1;
    const kx_word start = get_ms_clock();
    for (;;) {
        for (unsigned i = 0; i < n; i++) {
            bool held = button_held(kx_button_names[i].code) == 1;
            if (held && !was[i]) return sn_string(kx_button_names[i].name);
            was[i] = held;
        }
        if (timeout >= 0 && (int32_t)(get_ms_clock() - start) >= timeout) return sn_None;
        sn_camera_wait(tp, SN_CAMERA_BUTTON_POLL_MS);
    }
}

static sn_obj sn_camera_free_space(sn_vm* tp) {
    int32_t kb = get_card_free_kb();
    if (kb < 0) sn_raise(tp, "(sn_camera_free_space) IOError: the card's free space is not known");
    return sn_number(kb);
}

// The pictures in the current image folder: its .JPG files.
static sn_obj sn_camera_picture_count(sn_vm*) {
    union {
        struct fio_dirent e;
        char raw[FIO_DIRENT_SIZE];
    } d;
    memset(&d, 0, sizeof d);
    int32_t count = 0;
    kx_word h = FIO_FindFirstEx(get_dcim_dir(), &d.e);
    if (h & 1) return sn_number(0);  // no folder: no pictures
    do {
        if (d.e.attr & FIO_ATTR_DIRECTORY) continue;
        const char* name = d.raw + FIO_DIRENT_NAME_OFFSET;
        int len = (int)strlen(name);
        if (len > 4 && name[len - 4] == '.' && (name[len - 3] | 0x20) == 'j' && (name[len - 2] | 0x20) == 'p' &&
            (name[len - 1] | 0x20) == 'g')
            count++;
    } while (FIO_FindNextEx(h, &d.e) == 0);
    FIO_CleanupAfterFindNext_maybe(h);
    return sn_number(count);
}

static const struct {
    const char* name;
    sn_native fnc;
} sn_camera_table[] = {
    {"sleep", sn_camera_sleep},
    {"ticks", sn_camera_ticks},
    {"shoot", sn_camera_shoot},
    {"press", sn_camera_press},
    {"release", sn_camera_release},
    {"click", sn_camera_click},
    {"pressed", sn_camera_pressed},
    {"prop", sn_camera_prop},
    {"set_prop", sn_camera_set_prop},
    {"iso", sn_camera_iso},
    {"set_iso", sn_camera_set_iso},
    {"shutter", sn_camera_shutter},
    {"set_shutter", sn_camera_set_shutter},
    {"aperture", sn_camera_aperture},
    {"set_aperture", sn_camera_set_aperture},
    {"recording", sn_camera_recording},
    {"record", sn_camera_record},
    {"draw", sn_camera_draw},
    {"rect", sn_camera_rect},
    {"line", sn_camera_line},
    {"brightness", sn_camera_brightness},
    {"histogram", sn_camera_histogram},
    {"motion", sn_camera_motion},
    {"wait_button", sn_camera_wait_button},
    {"free_space", sn_camera_free_space},
    {"picture_count", sn_camera_picture_count},
    {"clear", sn_camera_clear},
    {"console", sn_camera_console},
    {"beep", sn_camera_beep},
    {"menu_shown", sn_camera_menu_shown},
};

extern "C" void sn_camera_install(sn_vm* tp) {
    sn_obj m = sn_dict(tp);
    sn_set(tp, m, sn_string("__name__"), sn_string("camera"));
    sn_set(tp, m, sn_string("__dict__"), m);
    for (unsigned i = 0; i < sizeof sn_camera_table / sizeof sn_camera_table[0]; i++)
        sn_set(tp, m, sn_string(sn_camera_table[i].name), sn_fnc(tp, sn_camera_table[i].fnc));
    sn_set(tp, m, sn_string("ISO"), sn_number(KX_PROP_ISO));
    sn_set(tp, m, sn_string("SHUTTER"), sn_number(KX_PROP_SHUTTER));
    sn_set(tp, m, sn_string("APERTURE"), sn_number(KX_PROP_APERTURE));
    sn_set(tp, m, sn_string("REC"), sn_number(KX_PROP_MVR_REC_START));
    sn_set(tp, tp->modules, sn_string("camera"), m);
}
