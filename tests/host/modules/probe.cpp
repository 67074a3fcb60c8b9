// Test module with every record kind: each callback and handler says on the
// console that it ran; two tasks show exit() ending only its own task.
#include "framework/host.h"

extern "C" {
uint32_t probe_param = 5;
}

static int vsyncs, seconds, shoots;

static void probe_task(void*) {
    printf("probe: task %d started\n", (int)(get_current_task() & 0xFF));
    msleep(300);
    puts("probe: task woke");
    exit(3);
    puts("probe: after exit");
}

static void probe_second_task(void*) {
    msleep(600);
    puts("probe: second task alive");
}

KX_CONFIG_INT(probe, level, 7);
KX_CONFIG_INT(probe, mode, -3);

extern "C" int probe_init(void) {
    printf("probe: init level=%d mode=%d\n", probe_level, probe_mode);
    task_create("probe_task", 30, 4096, probe_task, 0);
    task_create("probe_second", 30, 4096, probe_second_task, 0);
    return 0;
}

extern "C" int probe_deinit(void) {
    puts("probe: deinit");
    return 0;
}

extern "C" kx_word probe_vsync(kx_word) {
    if (vsyncs++ == 0) puts("probe: vsync");
    return 0;
}
extern "C" kx_word probe_seconds(kx_word) {
    printf("probe: seconds %d\n", ++seconds);
    return 0;
}
extern "C" kx_word probe_shoot(kx_word) {
    if (shoots++ == 0) puts("probe: shoot");
    return 0;
}

KX_PROP_HANDLER(probe, 0x80000007, "PROP_ISO") {
    printf("probe: ISO %d\n", *(const int32_t*)value);
}
KX_PROP_HANDLER(probe, 0x80030033, "PROP_MVR_REC_START") {
    printf("probe: rec %d\n", *(const int32_t*)value);
}

// Called by name through module_exec.
extern "C" kx_word probe_sum(kx_word a, kx_word b, kx_word c) { return a + 10 * b + 100 * c; }
extern "C" void* probe_address(void) { return &probe_param; }
// A call in flight: marks *started, then runs until *go is set.
extern "C" kx_word probe_parked(volatile int* started, volatile int* go) {
    *started = 1;
    while (!*go) {
    }
    return 5;
}
// Unloads its own object from inside a call.
extern "C" kx_word probe_unload_self(void* handle) { return module_unload(handle) == 0 ? 7 : 8; }

KX_MODULE_INFO(probe, probe_init, probe_deinit);

KX_MODULE_STRINGS_START(probe)
    KX_MODULE_STRING("Description", "Probe of every record kind")
    KX_MODULE_STRING("Author", "kx tests")
KX_MODULE_STRINGS_END();

KX_MODULE_PARAMS_START(probe)
    KX_MODULE_PARAM(probe_param, "uint32_t", "A parameter")
KX_MODULE_PARAMS_END();

KX_MODULE_CBRS_START(probe)
    KX_MODULE_CBR(CBR_VSYNC, probe_vsync)
    KX_MODULE_CBR(CBR_SECONDS_CLOCK, probe_seconds)
    KX_MODULE_CBR(CBR_SHOOT_TASK, probe_shoot)
KX_MODULE_CBRS_END();

KX_MODULE_PROPHANDLERS_START(probe)
    KX_MODULE_PROPHANDLER(probe, 0x80030033)
    KX_MODULE_PROPHANDLER(probe, 0x80000007)
KX_MODULE_PROPHANDLERS_END();

KX_MODULE_CONFIGS_START(probe)
    KX_MODULE_CONFIG(probe, level)
    KX_MODULE_CONFIG(probe, mode)
KX_MODULE_CONFIGS_END();
