// Module loading: records by symbol name, settings, init/deinit.
#include "loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "elf.h"
#include "framework/ops/files.h"
#include "framework/ops/modules.h"
#include "framework/module.h"
#include "host/card/card.h"
#include "host/core/core.h"
#include "host/events/events.h"
#include "host/tasks/tasks.h"

extern const char* const kxh_export_table[];

namespace kxh::loader {
namespace {
// A list longer than this has lost its terminator.
constexpr int max_list = 4096;

struct Loaded {
    Module m;
    std::set<std::string> defined;
    std::vector<Setting> extra_settings;  // cfg lines no config variable claims
    bool finished = false;                // deinit called and settings saved
};
std::vector<std::unique_ptr<Loaded>> loaded;
std::vector<void*> leaked_handles;  // kept open because a task may still run in them

const struct { const char* name; int code; } cbr_types[] = {
    {"CBR_SHOOT_TASK", KX_CBR_SHOOT_TASK},
    {"CBR_SECONDS_CLOCK", KX_CBR_SECONDS_CLOCK},
    {"CBR_VSYNC", KX_CBR_VSYNC},
};




void call_init(void* p) {
    auto* a = static_cast<std::pair<kx_init_fn, int>*>(p);
    a->second = a->first();
}

std::string cfg_path(const std::string& module) { return "A:/KX/SETTINGS/" + module + ".cfg"; }

void apply_settings(Loaded& l, const kx_module_config* cfg) {
    std::string path = cfg_path(l.m.name), text, error;
    card::Resolved r;
    if (!card::resolve(path, &r, &error) || !r.exists) return;
    if (!card::read(path, &text, &error)) {
        kxh::log("%s: %s", path.c_str(), error.c_str());
        return;
    }
    CfgFile f = parse_cfg(text);
    for (auto& p : f.problems) kxh::log("%s %s; skipped", path.c_str(), p.c_str());
    for (auto& s : f.settings) {
        bool used = false;
        for (int i = 0; cfg && cfg[i].full_name && i < max_list; i++) {
            if (s.name == cfg[i].full_name && cfg[i].var && cfg[i].var->variable) {
                *cfg[i].var->variable = int(uint32_t(s.value));
                used = true;
            }
        }
        if (!used) {
            kxh::log("%s: %s is not a setting of %s; kept in the file", path.c_str(), s.name.c_str(),
                     l.m.name.c_str());
            l.extra_settings.push_back(s);
        }
    }
}

void save_settings(Loaded& l) {
    auto* cfg = (const kx_module_config*)sym(l.m.handle, l.defined, "__module_config_" + l.m.name);
    if (!cfg || !cfg[0].full_name) return;
    std::vector<Setting> out;
    for (int i = 0; cfg[i].full_name && i < max_list; i++)
        if (cfg[i].var && cfg[i].var->variable) out.push_back({cfg[i].full_name, *cfg[i].var->variable});
    for (auto& s : l.extra_settings) out.push_back(s);
    std::string error;
    card::Resolved r;
    if (card::resolve("A:/KX/SETTINGS", &r, &error) && !r.exists) FIO_CreateDirectory("A:/KX/SETTINGS");
    if (!card::write(cfg_path(l.m.name), format_cfg(l.m.name, out), &error))
        kxh::log("%s: settings not saved: %s", l.m.name.c_str(), error.c_str());
}
}  // namespace

bool ignorable(const std::string& s) {
    // Sanitizer runtime hooks exist only in sanitizer builds of the same module.
    return s.rfind("__asan", 0) == 0 || s.rfind("__ubsan", 0) == 0 || s.rfind("__sanitizer", 0) == 0 ||
           s.rfind("__lsan", 0) == 0;
}

std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (auto& x : v) s += (s.empty() ? "" : ", ") + x;
    return s;
}

void* sym(void* handle, const std::set<std::string>& defined, const std::string& name) {
    if (!defined.count(name)) return nullptr;
    return dlsym(handle, name.c_str());
}

const std::vector<std::string>& export_names() {
    static std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (int i = 0; kxh_export_table[i]; i++) v.push_back(kxh_export_table[i]);
        return v;
    }();
    return names;
}

