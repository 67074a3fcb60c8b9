// The fake host (see fake_host.h). Declares the host functions itself: it cannot
// include the framework's C library header beside the system's.
#include "fake_host.h"

#include <dlfcn.h>
#include <setjmp.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "framework/ops/files.h"

// Exported C functions play the host by working on the process-wide state in the unnamed
// namespace: card files, folder entries, console text, open handles and counters. The fake::
// functions prepare that state and read it back, so a test calls reset(), adds its files and then
// drives the runner. File lookups go through key(), which makes drive and letter case irrelevant.
// A task runs to its end inside task_create on the caller's stack, unless end_task leaves it early
// by longjmp.
#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {
struct File { std::string data; };
struct DirEntry { std::string name; bool is_dir; };
std::map<std::string, std::string> g_files;  // upper-case path -> data
std::vector<std::pair<std::string, DirEntry>> g_entries;  // folder -> entry
bool g_scripts_dir = true;
std::string g_console;
std::vector<std::string> g_notices;
std::vector<fake::MenuAdd> g_menus;
int g_submenus = 0, g_tasks = 0, g_dma = 0, g_tcc = 0;
jmp_buf* g_task_end = nullptr;  // where end_task leaves the running task
bool g_end_in_sleep = false;
long g_dma_calls = 0;
std::string g_tcc_path;
std::map<kx_word, std::pair<std::string, size_t>> g_open;  // handle -> file, position
kx_word g_next_handle = 0x100;
struct Search { std::string folder; size_t next; };
std::map<kx_word, Search> g_searches;
int32_t g_slot = 0;           // the script slot property
bool g_slot_known = false;    // the host has the property once it was written

// "A:/KX/scripts/a.c" and "KX/SCRIPTS/A.C" both become "KX/SCRIPTS/A.C".
std::string key(std::string p) {
    if (p.rfind("A:/", 0) == 0) p = p.substr(3);
    // The cast matters: toupper is undefined for a negative char.
    for (char& c : p) c = (char)toupper((unsigned char)c);
    return p;
}
// Keeps the closing slash, "KX/SCRIPTS/A.C" giving "KX/SCRIPTS/", so a search must name its folder
// with the slash to match. A path without one lies in "".
std::string folder_of(const std::string& path) {
    size_t s = path.rfind('/');
    return s == std::string::npos ? "" : key(path.substr(0, s + 1));
}
// The name goes to a byte offset in the zeroed entry and is cut to the room left there.
void fill(struct fio_dirent* e, const DirEntry& d) {
    memset(e, 0, FIO_DIRENT_SIZE);
    e->attr = d.is_dir ? FIO_ATTR_DIRECTORY : 0;
    snprintf((char*)e + FIO_DIRENT_NAME_OFFSET, FIO_DIRENT_SIZE - FIO_DIRENT_NAME_OFFSET, "%s",
             d.name.c_str());
}
bool find_in(Search& s, struct fio_dirent* e) {
    for (; s.next < g_entries.size(); s.next++)
        if (g_entries[s.next].first == s.folder) {
            // Steps past the match here because the return skips the loop's own increment;
            // otherwise the next call would find the same entry again.
            fill(e, g_entries[s.next++].second);
            return true;
        }
    return false;
}
}  // namespace

namespace fake {
int probe_value = 0;
void reset() {
    g_files.clear();
    g_entries.clear();
    g_scripts_dir = true;
    g_console.clear();
    g_notices.clear();
    g_menus.clear();
    g_submenus = g_tasks = 0;
    g_open.clear();
    g_searches.clear();
    probe_value = 0;
    g_slot = 0;
    g_slot_known = false;
}
void set_slot_holder(int who) {
    g_slot = who;
    g_slot_known = true;
}
int slot_holder() { return g_slot; }
void add_file(const std::string& path, const std::string& data) {
    g_files[key(path)] = data;
    size_t s = path.rfind('/');
    g_entries.push_back({folder_of(path), {path.substr(s + 1), false}});
}
void add_dir(const std::string& path) {
    size_t s = path.rfind('/');
    g_entries.push_back({folder_of(path), {path.substr(s + 1), true}});
}
void remove_scripts_dir() { g_scripts_dir = false; }
std::string& console() { return g_console; }
std::vector<std::string>& notices() { return g_notices; }
std::vector<MenuAdd>& menus_added() { return g_menus; }
int& submenus_opened() { return g_submenus; }
int& tasks_started() { return g_tasks; }
void set_tcc_module(const std::string& p) { g_tcc_path = p; }
int dma_live() { return g_dma; }
long dma_calls() { return g_dma_calls; }
int tcc_live() { return g_tcc; }
void end_task() {
    g_end_in_sleep = false;
    longjmp(*g_task_end, 1);
}
void end_task_in_next_sleep() { g_end_in_sleep = true; }
}  // namespace fake

