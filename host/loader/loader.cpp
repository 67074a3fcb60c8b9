// Module loading: records by symbol name, settings, init/deinit.
#include "loader.h"

#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "shared/records/records.h"
#include "host/loader/dynamic_symbols.h"
#include "host/loader/image.h"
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
struct Loaded {
    Module m;
    std::set<std::string> defined;
    const kx_module_config* cfg = nullptr;  // m.configs settings, checked
    std::vector<std::string> setting_names;  // as the reader read them
    std::vector<Setting> extra_settings;  // cfg lines no config variable claims
    std::vector<int> on_card;             // the values its settings file holds
    bool finished = false;                // deinit called and settings saved
};
// Changed by the main thread (boot, shutdown) under loaded_m; the frame thread
// reads it under loaded_m when a menu edit saves the settings.
std::recursive_mutex loaded_m;
std::vector<std::unique_ptr<Loaded>> loaded;
Loaded* initialising = nullptr;  // the module whose init runs (not in loaded yet)
int skipped = 0;                 // modules the last load_all skipped
std::vector<void*> leaked_handles;  // kept open because a task may still run in them

// init and deinit under tasks::guarded: the function and what it returned.
void call_entry(void* p) {
    auto* a = static_cast<std::pair<kx_init_fn, int>*>(p);
    a->second = a->first();
}

void apply_settings(Loaded& l) {
    std::vector<std::string> names(l.setting_names.begin(), l.setting_names.begin() + l.m.configs);
    read_settings(l.m.name, names, [&](size_t i, int32_t v) { *l.cfg[i].var->variable = v; }, &l.extra_settings);
}

std::vector<int> current_values(const Loaded& l) {
    std::vector<int> v;
    for (int i = 0; i < l.m.configs; i++) v.push_back(*l.cfg[i].var->variable);
    return v;
}

void save_settings(Loaded& l) {
    if (!l.m.configs) return;
    std::vector<Setting> out;
    l.on_card = current_values(l);
    for (int i = 0; i < l.m.configs; i++) out.push_back({l.setting_names[i], *l.cfg[i].var->variable});
    write_settings(l.m.name, out, l.extra_settings);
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

namespace {
using kx::records::Ptr;
using kx::records::Records;

// How long a module may take to load in the probe before it counts as hung.
constexpr int probe_limit_ms = 5000;

// A module file read and checked, not yet loaded.
struct Checked {
    std::string path, host_path, data;  // data: the file, while it is checked
    ElfSymbols syms;
    Records records;
    std::vector<uint64_t> section_addr;  // the file's section load addresses
};

// The records of a loaded module, where the file says they are.
struct Runtime {
    const kx_module_info* info = nullptr;
    const kx_module_cbr* cbrs = nullptr;
    const kx_prophandler_block* const* props = nullptr;
    const kx_module_config* cfg = nullptr;
};

// Finds the records in the loaded object and holds every word the host uses
// against what the reader read in the file, so the host never follows a
// pointer the checker did not see.
bool runtime_records(void* h, const Checked& c, Runtime* rt, std::string* error) {
    struct link_map* lm = nullptr;
    if (dlinfo(h, RTLD_DI_LINKMAP, &lm) != 0 || !lm) {
        *error = "cannot find where it was loaded";
        return false;
    }
    uintptr_t base = lm->l_addr;
    auto addr = [&](const Ptr& p) -> uintptr_t {
        return p.kind == Ptr::Local ? uintptr_t(base + c.section_addr[p.sec] + p.off) : uintptr_t(p.value);
    };
    // A pointer to a host function is resolved by the dynamic loader: any value will do.
    auto same = [&](const void* runtime, const Ptr& file) {
        return file.kind == Ptr::Extern || uintptr_t(runtime) == addr(file);
    };
    const Records& r = c.records;
    bool ok = true;
    rt->info = (const kx_module_info*)addr(r.info_at);
    ok = ok && rt->info->tag == KX_MODULE_TAG && same((const void*)rt->info->init, r.init) &&
         same((const void*)rt->info->deinit, r.deinit);
    rt->cbrs = (const kx_module_cbr*)addr(r.callbacks_at);
    for (size_t i = 0; ok && i < r.callbacks.size(); i++)
        ok = rt->cbrs[i].code == r.callbacks[i].code && same((const void*)rt->cbrs[i].handler, r.callbacks[i].handler);
    rt->props = (const kx_prophandler_block* const*)addr(r.prophandlers_at);
    for (size_t i = 0; ok && i < r.prophandlers.size(); i++)
        ok = same(rt->props[i], r.prophandlers[i].block) && rt->props[i]->id == r.prophandlers[i].id &&
             same((const void*)rt->props[i]->handler, r.prophandlers[i].handler);
    rt->cfg = (const kx_module_config*)addr(r.settings_at);
    for (size_t i = 0; ok && i < r.settings.size(); i++)
        ok = same(rt->cfg[i].var, r.settings[i].record) && same(rt->cfg[i].var->variable, r.settings[i].variable);
    if (!ok) *error = "its records read differently once loaded than in the file";
    return ok;
}

// Loads the module in a short-lived child first (fork, dlopen, read the
// records, dlclose, exit), so one that crashes the dynamic loader or its own
// constructors or destructors, or never finishes loading, costs the child and
// not the host.
bool probe(const Checked& c, std::string* error) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return true;  // no child to spare: load it as before
    if (pid == 0) {
        // A failed dlopen or a record mismatch the host reports itself.
        if (void* h = dlopen(c.host_path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            Runtime rt;
            std::string why;
            runtime_records(h, c, &rt, &why);
            dlclose(h);  // its destructors run at the host's shutdown too
        }
        _exit(0);
    }
    int status = 0;
    for (int waited = 0;; waited++) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return true;
        if (waited >= probe_limit_ms) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            *error = "it did not finish loading within " + std::to_string(probe_limit_ms / 1000) + " seconds";
            return false;
        }
        struct timespec ms = {0, 1000000};
        nanosleep(&ms, nullptr);
    }
    if (WIFSIGNALED(status)) {
        *error = "it crashed while loading";
        return false;
    }
    // A sanitizer build reports the crash itself and exits with a status.
    if (WIFEXITED(status) && WEXITSTATUS(status)) {
        *error = "it crashed while loading (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
        return false;
    }
    return true;
}

