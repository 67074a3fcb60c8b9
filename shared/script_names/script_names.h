// The firmware functions a C script may call by name. kxhost on both processors
// both write them into the symbol file (KX/modules/5D3_113.sym), each with its
// own addresses for them; the compiler's helpers follow, which differ per
// processor, so each side lists those itself. What the firmware lacks (strcat,
// abs, the maths library, the camera's functions of kx.h, exit) the runner
// carries and binds itself (script/script_library.h).
#pragma once

namespace kx::script_names {

inline constexpr const char* callable_names[] = {
    "printf", "puts", "putchar",
    "console_printf", "console_puts", "console_show", "console_hide", "console_clear",
    "bmp_printf", "big_bmp_printf", "bmp_fill", "draw_line", "redraw",
    "NotifyBox", "beep", "msleep", "get_halfshutter_pressed",
    // the C library the host exports to modules, with its standard semantics
    "snprintf", "vsnprintf", "sscanf", "strtol", "strtod",
    "strcmp", "strncmp", "strncpy", "strchr", "strrchr", "strstr",
    "memset", "memcpy", "memmove", "memcmp", "isspace", "qsort",
    "setjmp", "longjmp", "pow", "fmod", "floor",
};

}  // namespace kx::script_names
