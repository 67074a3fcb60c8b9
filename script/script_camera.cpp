// The camera's functions for C scripts (kx.h), over the host operations the
// Python camera module uses (framework/ops/control.h): the same names for the
// buttons and the same checks for the exposure settings (framework/exposure.h).
// A C function cannot raise: what Python refuses with an error answers 0 or -1.
#include "framework/button_names.h"
#include "framework/exposure.h"
#include "framework/ops/camera.h"
#include "framework/ops/control.h"
#include "script/script_library.h"

namespace {

int read_int(kx_word id) {
    int32_t v = 0;
    return prop_read(id, &v, sizeof v) < 0 ? 0 : v;
}

// The camera's step nearest to value, set and answered; 0 when value is outside
// the camera's range or the host refuses the change.
int set_exposure(int kind, kx_word id, int value) {
    int32_t step = kx_exposure_snap(kind, value);
    if (!step || prop_request(id, &step, sizeof step) != 0) return 0;
    return step;
}

int cam_get_iso(void) { return read_int(KX_PROP_ISO); }
int cam_get_shutter(void) { return read_int(KX_PROP_SHUTTER); }
int cam_get_aperture(void) { return read_int(KX_PROP_APERTURE); }
int cam_set_iso(int iso) { return set_exposure(KX_EXPOSURE_ISO, KX_PROP_ISO, iso); }
int cam_set_shutter(int us) { return set_exposure(KX_EXPOSURE_SHUTTER, KX_PROP_SHUTTER, us); }
int cam_set_aperture(int f10) { return set_exposure(KX_EXPOSURE_APERTURE, KX_PROP_APERTURE, f10); }

// 0, or -1 for a name no button has
int cam_press_button(const char* name) {
    int b = kx_button_code(name);
    return b ? button_inject(b, 1) : -1;
}
int cam_release_button(const char* name) {
    int b = kx_button_code(name);
    return b ? button_inject(b, 0) : -1;
}
int cam_click_button(const char* name) {
    int b = kx_button_code(name);
    if (!b) return -1;
    button_inject(b, 1);
    return button_inject(b, 0);
}
// 1 while held, 0 when not, -1 for an unknown name
int cam_button_pressed(const char* name) {
    int b = kx_button_code(name);
    return b ? button_held(b) : -1;
}

void cam_movie_start(void) { movie_start(); }
void cam_movie_stop(void) { movie_stop(); }
int cam_movie_recording(void) { return read_int(KX_PROP_MVR_REC_START) != 0; }

int cam_take_picture(char* path, int size) { return take_picture(path, size); }
unsigned cam_get_ms_clock(void) { return (unsigned)get_ms_clock(); }

const script_carried camera[] = {
    {"take_picture", (kx_word)&cam_take_picture},
    {"get_iso", (kx_word)&cam_get_iso},
    {"set_iso", (kx_word)&cam_set_iso},
    {"get_shutter", (kx_word)&cam_get_shutter},
    {"set_shutter", (kx_word)&cam_set_shutter},
    {"get_aperture", (kx_word)&cam_get_aperture},
    {"set_aperture", (kx_word)&cam_set_aperture},
    {"press_button", (kx_word)&cam_press_button},
    {"release_button", (kx_word)&cam_release_button},
    {"click_button", (kx_word)&cam_click_button},
    {"button_pressed", (kx_word)&cam_button_pressed},
    {"movie_start", (kx_word)&cam_movie_start},
    {"movie_stop", (kx_word)&cam_movie_stop},
    {"movie_recording", (kx_word)&cam_movie_recording},
    {"get_ms_clock", (kx_word)&cam_get_ms_clock},
};

}  // namespace

const script_carried* script_camera(int* count) {
    *count = (int)(sizeof camera / sizeof camera[0]);
    return camera;
}