bool check_file(const std::string& path, Checked* c, std::string* error) {
    card::Resolved r;
    if (!card::resolve(path, &r, error)) return false;
    if (!r.exists || r.is_dir) {
        *error = "no such file";
        return false;
    }
    c->path = path;
    c->host_path = r.host_path;
    if (!card::read(path, &c->data, error)) return false;
    if (!read_elf_symbols(c->data, &c->syms, error)) return false;
    kx::records::Image image;
    if (!desktop_image(c->data, &image, error)) return false;
    c->records = kx::records::read_records(image);
    if (!c->records.findings.empty()) {
        *error = c->records.findings[0];
        return false;
    }
    for (auto& s : image.sections) c->section_addr.push_back(s.addr);
    std::string().swap(c->data);  // read: not kept while the other modules are probed
    std::vector<std::string> missing, not_exported;
    sort_undefined(c->syms, &missing, &not_exported);
    if (!missing.empty()) {
        *error = "unresolved symbol" + std::string(missing.size() > 1 ? "s " : " ") + join(missing);
        return false;
    }
    // what the camera does not export is not there on the camera: refused as
    // the checker and the ARM processor refuse it, with the checker's words
    if (!not_exported.empty()) {
        *error = "undefined symbol " + not_exported[0] + " is not exported by the host";
        return false;
    }
    return true;
}

