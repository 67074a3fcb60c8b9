/*
 * Answers the host calls in memory: drawing, watchpoint, file, menu and task calls leave their
 * arguments or a count in the one global Host, where tests read them back. task_create does not
 * start anything; a test calls host.task_fn itself, and msleep passes control back through
 * on_sleep, so task and test take turns on one thread. The records add up until reset puts a new
 * Host in place.
 */
#include "fake_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "framework/font.h"
#include "framework/ops/files.h"
#include "framework/ops/memory.h"
#include "framework/ops/tasks.h"

namespace fake {
Host host;

void reset() { host = Host{}; }

std::vector<Watch> live_watches() {
    std::vector<Watch> v;
    // Keeps the order of adding and leaves out deleted watchpoints and zero handles.
    for (const Watch& w : host.added) {
        bool gone = false;
        for (kx_word d : host.deleted) gone |= d == w.handle;
        if (!gone && w.handle) v.push_back(w);
    }
    return v;
}

std::string format(const char* fmt, va_list ap) {
    // Text beyond 511 characters is cut off.
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    return buf;
}
}  // namespace fake

using fake::host;

extern "C" {
struct kx_font font_small = {14, 7};
struct kx_font font_med = {20, 10};
struct kx_font font_large = {32, 16};

int gdb_setup(void) {
    host.setups++;
    return 0;
}
kx_word gdb_add_watchpoint(kx_word address, kx_word flags, kx_gdb_handler handler) {
    // Handles start at 100 and rise by one, so none is 0, the value that live_watches skips.
    kx_word h = host.added.size() + 100;
    host.added.push_back({h, address, flags, handler});
    return h;
}
int gdb_delete_bkpt(kx_word handle) {
    host.deleted.push_back(handle);
    return 0;
}

void* shoot_malloc(size_t size) {
    // A refused request is not recorded, so allocated lists only real blocks and can be compared
    // with freed.
    if (host.fail_alloc) return nullptr;
    void* p = std::malloc(size);
    host.allocated.push_back(p);
    host.alloc_sizes.push_back(size);
    return p;
}
void shoot_free(void* p) {
    host.freed.push_back(p);
    std::free(p);
}

const char* get_dcim_dir(void) { return "A:/DCIM/100KXCAM/"; }
kx_word FIO_CreateFileEx(const char* path) {
    // The path is recorded even when creation is set to fail. 7 is the one valid handle, 0 means
    // failure.
    host.created.push_back(path);
    return host.fail_create ? 0 : 7;
}
int FIO_WriteFile(kx_word handle, const void* data, int bytes) {
    if (handle != 7 || bytes < 0) return -1;
    host.file.append((const char*)data, (size_t)bytes);
    return bytes;
}
int FIO_CloseFile(kx_word handle) {
    host.closes++;
    return handle == 7 ? 0 : -1;
}

int console_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    host.console.push_back(fake::format(fmt, ap));
    va_end(ap);
    return 0;
}
void bmp_printf(unsigned font, int x, int y, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    host.texts.push_back({font, x, y, fake::format(fmt, ap)});
    va_end(ap);
}
void bmp_fill(int colour, int x, int y, int w, int h) { host.fills.push_back({colour, x, y, w, h}); }
void msleep(int) {
    // No time passes. The count goes up first, so the first sleep is number 1.
    int n = ++host.sleeps;
    if (host.on_sleep) host.on_sleep(n);
}
void beep(void) { host.beeps++; }
kx_word task_create(const char* name, int priority, int stack, kx_task_fn fn, void*) {
    host.tasks.push_back(std::string(name) + " " + std::to_string(priority) + " " + std::to_string(stack));
    // Only the latest task's function is kept.
    host.task_fn = fn;
    return 1;
}
int menu_add(const char* menu, struct kx_menu_entry* first, int count) {
    host.menus.push_back(std::string(menu) + "/" + (first && first->name ? first->name : "") + " x" +
                         std::to_string(count));
    return 0;
}
int gui_menu_shown(void) { return host.menu_shown ? 1 : 0; }
}
