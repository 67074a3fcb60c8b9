// Test module: no string list, every other list empty.
#include "framework/host.h"

extern "C" int bare_init(void) {
    puts("bare: init");
    return 0;
}
extern "C" int bare_deinit(void) {
    puts("bare: deinit");
    return 0;
}

KX_MODULE_INFO(bare, bare_init, bare_deinit);
KX_MODULE_PARAMS_EMPTY(bare);
KX_MODULE_CBRS_EMPTY(bare);
KX_MODULE_PROPHANDLERS_EMPTY(bare);
