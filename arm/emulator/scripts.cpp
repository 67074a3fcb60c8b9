// What the C script runner needs of the processor: the compiler object
// (module_load, module_unload, and module_exec's look-up of its functions:
// module_exec itself is firmware code, firmware/modules.cpp), and the text of
// the symbol file with the firmware's addresses of what scripts may call, which
// the host writes on the card.
#include <cstdio>

#include "arm/common/failure.h"
#include "arm/emulator/bench.h"
#include "shared/script_names/script_names.h"

namespace kxb {

using kx::fail;

std::string Bench::symbol_file_text() const {
    std::string text;
    auto add = [&](const std::string& name) {
        auto it = host_symbols_.find(name);
        if (it == host_symbols_.end() || !exports_.count(name) || !it->second)
            return;
        char line[160];
        snprintf(line, sizeof line, "%x %s\n", it->second, name.c_str());
        text += line;
    };
    for (const char* n : kx::script_names::callable_names)
        add(n);
    // the compiler's helpers: the export lists' "__" names (framework/exports/arm)
    for (const std::string& n : exports_)
        if (n.rfind("__", 0) == 0)
            add(n);
    return text;
}

uint32_t Bench::load_object(const std::string& host_path, const std::string& name, std::string* why) {
    Module m;
    if (!link_object(host_path, true, &m, why))
        return 0;
    m.path = name;
    uint32_t h = m.base;
    objects_[h] = std::move(m);
    update_symbol_script();
    return h;
}

bool Bench::unload_object(uint32_t handle) {
    auto it = objects_.find(handle);
    if (it == objects_.end())
        return false;
    invalidate_code(it->second.base, it->second.size);
    profile_fold(it->second.base, it->second.base + it->second.size);
    code_map_.remove_owner(it->second.code_owner);
    heap_free(it->second.base);
    objects_.erase(it);
    update_symbol_script();
    return true;
}

uint32_t Bench::object_function(uint32_t handle, const std::string& name, std::string* why) const {
    auto it = objects_.find(handle);
    if (it == objects_.end())
        return fail(why, "not a loaded object"), 0;
    auto f = it->second.symbols.find(name);
    if (f == it->second.symbols.end())
        return fail(why, it->second.path + " has no function " + name), 0;
    return f->second;
}

}  // namespace kxb
