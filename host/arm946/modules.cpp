/*
 * Takes the card's modules on the emulated processor from link to unload. load_all finds the ARM
 * build of each, links them before the first init runs, then goes through them in name order:
 * saved settings, init, registration of callbacks and property handlers, and a place in the loaded
 * list. Setting values live in guest RAM, and each list entry keeps a snapshot of them, so
 * comparing the two shows when the card needs a write. deinit_all works through the list
 * backwards, and unload_all then empties it. The loader reaches these functions through the table
 * that modules_runner returns.
 */
#include "modules.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "framework/ops/files.h"
#include "host/arm946/debugger.h"
#include "host/arm946/processor.h"
#include "host/arm946/raw.h"
#include "host/arm946/thunks.h"
#include "host/card/card.h"
#include "host/core/core.h"
#include "host/events/events.h"
#include "host/loader/image.h"
#include "shared/records/records.h"
#include "host/tasks/tasks.h"

namespace kxh::arm946 {
namespace {

struct Loaded {
    loader::Module m;
    kxb::Module linked;
    std::vector<loader::Setting> extra_settings;  // cfg lines no setting claims
    std::vector<int32_t> on_card;                 // the values its settings file holds
    // Set by deinit_all, after which the entry stays listed but is neither deinitialised nor saved
    // again.
    bool finished = false;
};
// Recursive because deinit_all holds it while guest code runs, and a host call made by that code
// on the same thread may need it again.
std::recursive_mutex loaded_m;
std::vector<Loaded> loaded;
Loaded* initialising = nullptr;  // the module whose init runs (not in the list yet)


// An address outside guest RAM reads as 0.
int32_t guest_int(uint32_t g) {
    int32_t v = 0;
    if (void* p = host_ptr(g, 4)) memcpy(&v, p, 4);
    return v;
}

// The names go in the order of linked.settings, so the index handed back picks the right variable.
// Lines that match no name are kept in extra_settings for save_settings to write back.
void apply_settings(Loaded& l) {
    std::vector<std::string> names;
    for (auto& st : l.linked.settings) names.push_back(st.name);
    loader::read_settings(l.m.name, names, [&](size_t i, int32_t v) {
        if (void* p = host_ptr(l.linked.settings[i].variable, 4)) memcpy(p, &v, 4);
    }, &l.extra_settings);
}

// Values come in the order of linked.settings, which lets two snapshots be compared with a plain
// ==.
std::vector<int32_t> current_values(const Loaded& l) {
    std::vector<int32_t> v;
    for (auto& st : l.linked.settings) v.push_back(guest_int(st.variable));
    return v;
}

void save_settings(Loaded& l) {
    if (l.linked.settings.empty()) return;
    l.on_card = current_values(l);
    std::vector<loader::Setting> out;
    for (auto& st : l.linked.settings) out.push_back({st.name, guest_int(st.variable)});
    loader::write_settings(l.m.name, out, l.extra_settings);
}

// An ELF file for the ARM (32-bit, little-endian, machine 40).
bool is_arm_elf(const std::string& host_path) {
    std::ifstream f(host_path, std::ios::binary);
    unsigned char h[20] = {};
    f.read(reinterpret_cast<char*>(h), sizeof h);
    // The literal is in two pieces because E is a hex digit and would otherwise be taken into the
    // \x escape. A file shorter than 20 bytes fails on gcount.
    return f.gcount() == sizeof h && !memcmp(h, "\x7f" "ELF", 4) && h[4] == 1 && h[5] == 1 && h[18] == 40 && h[19] == 0;
}

bool camera_build(const std::string& name, std::string* path, std::string* error) {
    card::Resolved r;
    if (!card::resolve("A:/KX/MODULES/" + name, &r, error)) return false;
    return camera_build_of(r.host_path, path, error);
}

int load_all() {
    std::vector<card::Entry> entries;
    std::string error;
    if (!card::list("A:/KX/MODULES", &entries, &error)) {
        kxh::log("no modules: %s", error.c_str());
        return 0;
    }
    // Link and init order then depend on the names alone, not on the order the card lists them.
    std::sort(entries.begin(), entries.end(), [](const card::Entry& a, const card::Entry& b) { return a.name < b.name; });
    struct Candidate {
        std::string name, why;
        kxb::Module linked;
    };
    std::vector<Candidate> found;
    for (auto& e : entries) {
        std::string lower;
        for (char ch : e.name) lower.push_back(char(tolower((unsigned char)ch)));
        if (e.is_dir || lower.size() < 3 || lower.compare(lower.size() - 3, 3, ".mo") != 0) continue;
        if (lower == "tcc.mo") continue;  // the script runner's compiler, no records
        Candidate k{e.name, {}, {}};
        std::string path;
        if (camera_build(e.name, &path, &k.why)) {
            // The CPU lock covers the engine only while linking. It is a ticket lock and not
            // recursive, so a Guard still held when call() runs below would wait for itself
            // forever.
            Guard g;
            kxb::Bench& b = bench();
            if (b.load_module(path, &k.why)) {
                k.linked = b.modules().back();
            } else if (k.why.compare(0, path.size() + 2, path + ": ") == 0) {
                // Drops the leading path: "/x/a.mo: bad record" becomes "bad record".
                k.why.erase(0, path.size() + 2);
            }
        }
        // Failures are kept too, with why filled in, so the second pass reports them in their
        // place among the others.
        found.push_back(std::move(k));
    }
    {
        Guard g;
        debugger::wait_before_init(bench());  // every module linked, none initialised
    }
    int count = 0;
    for (auto& k : found) {
        if (!k.why.empty()) {
            loader::report_skipped(k.name, k.why);
            continue;
        }
        Loaded l;
        l.linked = k.linked;
        loader::Module& m = l.m;
        m.name = k.linked.name;
        m.file = "A:/KX/MODULES/" + k.name;
        m.description = k.linked.description;
        m.has_strings = k.linked.has_strings;
        m.strings = k.linked.strings;
        m.params = k.linked.params;
        m.cbrs = int(k.linked.cbrs.size());
        m.prophandlers = int(k.linked.props.size());
        m.configs = int(k.linked.settings.size());
        // Settings must be in guest RAM before init, which may read them. The snapshot is taken
        // between the two, so a value replaced during init shows up as a difference afterwards.
        apply_settings(l);
        l.on_card = current_values(l);
        if (k.linked.init) {
            uint32_t r = 0;
            // While init runs, l is a local outside the list, and this pointer is how
            // check_setting_range finds it. It has to be cleared before l is moved away.
            initialising = &l;
            Outcome o = call(k.linked.init, {}, &r);
            initialising = nullptr;
            if (o == Outcome::Exited) kxh::log("module %s: init called exit()", m.name.c_str());
            else if (o == Outcome::Returned && r != 0) kxh::log("module %s: init returned %d", m.name.c_str(), int(r));
        }
        // Reached whatever the outcome of init: an exit, a fault or a nonzero result still leaves
        // the module registered and counted.
        m.initialised = true;
        // A stored value its menu refused is replaced on the card at once.
        if (l.on_card != current_values(l)) save_settings(l);
        for (auto& c : k.linked.cbrs)
            if (auto fn = thunks::cbr_for(c.handler)) events::add_cbr(int(c.code), fn, m.name);
        for (auto& p : k.linked.props)
            if (auto fn = thunks::prop_for(p.handler)) events::add_prop_handler(p.id, fn, m.name);
        std::string what = m.description.empty() ? "" : " (\"" + m.description + "\")";
        kxh::log("module %s%s: %d string%s%s, %d param%s, %d callback%s, %d property handler%s, %d setting%s",
                 m.name.c_str(), what.c_str(), m.strings, m.strings == 1 ? "" : "s",
                 m.has_strings ? "" : " (no list)", m.params, m.params == 1 ? "" : "s", m.cbrs,
                 m.cbrs == 1 ? "" : "s", m.prophandlers, m.prophandlers == 1 ? "" : "s", m.configs,
                 m.configs == 1 ? "" : "s");
        {
            // The move comes last because m refers into l.
            std::lock_guard g(loaded_m);
            loaded.push_back(std::move(l));
        }
        count++;
    }
    kxh::log("%d module%s loaded", count, count == 1 ? "" : "s");
    return count;
}

void deinit_all() {
    std::lock_guard g(loaded_m);
    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) {
        Loaded& l = *it;
        if (l.finished) continue;
        // Marked before the guest's deinit runs, so a nested or later pass, such as the one
        // unload_all makes, skips this module.
        l.finished = true;
        if (l.m.initialised && l.linked.deinit) {
            // A deinit that waits for its task sleeps while time goes on.
            tasks::set_host_sleep(events::run_for);
            Outcome o = call(l.linked.deinit, {});
            tasks::set_host_sleep(nullptr);
            if (o == Outcome::Exited) kxh::log("module %s: deinit called exit()", l.m.name.c_str());
        }
        l.m.initialised = false;
        events::remove_cbrs_of(l.m.name);
        events::remove_prop_handlers_of(l.m.name);
        // Saved after deinit so that values it changes reach the card as well.
        save_settings(l);
    }
}

// The guest blocks go with the engine at the next boot.
void unload_all() {
    deinit_all();
    std::lock_guard g(loaded_m);
    loaded.clear();
}

void save_changed_settings() {
    std::lock_guard g(loaded_m);
    for (auto& l : loaded)
        if (!l.finished && !l.linked.settings.empty() && l.on_card != current_values(l)) save_settings(l);
}

// The variable arrives as a host pointer and is matched by its guest address; one outside guest
// RAM gives 0 and is ignored, as is an empty range. With 0 to 10, a stored 12 is logged and
// replaced by the default, while 10 stays.
void check_setting_range(const int* variable, long long min, long long max, const char* label) {
    uint32_t at = guest_addr(variable);
    if (!at || min >= max) return;
    std::lock_guard g(loaded_m);
    auto check = [&](Loaded& l) {
        for (auto& st : l.linked.settings) {
            int32_t v = guest_int(st.variable);
            if (st.variable != at || (v >= min && v <= max)) continue;
            kxh::log("%s: %s = %d is outside %lld to %lld (menu entry \"%s\"); the default %d is used",
                     loader::cfg_path(l.m.name).c_str(), st.name.c_str(), v, min, max, label ? label : "",
                     st.default_value);
            if (void* p = host_ptr(st.variable, 4)) memcpy(p, &st.default_value, 4);
        }
    };
    if (initialising) check(*initialising);
    for (auto& l : loaded) check(l);
}

std::vector<loader::Module> list() {
    std::lock_guard g(loaded_m);
    std::vector<loader::Module> v;
    for (auto& l : loaded) v.push_back(l.m);
    return v;
}

// A known module without that symbol still goes to vault_function, with address 0; only an unknown
// module name gives nullptr here.
void* symbol(const loader::Module& m, const char* name) {
    for (auto& l : loaded)
        if (l.m.name == m.name) {
            auto it = l.linked.symbols.find(name);
            return vault_function(name, it == l.linked.symbols.end() ? 0 : it->second);
        }
    return nullptr;
}

// The entries are positional, so their order must follow Runner's fields; unload_all fills two of
// them.
const loader::Runner runner{load_all,  deinit_all, unload_all,           unload_all,
                            list,      symbol,     save_changed_settings, check_setting_range};

}  // namespace