// Splits a module's undefined symbols into those the host cannot resolve at all
// and those it resolves but does not export to modules.
void sort_undefined(const ElfSymbols& syms, std::vector<std::string>* missing,
                    std::vector<std::string>* not_exported) {
    std::set<std::string> exports(export_names().begin(), export_names().end());
    for (auto& s : syms.undefined) {
        if (ignorable(s)) continue;
        if (!dlsym(RTLD_DEFAULT, s.c_str())) missing->push_back(s);
        else if (!exports.count(s)) not_exported->push_back(s);
    }
}

bool unresolved_symbols(const std::string& host_path, std::vector<std::string>* missing,
                        std::vector<std::string>* not_exported, std::string* error) {
    missing->clear();
    not_exported->clear();
    FILE* f = fopen(host_path.c_str(), "rb");
    if (!f) {
        *error = "cannot read " + host_path;
        return false;
    }
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    fclose(f);
    ElfSymbols syms;
    if (!read_elf_symbols(data, &syms, error)) return false;
    sort_undefined(syms, missing, not_exported);
    return true;
}

bool load_one(const std::string& path, std::string* error) {
    card::Resolved r;
    if (!card::resolve(path, &r, error)) return false;
    if (!r.exists || r.is_dir) {
        *error = "no such file";
        return false;
    }
    std::string data;
    if (!card::read(path, &data, error)) return false;
    ElfSymbols syms;
    if (!read_elf_symbols(data, &syms, error)) return false;

    std::vector<std::string> infos;
    for (auto& s : syms.defined)
        if (s.rfind("__module_info_", 0) == 0) infos.push_back(s);
    if (infos.empty()) {
        *error = "no module information record (__module_info_<name>)";
        return false;
    }
    if (infos.size() > 1) {
        *error = "several module information records: " + join(infos);
        return false;
    }
    std::string suffix = infos[0].substr(strlen("__module_info_"));
    for (auto& l : loaded)
        if (l->m.name == suffix) {
            *error = "a module named " + suffix + " is loaded already (" + l->m.file + ")";
            return false;
        }

    std::vector<std::string> missing, not_exported;
    sort_undefined(syms, &missing, &not_exported);
    if (!missing.empty()) {
        *error = "unresolved symbol" + std::string(missing.size() > 1 ? "s " : " ") + join(missing);
        return false;
    }
    if (!not_exported.empty())
        kxh::log("module %s: uses %s, not exported by the camera host", suffix.c_str(),
                 join(not_exported).c_str());

    void* h = dlopen(r.host_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = dlerror();
        *error = std::string("cannot load: ") + (e ? e : "?");
        return false;
    }
    auto l = std::make_unique<Loaded>();
    l->defined.insert(syms.defined.begin(), syms.defined.end());
    auto fail = [&](const std::string& why) {
        *error = why;
        dlclose(h);
        return false;
    };
    auto* info = (const kx_module_info*)sym(h, l->defined, infos[0]);
    if (!info) return fail("module information record not found");
    if (info->tag != KX_MODULE_TAG) {
        char b[96];
        snprintf(b, sizeof b, "wrong record tag 0x%llx (expected 0x%x)", (unsigned long long)info->tag,
                 KX_MODULE_TAG);
        return fail(b);
    }
    if (!info->name || suffix != info->name)
        return fail("name \"" + std::string(info->name ? info->name : "(null)") +
                    "\" does not match its record __module_info_" + suffix);

    Module& m = l->m;
    m.name = suffix;
    m.file = path;
    m.handle = h;
    m.info = info;

    auto* strings = (const kx_module_string*)sym(h, l->defined, "__module_strings_" + m.name);
    auto* params = (const kx_module_param*)sym(h, l->defined, "__module_params_" + m.name);
    auto* cbrs = (const kx_module_cbr*)sym(h, l->defined, "__module_cbr_" + m.name);
    auto* props = (const kx_prophandler_block* const*)sym(h, l->defined, "__module_prophandlers_" + m.name);
    auto* cfg = (const kx_module_config*)sym(h, l->defined, "__module_config_" + m.name);
    m.has_strings = strings != nullptr;
    for (int i = 0; strings && strings[i].key; i++) {
        if (i >= max_list) return fail("string list has no end");
        if (!strcmp(strings[i].key, "Description") && strings[i].value) m.description = strings[i].value;
        m.strings++;
    }
    for (int i = 0; params && (params[i].variable || params[i].name); i++) {
        if (i >= max_list) return fail("parameter list has no end");
        m.params++;
    }
    // Check the callback records before anything is registered.
    for (int i = 0; cbrs && (cbrs[i].type || cbrs[i].handler); i++) {
        if (i >= max_list) return fail("callback list has no end");
        const auto& c = cbrs[i];
        int code = -1;
        for (auto& t : cbr_types)
            if (c.type && !strcmp(c.type, t.name)) code = t.code;
        if (code < 0) return fail("callback " + std::to_string(i) + ": unknown type " + (c.type ? c.type : "(null)"));
        if (kx_word(code) != c.code)
            return fail("callback " + std::to_string(i) + ": type " + c.type + " with code " +
                        std::to_string(c.code) + " (expected " + std::to_string(code) + ")");
        if (!c.handler) return fail("callback " + std::to_string(i) + ": no handler");
        m.cbrs++;
    }
    for (int i = 0; props && props[i]; i++) {
        if (i >= max_list) return fail("property handler list has no end");
        if (!props[i]->handler) return fail("property handler " + std::to_string(i) + ": no handler");
        m.prophandlers++;
    }
    for (int i = 0; cfg && cfg[i].full_name; i++) {
        if (i >= max_list) return fail("configuration list has no end");
        if (!cfg[i].var || !cfg[i].var->variable) return fail(std::string("setting ") + cfg[i].full_name + ": no variable");
        m.configs++;
    }

    apply_settings(*l, cfg);
    if (info->init) {
        std::pair<kx_init_fn, int> call{info->init, 0};
        if (!tasks::guarded(call_init, &call)) kxh::log("module %s: init called exit()", m.name.c_str());
        else if (call.second != 0) kxh::log("module %s: init returned %d", m.name.c_str(), call.second);
    }
    m.initialised = true;
    for (int i = 0; i < m.cbrs; i++) events::add_cbr(int(cbrs[i].code), cbrs[i].handler, m.name);
    for (int i = 0; i < m.prophandlers; i++)
        events::add_prop_handler(uint32_t(props[i]->id), props[i]->handler, m.name);

    std::string what = m.description.empty() ? "" : " (\"" + m.description + "\")";
    kxh::log("module %s%s: %d string%s%s, %d param%s, %d callback%s, %d property handler%s, %d setting%s",
             m.name.c_str(), what.c_str(), m.strings, m.strings == 1 ? "" : "s",
             m.has_strings ? "" : " (no list)", m.params, m.params == 1 ? "" : "s", m.cbrs,
             m.cbrs == 1 ? "" : "s", m.prophandlers, m.prophandlers == 1 ? "" : "s", m.configs,
             m.configs == 1 ? "" : "s");
    loaded.push_back(std::move(l));
    return true;
}

