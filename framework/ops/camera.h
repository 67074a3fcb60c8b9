// Camera state and actions the plug-ins use.
#pragma once
#include "../types.h"

#define KX_PROP_MVR_REC_START 0x80030033u
#define KX_PROP_ISO 0x80000007u

extern "C" {
void beep(void);
void movie_start(void);
int get_halfshutter_pressed(void);
// Nonzero while live view runs.
extern int lv;
// Nonzero once the host has finished starting.
extern int kx_started;
}