bool camera_build_of(const std::string& host_path, std::string* path, std::string* error) {
    if (is_arm_elf(host_path)) {
        *path = host_path;
        return true;
    }
    // A desktop module: the ARM module its records name (a card's file may be a
    // copy under another name); one without records (the compiler object) by
    // its file name.
    std::string file = std::filesystem::path(host_path).filename().string();
    std::string data, unreadable;  // why the desktop reader refused it: chosen by its file name
    {
        std::ifstream in(host_path, std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    kx::records::Image image;
    if (loader::desktop_image(data, &image, &unreadable)) {
        kx::records::Records records = kx::records::read_records(image);
        // A card file copy.mo whose records name the module zebra is looked up as zebra.mo.
        if (!records.module.empty()) file = records.module + ".mo";
    }
    std::filesystem::path other = std::filesystem::path(arm_modules_dir()) / file;
    std::error_code ec;
    // The error_code form reports a missing or unreadable path as false instead of throwing.
    if (!std::filesystem::is_regular_file(other, ec)) {
        // the reader's reason, as --cpu native would give it, for a damaged file
        *error = "no camera build of it (not an ARM module" + (unreadable.empty() ? "" : ": " + unreadable) +
                 "; and no " + other.string() + ")";
        return false;
    }
    *path = other.string();
    return true;
}

// Empties the list without running deinit or saving. The processor's boot calls it once a new
// engine is up, when guest addresses from an earlier boot no longer mean anything.
const loader::Runner& modules_runner() {
    std::lock_guard g(loaded_m);
    loaded.clear();
    return runner;
}

}  // namespace kxh::arm946
