// Every record kind, and functions that call nothing: damaged copies of it test
// the loader, not the module's own code.
#include "framework/host.h"

extern "C" int inert_init(void) { return 0; }
extern "C" int inert_deinit(void) { return 0; }
extern "C" kx_word inert_tick(kx_word) { return 0; }
extern "C" { uint32_t inert_param = 1; }

KX_CONFIG_INT(inert, level, 4);

KX_PROP_HANDLER(inert, 0x80000007, "PROP_ISO") {}

KX_MODULE_INFO(inert, inert_init, inert_deinit);
KX_MODULE_STRINGS_START(inert)
    KX_MODULE_STRING("Description", "Records only")
    KX_MODULE_STRING("Author", "kx tests")
KX_MODULE_STRINGS_END();
KX_MODULE_PARAMS_START(inert)
    KX_MODULE_PARAM(inert_param, "uint32_t", "A parameter")
KX_MODULE_PARAMS_END();
KX_MODULE_CBRS_START(inert)
    KX_MODULE_CBR(CBR_VSYNC, inert_tick)
    KX_MODULE_CBR(CBR_SECONDS_CLOCK, inert_tick)
KX_MODULE_CBRS_END();
KX_MODULE_PROPHANDLERS_START(inert)
    KX_MODULE_PROPHANDLER(inert, 0x80000007)
KX_MODULE_PROPHANDLERS_END();
KX_MODULE_CONFIGS_START(inert)
    KX_MODULE_CONFIG(inert, level)
KX_MODULE_CONFIGS_END();
