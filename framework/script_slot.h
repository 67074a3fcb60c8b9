// One script at a time, across the plug-ins that run scripts (the C runner
// `script`, the interpreter `snakelet`): the runner whose script runs holds the
// script slot, a word the host keeps as a camera property (PROP_SCRIPT_SLOT),
// so two separate plug-ins share it without calling each other.
//
// Taking happens only where the host serialises its callers (module init and the
// menu's callbacks); giving back happens in the run's task once the run is over.
// So a take never races another take, and a give clears only the giver's own hold.
#pragma once
#include "ops/control.h"

#define KX_PROP_SCRIPT_SLOT 0x8000FF01u
#define KX_SCRIPT_SLOT_FREE 0
#define KX_SCRIPT_SLOT_C 1       // the C script runner
#define KX_SCRIPT_SLOT_PYTHON 2  // snakelet's Scripts menu

// Who holds the slot (KX_SCRIPT_SLOT_FREE when nobody does or the host has no slot yet).
static inline int kx_script_slot_holder(void) {
    int32_t v = KX_SCRIPT_SLOT_FREE;
    if (prop_read(KX_PROP_SCRIPT_SLOT, &v, sizeof v) < (int)sizeof v) return KX_SCRIPT_SLOT_FREE;
    return v;
}

// Takes the slot for runner who: 1 when who holds it now, 0 when another runner does.
static inline int kx_script_slot_take(int who) {
    int holder = kx_script_slot_holder();
    if (holder != KX_SCRIPT_SLOT_FREE) return holder == who;
    int32_t v = who;
    if (prop_request(KX_PROP_SCRIPT_SLOT, &v, sizeof v) != 0) return 0;
    return kx_script_slot_holder() == who;
}

// Gives the slot back if who holds it.
static inline void kx_script_slot_give(int who) {
    if (kx_script_slot_holder() != who) return;
    int32_t v = KX_SCRIPT_SLOT_FREE;
    prop_request(KX_PROP_SCRIPT_SLOT, &v, sizeof v);
}

// The runner's name for the console, as the user knows it.
static inline const char* kx_script_slot_name(int who) {
    return who == KX_SCRIPT_SLOT_C ? "a C script" : who == KX_SCRIPT_SLOT_PYTHON ? "a Python script" : "a script";
}
