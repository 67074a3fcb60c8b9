// Firmware symbols for C scripts: at boot the host writes KX/modules/5D3_113.sym,
// one "address name" line per firmware function a script may call and per helper
// the compiler's code calls, with the real addresses of this process. The C script runner binds them when it links.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/card/card.h"
#include "host/core/core.h"
#include "host/symbols/helpers.h"

namespace kxh::symbols {
namespace {

// The name a script calls, and the host symbol that answers it (the plug-in names
// with a host meaning are the host's kx_ functions, as for modules).
struct Offer {
    const char* script_name;
    const char* host_name;
};
constexpr Offer offers[] = {
    {"printf", "kx_printf"},
    {"puts", "kx_puts"},
    {"putchar", "kx_putchar"},
    {"console_printf", "console_printf"},
    {"console_puts", "console_puts"},
    {"console_show", "console_show"},
    {"console_hide", "console_hide"},
    {"console_clear", "console_clear"},
    {"bmp_printf", "bmp_printf"},
    {"big_bmp_printf", "big_bmp_printf"},
    {"bmp_fill", "bmp_fill"},
    {"draw_line", "draw_line"},
    {"redraw", "redraw"},
    {"NotifyBox", "NotifyBox"},
    {"beep", "beep"},
    {"msleep", "msleep"},
    {"get_halfshutter_pressed", "get_halfshutter_pressed"},
    // the C library the host exports to modules, with its standard semantics
    {"snprintf", "snprintf"},
    {"vsnprintf", "vsnprintf"},
    {"sscanf", "sscanf"},
    {"strtol", "strtol"},
    {"strtod", "strtod"},
    {"strcmp", "strcmp"},
    {"strncmp", "strncmp"},
    {"strncpy", "strncpy"},
    {"strchr", "strchr"},
    {"strrchr", "strrchr"},
    {"strstr", "strstr"},
    {"memset", "memset"},
    {"memcpy", "memcpy"},
    {"memmove", "memmove"},
    {"memcmp", "memcmp"},
    {"isspace", "isspace"},
    {"qsort", "qsort"},
    {"pow", "pow"},
    {"fmod", "fmod"},
    {"floor", "floor"},
};

constexpr const char* sym_path = "KX/modules/5D3_113.sym";

}  // namespace

const char* file_path() { return sym_path; }

std::string file_text() {
    std::string text;
    for (const Offer& o : offers) {
        void* addr = dlsym(RTLD_DEFAULT, o.host_name);
        if (!addr) continue;  // a host built without that facility offers less
        char line[160];
        snprintf(line, sizeof line, "%lx %s\n", (unsigned long)(uintptr_t)addr, o.script_name);
        text += line;
    }
    int count = 0;
    const Helper* helpers = compiler_helpers(&count);
    for (int i = 0; i < count; i++) {
        char line[160];
        snprintf(line, sizeof line, "%lx %s\n", (unsigned long)(uintptr_t)helpers[i].address,
                 helpers[i].name);
        text += line;
    }
    return text;
}

void write_file() {
    std::string error;
    if (!card::write(sym_path, file_text(), &error))
        kxh::log("symbols: cannot write %s: %s", sym_path, error.c_str());
}

namespace {
FacilityRegistrar reg({.name = "symbols", .order = 150, .boot = write_file});
}
}  // namespace kxh::symbols
