// module_exec on the emulator: plain code, as on the camera, that calls a function
// of an object module_load linked (the emulator finds it by name through a trap).
#include <stdarg.h>
#include <stdint.h>

#include "arm/emulator/traps.h"

typedef uint32_t (*kxfw_sym_fn)(void* handle, const char* name);
typedef int (*kxfw_fn8)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

extern "C" int module_exec(void* handle, const char* name, int argc, ...) {
    uint32_t fn = ((kxfw_sym_fn)(uintptr_t)KXB_TRAP(KXB_T_MODULE_SYM))(handle, name);
    if (!fn || argc < 0 || argc > 8)
        return -1;  // the emulator said why
    uint32_t a[8] = {0};
    va_list ap;
    va_start(ap, argc);
    for (int i = 0; i < argc; i++)
        a[i] = va_arg(ap, uint32_t);
    va_end(ap);
    // Word arguments in r0-r3 and on the stack: unused ones are harmless.
    return ((kxfw_fn8)(uintptr_t)fn)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
}
