// The module loader: KX/MODULES/*.mo (except tcc.mo) in name order, their records,
// saved settings, init/deinit, and the script runner's module_load/exec/unload.
#pragma once

#include <cstdint>
#include <functional>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace kxh::loader {

struct Module {
    std::string name;         // from the info record
    std::string file;         // card path
    std::string description;  // "Description" string, may be empty
    void* handle = nullptr;
    const void* info = nullptr;  // kx_module_info*
    int strings = 0, params = 0, cbrs = 0, prophandlers = 0, configs = 0;
    bool has_strings = false;
    bool initialised = false;
};

// Loads every module of the card. Returns how many loaded; every failure is on
// the host log with the module's file name and the reason.
int load_all();
// How many modules the last load_all skipped (each with its reason on the log).
int skipped_count();
// Logs "module FILE skipped: WHY" and counts it (either processor's loader).
void report_skipped(const std::string& file, const std::string& why);
// Loads one module file (card path); false with the reason.
bool load_one(const std::string& camera_path, std::string* error);
// deinit in reverse load order, settings written back, dlclose.
void unload_all();
const std::vector<Module>& modules();
const Module* find(const std::string& name);

// Saved settings (KX/SETTINGS/<module>.cfg): "name = value" lines, # comments.
struct Setting { std::string name; long long value; };
struct CfgFile {
    std::vector<Setting> settings;
    std::vector<std::string> problems;  // "line 3: ..." for each skipped line
};
CfgFile parse_cfg(const std::string& text);
// Writes the settings file of every module whose values changed since its file
// was read or written (after a menu edit, so a kill or power cut loses nothing).
void save_changed_settings();
// A menu entry edits *variable within min..max: when it is a module's setting
// holding a stored value outside that range, the value is logged and replaced
// by the setting's default.
void check_setting_range(const int* variable, long long min, long long max, const char* label);
std::string format_cfg(const std::string& module, const std::vector<Setting>& settings);
// A module's settings file on the card, whichever processor holds the variables.
std::string cfg_path(const std::string& module);
// Reads the file (absent: nothing happens) and calls set(i, value) for each value
// of names[i]; names no setting claims are logged and kept in *extra.
void read_settings(const std::string& module, const std::vector<std::string>& names,
                   const std::function<void(size_t, int32_t)>& set, std::vector<Setting>* extra);
// Writes values and then extra through card::write (a temporary name, renamed
// when whole): a kill or a full card leaves the old file. A failure is logged.
void write_settings(const std::string& module, std::vector<Setting> values, const std::vector<Setting>& extra);

// Undefined symbols of a module file that the host cannot resolve (empty when
// all resolve); error set when the file is not a readable ELF shared object.
bool unresolved_symbols(const std::string& host_path, std::vector<std::string>* missing,
                        std::vector<std::string>* not_exported, std::string* error);
// The host export lists (framework/exports/*.txt), desktop renames applied.
const std::vector<std::string>& export_names();
}  // namespace kxh::loader

namespace kxh::loader {
// Another processor's module loader (the ARM946E-S, host/arm946): while one is
// set, the card's modules load, deinit and unload through it and modules()
// lists its modules. nullptr: the desktop's own.
struct Runner {
    int (*load_all)();
    void (*deinit_all)();
    void (*unload_all)();
    void (*forget_all)();
    std::vector<Module> (*modules)();
    // A function of a loaded module the host calls by name (the raw recorder's
    // trigger), as a host function pointer; null when the module has none.
    void* (*symbol)(const Module& m, const char* name);
    void (*save_changed_settings)();
    void (*check_setting_range)(const int* variable, long long min, long long max, const char* label);
};
void set_runner(const Runner* r);
// A module's function by name, whichever processor runs it (null when none).
void* symbol(const Module& m, const char* name);

// Shutdown in steps (machine.cpp): deinit + settings, then unload or, when tasks
// still run module code, keep the objects mapped.
void deinit_all();
void forget_all_keep_loaded();
bool ignorable(const std::string& symbol);
std::string join(const std::vector<std::string>& v);
void* sym(void* handle, const std::set<std::string>& defined, const std::string& name);
}  // namespace kxh::loader
