// The camera firmware's breakpoint facility: a handler runs each time the firmware
// executes a watched code address, sees the interrupted routine's saved registers
// and may change the memory they point at before the routine goes on.
#pragma once
#include "../types.h"

extern "C" {

// Saved registers of the interrupted routine, one word each: r0..r12, sp, lr, pc,
// cpsr. Word 7 sits at byte 28 and word 8 at byte 32 on the camera.
struct kx_gdb_context {
    kx_word r[13];
    kx_word sp;
    kx_word lr;
    kx_word pc;
    kx_word cpsr;
};

#if KX_ON_ARM
static_assert(__builtin_offsetof(kx_gdb_context, r[7]) == 28, "gdb context layout");
static_assert(__builtin_offsetof(kx_gdb_context, r[8]) == 32, "gdb context layout");
#endif

typedef void (*kx_gdb_handler)(struct kx_gdb_context* context);

// Prepares the facility; call once before the first watchpoint. Returns 0.
int gdb_setup(void);
// Calls handler(context) each time the instruction at address runs, then the
// routine goes on. flags must be 0. A handle, 0 on failure.
kx_word gdb_add_watchpoint(kx_word address, kx_word flags, kx_gdb_handler handler);
// Removes a watchpoint; once it returns its handler is not running and never runs
// again. 0, -1 for a handle that is not a live watchpoint.
int gdb_delete_bkpt(kx_word handle);
}