// Loads a checked and probed module: settings, init, callbacks, handlers.
bool load_checked(const Checked& c, std::string* error) {
    const Records& rec = c.records;
    for (auto& l : loaded)
        if (l->m.name == rec.module) {
            *error = "a module named " + rec.module + " is loaded already (" + l->m.file + ")";
            return false;
        }
    void* h = dlopen(c.host_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = dlerror();
        *error = std::string("cannot load: ") + (e ? e : "?");
        return false;
    }
    Runtime rt;
    if (!runtime_records(h, c, &rt, error)) {
        dlclose(h);
        return false;
    }
    auto l = std::make_unique<Loaded>();
    l->defined.insert(c.syms.defined.begin(), c.syms.defined.end());
    Module& m = l->m;
    m.name = rec.module;
    m.file = c.path;
    m.handle = h;
    m.info = rt.info;
    l->cfg = rt.cfg;
    // The lists go only as far as the reader found them, inside their symbols.
    m.has_strings = rec.has_strings;
    m.strings = int(rec.strings.size());
    for (auto& kv : rec.strings)
        if (kv.key == "Description") m.description = kv.value;
    m.params = int(rec.params.size());
    m.cbrs = int(rec.callbacks.size());
    m.prophandlers = int(rec.prophandlers.size());
    m.configs = int(rec.settings.size());
    for (auto& st : rec.settings) l->setting_names.push_back(st.name);

    apply_settings(*l);
    l->on_card = current_values(*l);
    if (rt.info->init) {
        std::pair<kx_init_fn, int> call{rt.info->init, 0};
        initialising = l.get();
        if (!tasks::guarded(call_entry, &call)) kxh::log("module %s: init called exit()", m.name.c_str());
        else if (call.second != 0) kxh::log("module %s: init returned %d", m.name.c_str(), call.second);
        initialising = nullptr;
    }
    m.initialised = true;
    // A stored value its menu refused is replaced on the card at once.
    if (l->on_card != current_values(*l)) save_settings(*l);
    for (int i = 0; i < m.cbrs; i++) events::add_cbr(int(rt.cbrs[i].code), rt.cbrs[i].handler, m.name);
    for (int i = 0; i < m.prophandlers; i++)
        events::add_prop_handler(uint32_t(rt.props[i]->id), rt.props[i]->handler, m.name);

    std::string what = m.description.empty() ? "" : " (\"" + m.description + "\")";
    kxh::log("module %s%s: %d string%s%s, %d param%s, %d callback%s, %d property handler%s, %d setting%s",
             m.name.c_str(), what.c_str(), m.strings, m.strings == 1 ? "" : "s",
             m.has_strings ? "" : " (no list)", m.params, m.params == 1 ? "" : "s", m.cbrs,
             m.cbrs == 1 ? "" : "s", m.prophandlers, m.prophandlers == 1 ? "" : "s", m.configs,
             m.configs == 1 ? "" : "s");
    std::lock_guard g(loaded_m);
    loaded.push_back(std::move(l));
    return true;
}
}  // namespace

bool load_one(const std::string& path, std::string* error) {
    Checked c;
    return check_file(path, &c, error) && probe(c, error) && load_checked(c, error);
}

namespace {
const Runner* runner = nullptr;
}
void set_runner(const Runner* r) { runner = r; }

void* symbol(const Module& m, const char* name) {
    if (runner) return runner->symbol(m, name);
    return m.handle ? dlsym(m.handle, name) : nullptr;
}

int load_all() {
    skipped = 0;
    if (runner) return runner->load_all();
    std::vector<card::Entry> entries;
    std::string error;
    if (!card::list("A:/KX/MODULES", &entries, &error)) {
        kxh::log("no modules: %s", error.c_str());
        return 0;
    }
    // Every module is checked and probed before any init starts a task, so
    // the probes fork a host that runs no other thread of module code.
    struct Candidate {
        std::string name;
        Checked c;
        std::string why;  // non-empty: skipped
    };
    std::vector<Candidate> found;
    for (auto& e : entries) {
        std::string lower;
        for (char ch : e.name) lower.push_back(char(tolower((unsigned char)ch)));
        if (e.is_dir || lower.size() < 3 || lower.compare(lower.size() - 3, 3, ".mo") != 0) continue;
        if (lower == "tcc.mo") continue;  // the script runner's compiler, no records
        Candidate k{e.name, {}, {}};
        if (check_file("A:/KX/MODULES/" + e.name, &k.c, &k.why)) probe(k.c, &k.why);
        found.push_back(std::move(k));
    }
    int count = 0;
    for (auto& k : found) {
        if (k.why.empty() && load_checked(k.c, &k.why)) count++;
        else report_skipped(k.name, k.why);
    }
    kxh::log("%d module%s loaded", count, count == 1 ? "" : "s");
    return count;
}

