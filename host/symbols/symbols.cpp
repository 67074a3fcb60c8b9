// Firmware symbols for C scripts: at boot the host writes KX/modules/5D3_113.sym,
// one "address name" line per firmware function a script may call and per helper
// the compiler's code calls, with the real addresses of this process. The C script runner binds them when it links.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/card/card.h"
#include "host/core/core.h"
#include "host/symbols/helpers.h"
#include "host/symbols/symbols.h"
#include "shared/script_names/script_names.h"

namespace kxh::symbols {
namespace {

// The host function that answers a script's name: the names with a host meaning
// are the host's kx_ functions, as for modules (framework/desktop_renames.txt).
const char* host_name(const char* script_name) {
    static constexpr struct {
        const char *script, *host;
    } renamed[] = {{"printf", "kx_printf"}, {"puts", "kx_puts"}, {"putchar", "kx_putchar"}};
    for (const auto& r : renamed)
        if (strcmp(r.script, script_name) == 0) return r.host;
    return script_name;
}

constexpr const char* sym_path = "KX/modules/5D3_113.sym";
std::string (*source)() = nullptr;

}  // namespace

const char* file_path() { return sym_path; }

void set_source(std::string (*text)()) { source = text; }

std::string file_text() {
    if (source) return source();
    std::string text;
    for (const char* name : kx::script_names::callable_names) {
        void* addr = dlsym(RTLD_DEFAULT, host_name(name));
        if (!addr) continue;  // a host built without that facility offers less
        char line[160];
        snprintf(line, sizeof line, "%lx %s\n", (unsigned long)(uintptr_t)addr, name);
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

// An older file holds the addresses of another run: a script linked against it
// would call into nowhere. When the new one cannot be written beside it (a full
// card), the old one goes, and its room is tried once more.
void write_file() {
    std::string error, text = file_text();
    if (card::write(sym_path, text, &error)) return;
    card::Resolved r;
    std::string ignored;
    if (card::resolve(sym_path, &r, &ignored) && r.is_file()) {
        unlink(r.host_path.c_str());
        if (card::write(sym_path, text, &ignored)) {
            kxh::log("symbols: %s written in place of the old one (%s beside it)", sym_path, error.c_str());
            return;
        }
    }
    kxh::log("symbols: %s; C scripts cannot link until it is written", error.c_str());
}

namespace {
FacilityRegistrar reg({.name = "symbols", .order = 150, .boot = write_file});
}
}  // namespace kxh::symbols