int load_all() {
    std::vector<card::Entry> entries;
    std::string error;
    if (!card::list("A:/KX/MODULES", &entries, &error)) {
        kxh::log("no modules: %s", error.c_str());
        return 0;
    }
    int count = 0;
    for (auto& e : entries) {
        std::string lower;
        for (char c : e.name) lower.push_back(char(tolower((unsigned char)c)));
        if (e.is_dir || lower.size() < 3 || lower.compare(lower.size() - 3, 3, ".mo") != 0) continue;
        if (lower == "tcc.mo") continue;  // the script runner's compiler, no records
        std::string why;
        if (load_one("A:/KX/MODULES/" + e.name, &why)) count++;
        else kxh::log("module %s skipped: %s", e.name.c_str(), why.c_str());
    }
    kxh::log("%d module%s loaded", count, count == 1 ? "" : "s");
    return count;
}

namespace {
void call_deinit(void* p) {
    auto* a = static_cast<std::pair<kx_init_fn, int>*>(p);
    a->second = a->first();
}
}  // namespace

void deinit_all() {
    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) {
        Loaded& l = **it;
        if (l.finished) continue;
        l.finished = true;
        auto* info = (const kx_module_info*)l.m.info;
        if (l.m.initialised && info->deinit) {
            std::pair<kx_init_fn, int> call{info->deinit, 0};
            // A deinit that waits for its task sleeps while time goes on.
            tasks::set_host_sleep(events::run_for);
            bool ok = tasks::guarded(call_deinit, &call);
            tasks::set_host_sleep(nullptr);
            if (!ok) kxh::log("module %s: deinit called exit()", l.m.name.c_str());
        }
        l.m.initialised = false;
        events::remove_cbrs_of(l.m.name);
        events::remove_prop_handlers_of(l.m.name);
        save_settings(l);
    }
}