void deinit_all() {
    if (runner) return runner->deinit_all();
    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) {
        Loaded& l = **it;
        if (l.finished) continue;
        l.finished = true;
        auto* info = (const kx_module_info*)l.m.info;
        if (l.m.initialised && info->deinit) {
            std::pair<kx_init_fn, int> call{info->deinit, 0};
            // A deinit that waits for its task sleeps while time goes on.
            tasks::set_host_sleep(events::run_for);
            bool ok = tasks::guarded(call_entry, &call);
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
    if (runner) return runner->unload_all();
    deinit_all();
    std::lock_guard g(loaded_m);
    while (!loaded.empty()) {
        dlclose(loaded.back()->m.handle);
        loaded.pop_back();
    }
}

void forget_all_keep_loaded() {
    if (runner) return runner->forget_all();
    std::lock_guard g(loaded_m);
    for (auto& l : loaded) leaked_handles.push_back(l->m.handle);
    loaded.clear();
}

int skipped_count() { return skipped; }

void report_skipped(const std::string& file, const std::string& why) {
    kxh::log("module %s skipped: %s", file.c_str(), why.c_str());
    skipped++;
}

void save_changed_settings() {
    if (runner) return runner->save_changed_settings();
    std::lock_guard g(loaded_m);
    for (auto& l : loaded)
        if (!l->finished && l->m.configs && l->on_card != current_values(*l)) save_settings(*l);
}

void check_setting_range(const int* variable, long long min, long long max, const char* label) {
    if (runner) return runner->check_setting_range(variable, min, max, label);
    if (!variable || min >= max) return;
    std::lock_guard g(loaded_m);
    auto check = [&](Loaded& l) {
        for (int i = 0; i < l.m.configs; i++) {
            const kx_config_var* v = l.cfg[i].var;
            if (v->variable != variable || (*variable >= min && *variable <= max)) continue;
            const int def = int(uint32_t(v->default_value));
            kxh::log("%s: %s = %d is outside %lld to %lld (menu entry \"%s\"); the default %d is used",
                     cfg_path(l.m.name).c_str(), l.setting_names[i].c_str(), *variable, min, max,
                     label ? label : "", def);
            *v->variable = def;
        }
    };
    if (initialising) check(*initialising);
    for (auto& l : loaded) check(*l);
}

std::vector<Module> module_list() {
    if (runner) return runner->modules();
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
    if (runner) {
        for (auto& m : modules())
            if (m.name == name) return &m;
        return nullptr;
    }
    for (auto& l : loaded)
        if (l->m.name == name) return &l->m;
    return nullptr;
}

}  // namespace kxh::loader

// -- the script runner's loader ---------------------------------------------------------
using namespace kxh;
namespace {
struct Object {
    void* dl;
    std::set<std::string> defined;
    std::string path;
    int calls = 0;          // module_exec calls running in it, under objects_m
    bool unloaded = false;  // module_unload came while calls ran: the last one closes it
};
std::mutex objects_m;
std::set<Object*> objects;

// Closes the object once unloaded and no call runs in it; under objects_m.
void release(Object* o) {
    if (o->unloaded && o->calls == 0) {
        dlclose(o->dl);
        delete o;
    }
}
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
    std::string path;
    {
        std::lock_guard g(objects_m);
        if (!objects.count(o)) {
            kxh::log("module_exec: not a loaded object");
            return -1;
        }
        fn = name ? loader::sym(o->dl, o->defined, name) : nullptr;
        path = o->path;
        // The call keeps the code mapped: module_unload meanwhile only marks it.
        if (fn) o->calls++;
    }
    if (!fn) {
        kxh::log("module_exec: %s has no function %s", path.c_str(), name ? name : "(null)");
        return -1;
    }
    auto done = [o] {
        std::lock_guard g(objects_m);
        o->calls--;
        release(o);
    };
    if (argc < 0 || argc > 8) {
        kxh::log("module_exec(%s): %d arguments, at most 8", name, argc);
        done();
        return -1;
    }
    kx_word a[8] = {};
    va_list ap;
    va_start(ap, argc);
    for (int i = 0; i < argc; i++) a[i] = va_arg(ap, kx_word);
    va_end(ap);
    // Word arguments in registers and on the stack: passing unused ones is harmless.
    using Fn = kx_sword (*)(kx_word, kx_word, kx_word, kx_word, kx_word, kx_word, kx_word, kx_word);
    kx_sword r = reinterpret_cast<Fn>(fn)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    done();
    return r;
}

int module_unload(void* handle) {
    Object* o = static_cast<Object*>(handle);
    // Never waits for running calls, so a function that unloads its own object
    // does not wait for itself; the last call to return closes the object.
    std::lock_guard g(objects_m);
    if (!objects.erase(o)) return -1;
    o->unloaded = true;
    release(o);
    return 0;
}
}