// -- files -------------------------------------------------------------------------
extern "C" {
__attribute__((visibility("default"))) const char* module_card_drive = "A:/";
}

// Returns 1 both for a removed scripts folder and for a folder with no entries.
FAKE_API kx_word FIO_FindFirstEx(const char* folder, struct fio_dirent* e) {
    std::string f = key(folder);
    if (f == "KX/SCRIPTS/" && !g_scripts_dir) return 1;
    Search s{f, 0};
    if (!find_in(s, e)) return 1;
    kx_word h = g_next_handle += 2;
    // Saved after the first match, so FIO_FindNextEx resumes behind it.
    g_searches[h] = s;
    return h;
}
// 0 means e was filled; 1 means the end of the list or an unknown handle.
FAKE_API int FIO_FindNextEx(kx_word h, struct fio_dirent* e) {
    auto it = g_searches.find(h);
    return it != g_searches.end() && find_in(it->second, e) ? 0 : 1;
}
FAKE_API void FIO_CleanupAfterFindNext_maybe(kx_word h) { g_searches.erase(h); }

// Copies at most size bytes, adds no terminator and returns the count, or -1 for a missing file.
FAKE_API int read_file(const char* path, void* buf, int size) {
    auto it = g_files.find(key(path));
    if (it == g_files.end()) return -1;
    int n = (int)std::min<size_t>(it->second.size(), (size_t)size);
    memcpy(buf, it->second.data(), n);
    return n;
}
FAKE_API void* alloc_dma_memory(size_t size) {
    g_dma++;
    g_dma_calls++;
    // malloc(0) may return null, which a caller would take for failure, so one byte is asked for.
    return malloc(size ? size : 1);
}
FAKE_API void free_dma_memory(void* p) {
    if (p) g_dma--;
    free(p);
}
// The block comes from alloc_dma_memory and belongs to the caller, who must release it with
// free_dma_memory. The added zero byte is not part of *size.
FAKE_API char* read_entire_file(const char* path, int* size) {
    auto it = g_files.find(key(path));
    if (it == g_files.end()) return nullptr;
    char* b = (char*)alloc_dma_memory(it->second.size() + 1);
    memcpy(b, it->second.data(), it->second.size());
    b[it->second.size()] = 0;
    if (size) *size = (int)it->second.size();
    return b;
}
FAKE_API int FIO_GetFileSize(const char* path, uint32_t* size) {
    auto it = g_files.find(key(path));
    if (it == g_files.end()) return -1;
    *size = (uint32_t)it->second.size();
    return 0;
}
// Opens existing files only, whatever the mode; 0 means failure.
FAKE_API kx_word FIO_Open(const char* path, int mode) {
    auto it = g_files.find(key(path));
    if (it == g_files.end()) return 0;
    kx_word h = g_next_handle += 2;
    g_open[h] = {it->first, 0};
    return h;
}
FAKE_API int FIO_ReadFile(kx_word h, void* buf, int size) {
    auto it = g_open.find(h);
    if (it == g_open.end()) return -1;
    const std::string& d = g_files[it->second.first];
    // Clipped to what is left, so reading at the end returns 0.
    size_t n = std::min<size_t>((size_t)size, d.size() - it->second.second);
    memcpy(buf, d.data() + it->second.second, n);
    it->second.second += n;
    return (int)n;
}
FAKE_API int FIO_CloseFile(kx_word h) { return g_open.erase(h) ? 0 : -1; }
// Nonzero means equal, the reverse of strcmp.
FAKE_API int streq(const char* a, const char* b) { return strcmp(a, b) == 0; }

