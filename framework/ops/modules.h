// The host's module loader, used by the C script runner to drive the compiler object.
#pragma once
#include "../types.h"

extern "C" {
// Handle to a loaded object, 0 on failure.
void* module_load(const char* path);
// Calls the object's exported function with argc word arguments; its result, a
// word so that functions returning pointers (tcc_new) come back whole on the desktop.
kx_sword module_exec(void* handle, const char* name, int argc, ...);
int module_unload(void* handle);
}
