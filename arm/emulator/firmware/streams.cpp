// Firmware: the C streams, on the emulator's card folder. Kept apart from
// newlib's <stdio.h>: the streams are handles of the emulator, not newlib FILEs.
#include <stddef.h>
#include <stdint.h>

#include "arm/emulator/traps.h"

#define TRAP(n, type) ((type)(uintptr_t)KXB_TRAP(n))

extern "C" {
// Streams on the emulator's card folder.
void* fopen(const char* path, const char* mode) {
    return (void*)TRAP(KXB_T_FOPEN, uintptr_t (*)(const char*, const char*))(path, mode);
}
size_t fread(void* buf, size_t size, size_t count, void* f) {
    if (!size || !count)
        return 0;
    size_t got = TRAP(KXB_T_FREAD, size_t (*)(void*, void*, size_t))(f, buf, size * count);
    return got / size;
}
size_t fwrite(const void* buf, size_t size, size_t count, void* f) {
    if (!size || !count)
        return 0;
    size_t put = TRAP(KXB_T_FWRITE, size_t (*)(void*, const void*, size_t))(f, buf, size * count);
    return put / size;
}
int fclose(void* f) { return TRAP(KXB_T_FCLOSE, int (*)(void*))(f); }

// newlib's stdio set-up names its closer; it never has a stream of ours to close.
int _fclose_r(void*, void*) { return 0; }

}  // extern "C"
