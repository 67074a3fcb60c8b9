// The native module "camera": what a script needs to drive the camera (sleep,
// clock, shutter, buttons, properties, movie recording, text on the screen).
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
#include "framework/ops/libc.h"
#include "framework/menu.h"
#include "framework/ops/tasks.h"

#define SN_CAMERA_FONT 0x10201  // small font, white on black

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

static sn_obj sn_camera_sleep(sn_vm* tp) {
    int32_t ms = sn_camera_int(tp);
    msleep(ms > 0 ? ms : 0);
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
    if (ms > 0) msleep(ms);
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

// Text goes to the host as an argument of "%s", never as a format.
static sn_obj sn_camera_draw(sn_vm* tp) {
    int32_t x = sn_camera_int(tp), y = sn_camera_int(tp);
    char text[256];
    sn_cstr(tp, sn_str(tp, sn_arg(tp)), text);
    if (x < 0 || y < 0 || x >= KX_SCREEN_WIDTH || y >= KX_SCREEN_HEIGHT)
        _sn_raise(tp, sn_printf(tp, "(sn_camera_draw) ValueError: (%d, %d) is off the screen", (int)x, (int)y));
    bmp_printf(SN_CAMERA_FONT, x, y, "%s", text);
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
