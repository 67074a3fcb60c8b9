// The buttons a script names ("half", "set", "wheel_left", ...) and their codes
// for button_inject and button_held (framework/ops/control.h). The Python camera
// module and the C scripts' functions take the same names.
#pragma once
#include "ops/control.h"
#include "ops/libc.h"

static const struct {
    const char* name;
    int code;
} kx_button_names[] = {
    {"half", KX_BUTTON_HALF},       {"full", KX_BUTTON_FULL},
    {"menu", KX_BUTTON_MENU},       {"set", KX_BUTTON_SET},
    {"play", KX_BUTTON_PLAY},       {"trash", KX_BUTTON_TRASH},
    {"info", KX_BUTTON_INFO},       {"up", KX_BUTTON_UP},
    {"down", KX_BUTTON_DOWN},       {"left", KX_BUTTON_LEFT},
    {"right", KX_BUTTON_RIGHT},     {"record", KX_BUTTON_RECORD},
    {"wheel_left", KX_BUTTON_WHEEL_LEFT}, {"wheel_right", KX_BUTTON_WHEEL_RIGHT},
};

// The code of a button name, 0 for a name no button has (or a null name).
static inline int kx_button_code(const char* name) {
    if (!name) return 0;
    for (unsigned i = 0; i < sizeof kx_button_names / sizeof kx_button_names[0]; i++)
        if (strcmp(name, kx_button_names[i].name) == 0) return kx_button_names[i].code;
    return 0;
}
