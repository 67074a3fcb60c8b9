// Sample plug-in: shows every kind of record a module can declare, and restarts
// movie recording whenever it stops.
#include "framework/host.h"

#define DEMOPLUG_FONT KX_FONT(1, 2, KX_FONT_MED)  // 0x20201

extern "C" {
uint32_t test_parameter = 32;  // declared for the host; never read here
}

static int demoplug_prev_mode = 0;
// Set by the property handler, consumed by the shooting task: recording is never
// started from the property context.
static volatile int restart_movie = 0;
static int demoplug_seconds = 0;

extern "C" int testplug_init(void) {
    puts("testplug: Initialized");
    return 0;
}

extern "C" int testplug_deinit(void) { return 0; }

extern "C" kx_word second_timer(kx_word) {
    bmp_printf(DEMOPLUG_FONT, 30, 20, "seconds: %d", demoplug_seconds);
    demoplug_seconds++;
    return 0;
}

extern "C" kx_word shoot_task_cbr(kx_word) {
    if (restart_movie) {
        restart_movie = 0;
        movie_start();
    }
    return 0;
}

KX_PROP_HANDLER(demoplug, 0x80030033, "PROP_MVR_REC_START") {
    int mode = (int)*(const int32_t*)value;
    bmp_printf(DEMOPLUG_FONT, 30, 60, "REC Mode: %d", mode);
    if (mode == 0 && demoplug_prev_mode != 0) {
        bmp_printf(DEMOPLUG_FONT, 30, 80, "Queueing restart");
        restart_movie = 1;
    }
    demoplug_prev_mode = mode;
}

KX_PROP_HANDLER(demoplug, 0x80000007, "PROP_ISO") {
    bmp_printf(DEMOPLUG_FONT, 30, 60, "ISO: %d", (int)*(const int32_t*)value);
}

KX_MODULE_INFO(demoplug, testplug_init, testplug_deinit);

KX_MODULE_STRINGS_START(demoplug)
    KX_MODULE_STRING("Author", "The kx developers")
    KX_MODULE_STRING("License", "GPL")
KX_MODULE_STRINGS_END();

KX_MODULE_PARAMS_START(demoplug)
    KX_MODULE_PARAM(test_parameter, "uint32_t", "Some test parameter")
KX_MODULE_PARAMS_END();

KX_MODULE_CBRS_START(demoplug)
    KX_MODULE_CBR(CBR_SHOOT_TASK, shoot_task_cbr)
    KX_MODULE_CBR(CBR_SECONDS_CLOCK, second_timer)
KX_MODULE_CBRS_END();

KX_MODULE_PROPHANDLERS_START(demoplug)
    KX_MODULE_PROPHANDLER(demoplug, 0x80000007)
    KX_MODULE_PROPHANDLER(demoplug, 0x80030033)
KX_MODULE_PROPHANDLERS_END();