// -- console, screen, menus ----------------------------------------------------------
static void append(const char* fmt, va_list ap) {
    char buf[2048];
    vsnprintf(buf, sizeof buf, fmt, ap);
    g_console += buf;
}
FAKE_API int console_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    append(fmt, ap);
    va_end(ap);
    return 0;
}
FAKE_API int console_puts(const char* s) {
    g_console += s;
    return 0;
}
FAKE_API int kx_puts(const char* s) {
    g_console += s;
    g_console += '\n';
    return 0;
}
FAKE_API int kx_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    append(fmt, ap);
    va_end(ap);
    return 0;
}
FAKE_API void kx_exit(int) { abort(); }
FAKE_API int kx_fclose(void*) { return 0; }
FAKE_API size_t kx_fwrite(const void*, size_t, size_t, void*) { return 0; }
FAKE_API void console_show(void) {}
FAKE_API void console_hide(void) {}
FAKE_API void console_clear(void) {}
FAKE_API void console_set_help_text(const char*) {}
FAKE_API void console_set_status_text(const char* t) { g_console += std::string("[status ") + t + "]"; }
FAKE_API void NotifyBox(int ms, const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    g_notices.push_back(buf);
}
FAKE_API void bmp_fill(int, int, int, int, int) {}
FAKE_API void big_bmp_printf(unsigned, int, int, const char*, ...) {}
FAKE_API int menu_add(const char* menu, void*, int count) {
    g_menus.push_back({menu, count});
    return 0;
}
FAKE_API void menu_open_submenu(void*, int) { g_submenus++; }
FAKE_API void gui_stop_menu(void) {}
FAKE_API int gui_menu_shown(void) { return 0; }
FAKE_API void redraw(void) {}
FAKE_API int get_halfshutter_pressed(void) { return 0; }
FAKE_API void beep(void) {}
// Properties: only the script slot, shared with the other script runner.
FAKE_API int prop_read(kx_word id, void* value, int size) {
    if (id != 0x8000FF01u || !g_slot_known) return -1;
    if (value && size >= 4) memcpy(value, &g_slot, 4);
    return 4;
}
FAKE_API int prop_request(kx_word id, const void* value, int length) {
    if (id != 0x8000FF01u || !value || length != 4) return -1;
    memcpy(&g_slot, value, 4);
    g_slot_known = true;
    return 0;
}
// the camera's functions for scripts: no camera behind them here (properties: above)
FAKE_API kx_word get_ms_clock(void) { return 0; }
FAKE_API int take_picture(char* path, int size) {
    if (size > 0) path[0] = 0;
    return 0;
}
FAKE_API int button_inject(int, int) { return -1; }
FAKE_API int button_held(int) { return -1; }
FAKE_API void movie_start(void) {}
FAKE_API void movie_stop(void) {}
extern "C" {
__attribute__((visibility("default"))) int kx_started = 1;
}

// -- tasks, memory, cpu ------------------------------------------------------------------
FAKE_API void msleep(int) {
    if (g_end_in_sleep) fake::end_task();
}
// Runs the task at once: the tests see a whole run per start.
FAKE_API kx_word task_create(const char*, int, int, void (*entry)(void*), void* arg) {
    g_tasks++;
    jmp_buf here;
    jmp_buf* outer = g_task_end;
    g_task_end = &here;
    if (setjmp(here) == 0) entry(arg);
    g_task_end = outer;
    return 0;
}
// A fake task ends only in a sleep, where the host's would still be parked:
// it counts as there.
FAKE_API kx_word get_current_task(void) { return 1; }
FAKE_API const char* get_task_name_from_id(int) { return "run_script"; }
FAKE_API void* tcc_malloc(size_t n) {
    void* p = malloc(n);
    if (p) g_tcc++;
    return p;
}
FAKE_API void tcc_free(void* p) {
    if (p) g_tcc--;
    free(p);
}
FAKE_API void cpu_clean_dcache(void) {}

// -- modules -------------------------------------------------------------------------------
FAKE_API void* module_load(const char* path) {
    // Only the compiler's path loads, in any letter case.
    if (key(path) != "KX/MODULES/TCC.MO" || g_tcc_path.empty()) return nullptr;
    return dlopen(g_tcc_path.c_str(), RTLD_NOW | RTLD_LOCAL);
}
FAKE_API intptr_t module_exec(void* h, const char* name, int argc, ...) {
    void* fn = dlsym(h, name);
    if (!fn) return 0;
    va_list ap;
    va_start(ap, argc);
    // Missing arguments are passed as 0 and those after the third are dropped. Each is read as a
    // kx_word, so callers must pass that type.
    kx_word a[3] = {0, 0, 0};
    for (int i = 0; i < argc && i < 3; i++) a[i] = va_arg(ap, kx_word);
    va_end(ap);
    return ((intptr_t(*)(kx_word, kx_word, kx_word))fn)(a[0], a[1], a[2]);
}
FAKE_API int module_unload(void* h) { return h ? dlclose(h) : -1; }