void unload_all() {
    deinit_all();
    while (!loaded.empty()) {
        dlclose(loaded.back()->m.handle);
        loaded.pop_back();
    }
}

void forget_all_keep_loaded() {
    for (auto& l : loaded) leaked_handles.push_back(l->m.handle);
    loaded.clear();
}

std::vector<Module> module_list() {
    std::vector<Module> v;
    for (auto& l : loaded) v.push_back(l->m);
    return v;
}

const std::vector<Module>& modules() {
    static std::vector<Module> snapshot;
    snapshot = module_list();
    return snapshot;
}

const Module* find(const std::string& name) {
    for (auto& l : loaded)
        if (l->m.name == name) return &l->m;
    return nullptr;
}

void reset() { loaded.clear(); }
}  // namespace kxh::loader

// -- the script runner's loader ---------------------------------------------------------
using namespace kxh;
namespace {
struct Object {
    void* dl;
    std::set<std::string> defined;
    std::string path;
};
std::mutex objects_m;
std::set<Object*> objects;
}  // namespace

extern "C" {
void* module_load(const char* path) {
    card::Resolved r;
    if (!card::resolve_logged("module_load", path, &r)) return nullptr;
    if (!r.exists || r.is_dir) {
        kxh::log("module_load(\"%s\"): no such file", path);
        return nullptr;
    }
    std::string data, error;
    loader::ElfSymbols syms;
    if (!card::read(path, &data, &error) || !loader::read_elf_symbols(data, &syms, &error)) {
        kxh::log("module_load(\"%s\"): %s", path, error.c_str());
        return nullptr;
    }
    std::vector<std::string> missing;
    for (auto& s : syms.undefined)
        if (!loader::ignorable(s) && !dlsym(RTLD_DEFAULT, s.c_str())) missing.push_back(s);
    if (!missing.empty()) {
        kxh::log("module_load(\"%s\"): unresolved symbols %s", path, loader::join(missing).c_str());
        return nullptr;
    }
    void* dl = dlopen(r.host_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        const char* e = dlerror();
        kxh::log("module_load(\"%s\"): %s", path, e ? e : "?");
        return nullptr;
    }
    auto* o = new Object{dl, {syms.defined.begin(), syms.defined.end()}, path};
    std::lock_guard g(objects_m);
    objects.insert(o);
    return o;
}

kx_sword module_exec(void* handle, const char* name, int argc, ...) {
    Object* o = static_cast<Object*>(handle);
    void* fn;
    {
        std::lock_guard g(objects_m);
        if (!objects.count(o)) {
            kxh::log("module_exec: not a loaded object");
            return -1;
        }
        fn = name ? loader::sym(o->dl, o->defined, name) : nullptr;
    }
    if (!fn) {
        kxh::log("module_exec: %s has no function %s", o->path.c_str(), name ? name : "(null)");
        return -1;
    }
    if (argc < 0 || argc > 8) {
        kxh::log("module_exec(%s): %d arguments, at most 8", name, argc);
        return -1;
    }
    kx_word a[8] = {};
    va_list ap;
    va_start(ap, argc);
    for (int i = 0; i < argc; i++) a[i] = va_arg(ap, kx_word);
    va_end(ap);
    // Word arguments in registers and on the stack: passing unused ones is harmless.
    using Fn = kx_sword (*)(kx_word, kx_word, kx_word, kx_word, kx_word, kx_word, kx_word, kx_word);
    return reinterpret_cast<Fn>(fn)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
}

int module_unload(void* handle) {
    Object* o = static_cast<Object*>(handle);
    {
        std::lock_guard g(objects_m);
        if (!objects.erase(o)) return -1;
    }
    dlclose(o->dl);
    delete o;
    return 0;
}
}
