// Test module: a property handler of another plug-in, as scripts' requests
// reach it. Each line shows every value seen so far, so one expect checks the
// order of the requests.
#include "framework/host.h"

static char propwatch_shutters[512];
static char propwatch_recs[128];

static void propwatch_add(char* history, size_t size, const char* what, const void* value) {
    size_t n = strlen(history);
    snprintf(history + n, size - n, " %d", (int)*(const int32_t*)value);
    printf("propwatch: %s%s\n", what, history);
}

extern "C" int propwatch_init(void) { return 0; }
extern "C" int propwatch_deinit(void) { return 0; }

KX_PROP_HANDLER(propwatch, 0x80000006, "PROP_SHUTTER") {
    propwatch_add(propwatch_shutters, sizeof propwatch_shutters, "shutter", value);
}
KX_PROP_HANDLER(propwatch, 0x80030033, "PROP_MVR_REC_START") {
    propwatch_add(propwatch_recs, sizeof propwatch_recs, "rec", value);
}

KX_MODULE_INFO(propwatch, propwatch_init, propwatch_deinit);

KX_MODULE_STRINGS_START(propwatch)
    KX_MODULE_STRING("Description", "Shows the property changes it sees")
KX_MODULE_STRINGS_END();

KX_MODULE_PROPHANDLERS_START(propwatch)
    KX_MODULE_PROPHANDLER(propwatch, 0x80000006)
    KX_MODULE_PROPHANDLER(propwatch, 0x80030033)
KX_MODULE_PROPHANDLERS_END();
