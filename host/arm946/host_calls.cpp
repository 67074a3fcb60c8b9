// Each adaptor reads the guest's arguments, turns guest pointers into host
// pointers into guest RAM (bounded by the size the call names), calls the
// facility's own exported function, and turns what it returns into guest
// words: memory from the guest heap, texts copied into guest memory.
#include "host_calls.h"

#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "framework/menu.h"
#include "framework/ops/camera.h"
#include "framework/ops/console.h"
#include "framework/ops/control.h"
#include "framework/ops/draw.h"
#include "framework/ops/files.h"
#include "framework/ops/memory.h"
#include "framework/ops/naming.h"
#include "framework/ops/raw.h"
#include "framework/ops/sensor.h"
#include "framework/ops/tasks.h"
#include "host/arm946/menus.h"
#include "host/arm946/modules.h"
#include "host/arm946/processor.h"
#include "host/arm946/raw.h"
#include "host/arm946/thunks.h"
#include "host/card/card.h"
#include "host/console/console.h"
#include "host/core/core.h"
#include "host/tasks/tasks.h"

extern "C" {
// Kept opaque here: the adaptors only pass the pointer on, and the guest sees a number from the
// streams map in its place.
struct kx_stream;
// These four are declared by hand with C linkage, which carries no parameter types, so a signature
// that drifts from its definition would still link.
kx_stream* kx_fopen(const char* path, const char* mode);
size_t kx_fread(void* buf, size_t size, size_t count, kx_stream* s);
size_t kx_fwrite(const void* buf, size_t size, size_t count, kx_stream* s);
int kx_fclose(kx_stream* s);
}

namespace kxh::arm946 {

// Arguments 0 to 3 come from the saved registers and later ones from the guest's stack: argument 4
// is the word at sp, argument 10 the one at sp + 24. A stack slot that host_ptr cannot map reads
// as 0. i must not be negative.
uint32_t Args::operator[](int i) const {
    if (i < 4) return r[i];
    uint32_t v = 0;
    if (void* p = host_ptr(sp + 4 * uint32_t(i - 4), 4)) memcpy(&v, p, 4);
    return v;
}

namespace {

// Gives a copy of its own. The adaptors use it as a temporary, so its c_str() holds only until the
// end of the expression that makes the host call.
std::string text(const Args& a, int i) { return guest_string(a[i]); }
// A buffer of n bytes at argument i: null for a null pointer or one outside RAM.
void* buffer(const Args& a, int i, uint32_t n) { return a[i] ? host_ptr(a[i], n ? n : 1) : nullptr; }
// Host code wrote guest memory that may hold code the engine translated.
void wrote(uint32_t guest, uint32_t n) {
    Guard g;
    // The guest may pass an address through the uncached alias, so that bit is cleared first and
    // the range names the plain address.
    bench().invalidate_code(guest & ~KXB_UNCACHED, n);
}
uint64_t word(uint32_t v) { return v; }
// Goes through uint32_t so that the sign does not spread into the high word: -1 becomes
// 0x00000000FFFFFFFF, which leaves r1 at 0. A direct conversion to 64 bits would fill r1 with
// ones.
uint64_t sword(int v) { return uint32_t(v); }

// The C library's streams (the firmware's fopen & co.): small handles.
std::mutex streams_m;
// Guest handle to host stream. Reads and changes hold streams_m, as do those of next_stream.
std::map<uint32_t, kx_stream*> streams;
// Starts at 1 because 0 is what the guest gets when an open fails.
uint32_t next_stream = 1;

// Null for a handle that was not given out or is already closed; the read and write adaptors
// answer that with 0. The lock covers the look-up only, not the use of the stream afterwards.
kx_stream* stream(uint32_t h) {
    std::lock_guard g(streams_m);
    auto it = streams.find(h);
    return it == streams.end() ? nullptr : it->second;
}

// Moves the block each time, even when it shrinks. The old block is freed only once the new one
// exists, so on failure the guest gets 0 and still owns the old one. A null p makes it a plain
// allocation.
uint64_t realloc_guest(uint32_t p, uint32_t size) {
    Guard g;
    kxb::Bench& b = bench();
    uint32_t old = p ? b.heap_size_of(p) : 0;
    // A size of 0 for a non-null pointer is taken to mean that it is no heap block: nothing is
    // allocated or freed.
    if (p && !old) return 0;
    uint32_t q = b.heap_alloc(size);
    if (q && p) {
        // Copies the smaller of the two sizes: growing 100 bytes to 300 copies 100, shrinking 300
        // to 100 also copies 100. p may carry the uncached bit, which must go before it can serve
        // as an offset into RAM.
        memmove(b.ram() + q, b.ram() + (p & ~KXB_UNCACHED), std::min(old, size));
        b.heap_free(p);
    }
    return q;
}

// Shared by the three free operations. Null is ignored; a pointer the heap refuses is logged under
// the name the guest called, and the guest goes on.
void free_guest(const Args& a) {
    if (!a[0]) return;
    bool ok;
    {
        Guard g;
        ok = bench().heap_free(a[0]);
    }
    if (!ok) kxh::log("%s(0x%x): not an allocated block", a.name->c_str(), a[0]);
}

// A named function and not a lambda in the table, so that sleep_call() hands out the same pointer
// that the msleep entry holds.
uint64_t sleep_adaptor(const Args& a) {
    msleep(int(a[0]));
    return 0;
}

// One row of the export table. HostFn is a plain function pointer, so the lambdas in the rows
// cannot capture anything.
struct Named {
    const char* name;
    HostFn fn;
};

// Firmware primitives (traps.h): the firmware formats, the host shows.
const std::pair<uint32_t, HostFn> primitives[] = {
    {KXB_T_WRITE,
     [](const Args& a) -> uint64_t {
         // A length above 1 MiB is cut to 1048576 bytes, and the bounds check below then applies
         // to the cut length.
         uint32_t n = std::min<uint32_t>(a[1], 1u << 20);
         if (auto* p = static_cast<const char*>(buffer(a, 0, n))) console::text(std::string_view(p, n));
         return 0;
     }},
    {KXB_T_TEXT,
     [](const Args& a) -> uint64_t {
         // The guest's text goes in as an argument of "%s", so a percent sign in it is printed and
         // not read as a conversion.
         bmp_printf(a[0], int(a[1]), int(a[2]), "%s", text(a, 3).c_str());
         return 0;
     }},
    {KXB_T_BIG_TEXT,
     [](const Args& a) -> uint64_t {
         big_bmp_printf(a[0], int(a[1]), int(a[2]), "%s", text(a, 3).c_str());
         return 0;
     }},
    {KXB_T_NOTIFY,
     [](const Args& a) -> uint64_t {
         NotifyBox(int(a[0]), "%s", text(a, 1).c_str());
         return 0;
     }},
    {KXB_T_EXIT,
     [](const Args& a) -> uint64_t {
         // No return follows, so this relies on end_current not coming back to the adaptor.
         tasks::end_current(int(a[0]));
     }},
    {KXB_T_FOPEN,
     [](const Args& a) -> uint64_t {
         kx_stream* s = kx_fopen(text(a, 0).c_str(), text(a, 1).c_str());
         // A failed open uses up no handle.
         if (!s) return 0;
         std::lock_guard g(streams_m);
         uint32_t h = next_stream++;
         streams[h] = s;
         return h;
     }},
    {KXB_T_FREAD,
     [](const Args& a) -> uint64_t {
         kx_stream* s = stream(a[0]);
         // The whole requested length is checked before reading: a request that runs past RAM
         // reads nothing rather than a part.
         void* p = buffer(a, 1, a[2]);
         if (!s || !p) return 0;
         // An element size of 1 makes the result a byte count, which is also the length to
         // invalidate.
         size_t n = kx_fread(p, 1, a[2], s);
         wrote(a[1], uint32_t(n));
         return n;
     }},
    {KXB_T_FWRITE,
     [](const Args& a) -> uint64_t {
         kx_stream* s = stream(a[0]);
         void* p = buffer(a, 1, a[2]);
         // Guest memory is only read here, so no translated code needs invalidating.
         return s && p ? kx_fwrite(p, 1, a[2], s) : 0;
     }},
    {KXB_T_MODULE_SYM,
     [](const Args& a) -> uint64_t {
         // module_exec's look-up of the compiler object's function by name
         std::string name = guest_string(a[1], 256), why;
         uint32_t fn;
         {
             Guard g;
             fn = bench().object_function(a[0], name, &why);
         }
         if (!fn) kxh::log("module_exec: %s", why.c_str());
         return fn;
     }},
    {KXB_T_FCLOSE,
     [](const Args& a) -> uint64_t {
         kx_stream* s;
         {
             // Look-up and removal happen under one lock, so of two closes of the same handle only
             // one gets the stream and the other gets -1. The stream itself is closed after the
             // lock is released.
             std::lock_guard g(streams_m);
             auto it = streams.find(a[0]);
             if (it == streams.end()) return uint32_t(-1);
             s = it->second;
             streams.erase(it);
         }
         return sword(kx_fclose(s));
     }},
};

// Exported host operations by name.
const Named named[] = {
    // acting as the user
    {"get_ms_clock", [](const Args&) { return word(uint32_t(get_ms_clock())); }},
    {"take_picture", [](const Args& a) { return sword(take_picture((char*)buffer(a, 0, a[1]), int(a[1]))); }},
    {"button_inject", [](const Args& a) { return sword(button_inject(int(a[0]), int(a[1]))); }},
    {"button_held", [](const Args& a) { return sword(button_held(int(a[0]))); }},
    {"prop_read", [](const Args& a) { return sword(prop_read(a[0], buffer(a, 1, a[2]), int(a[2]))); }},
    {"prop_request", [](const Args& a) { return sword(prop_request(a[0], buffer(a, 1, a[2]), int(a[2]))); }},
    {"movie_stop", [](const Args&) { return movie_stop(), word(0); }},
    // console, drawing
    {"console_show", [](const Args&) { return console_show(), word(0); }},
    {"console_hide", [](const Args&) { return console_hide(), word(0); }},
    {"console_clear", [](const Args&) { return console_clear(), word(0); }},
    {"console_set_help_text", [](const Args& a) { return console_set_help_text(text(a, 0).c_str()), word(0); }},
    {"console_set_status_text", [](const Args& a) { return console_set_status_text(text(a, 0).c_str()), word(0); }},
    {"bmp_fill", [](const Args& a) { return bmp_fill(int(a[0]), int(a[1]), int(a[2]), int(a[3]), int(a[4])), word(0); }},
    {"draw_line", [](const Args& a) { return draw_line(int(a[0]), int(a[1]), int(a[2]), int(a[3]), int(a[4])), word(0); }},
    // tasks
    {"task_create",
     [](const Args& a) { return word(uint32_t(start_task(text(a, 0).c_str(), int(a[1]), a[2], a[3], a[4]))); }},
    {"msleep", sleep_adaptor},
    {"get_current_task", [](const Args&) { return word(uint32_t(get_current_task())); }},
    {"get_task_name_from_id",
     [](const Args& a) {
         // The guest cannot follow a host pointer, so it gets the address lasting_string returns,
         // or 0 when there is no name.
         const char* n = get_task_name_from_id(int(a[0]));
         return word(n ? lasting_string(n) : 0);
     }},
    // memory: the guest heap
    {"tcc_malloc", [](const Args& a) { return word(alloc(a[0])); }},
    {"tcc_mallocz", [](const Args& a) { return word(alloc(a[0])); }},
    {"shoot_malloc", [](const Args& a) { return word(alloc(a[0])); }},
    {"alloc_dma_memory", [](const Args& a) { return word(alloc(a[0], 32)); }},
    {"tcc_realloc", [](const Args& a) { return realloc_guest(a[0], a[1]); }},
    {"tcc_free", [](const Args& a) { return free_guest(a), word(0); }},
    {"shoot_free", [](const Args& a) { return free_guest(a), word(0); }},
    {"free_dma_memory", [](const Args& a) { return free_guest(a), word(0); }},
    // menus
    {"menu_add", [](const Args& a) { return sword(menu_add(a[0], a[1], int(a[2]))); }},
    {"menu_remove", [](const Args& a) { return sword(menu_remove(a[0], a[1], int(a[2]))); }},
    {"menu_open_submenu", [](const Args& a) { return menu_open_submenu(nullptr, int(a[1])), word(0); }},
    {"gui_menu_shown", [](const Args&) { return sword(gui_menu_shown()); }},
    {"gui_stop_menu", [](const Args&) { return gui_stop_menu(), word(0); }},
    {"redraw", [](const Args&) { return redraw(), word(0); }},
    // camera
    {"beep", [](const Args&) { return beep(), word(0); }},
    {"movie_start", [](const Args&) { return movie_start(), word(0); }},
    {"get_halfshutter_pressed", [](const Args&) { return sword(get_halfshutter_pressed()); }},
    // card files
    {"FIO_GetFileSize", [](const Args& a) { return sword(FIO_GetFileSize(text(a, 0).c_str(), (uint32_t*)buffer(a, 1, 4))); }},
    {"FIO_GetFileTime", [](const Args& a) { return sword(FIO_GetFileTime(text(a, 0).c_str(), (uint32_t*)buffer(a, 1, 4))); }},
    {"FIO_Open", [](const Args& a) { return word(uint32_t(FIO_Open(text(a, 0).c_str(), int(a[1])))); }},
    {"FIO_CreateFileEx", [](const Args& a) { return word(uint32_t(FIO_CreateFileEx(text(a, 0).c_str()))); }},
    {"FIO_ReadFile",
     [](const Args& a) {
         int n = FIO_ReadFile(a[0], buffer(a, 1, a[2]), int(a[2]));
         // Only a positive count is invalidated: an error of -1 turned into uint32_t would name a
         // range of 4294967295 bytes.
         if (n > 0) wrote(a[1], uint32_t(n));
         return sword(n);
     }},
    {"FIO_WriteFile", [](const Args& a) { return sword(FIO_WriteFile(a[0], buffer(a, 1, a[2]), int(a[2]))); }},
    {"FIO_CloseFile", [](const Args& a) { return sword(FIO_CloseFile(a[0])); }},
    {"FIO_RemoveFile", [](const Args& a) { return sword(FIO_RemoveFile(text(a, 0).c_str())); }},
    {"FIO_RenameFile", [](const Args& a) { return sword(FIO_RenameFile(text(a, 0).c_str(), text(a, 1).c_str())); }},
    {"FIO_CreateDirectory", [](const Args& a) { return sword(FIO_CreateDirectory(text(a, 0).c_str())); }},
    {"FIO_FindFirstEx",
     [](const Args& a) {
         // The host writes its own fio_dirent straight into guest RAM, so the structure must have
         // the same layout on both sides.
         return word(uint32_t(FIO_FindFirstEx(text(a, 0).c_str(), (fio_dirent*)buffer(a, 1, sizeof(fio_dirent)))));
     }},
    {"FIO_FindNextEx", [](const Args& a) { return sword(FIO_FindNextEx(a[0], (fio_dirent*)buffer(a, 1, sizeof(fio_dirent)))); }},
    {"FIO_CleanupAfterFindNext_maybe", [](const Args& a) { return FIO_CleanupAfterFindNext_maybe(a[0]), word(0); }},
    {"GetFileSize", [](const Args& a) { return sword(GetFileSize(text(a, 0).c_str())); }},
    {"get_card_free_kb", [](const Args&) { return sword(get_card_free_kb()); }},
    {"read_file",
     [](const Args& a) {
         int n = read_file(text(a, 0).c_str(), buffer(a, 1, a[2]), int(a[2]));
         if (n > 0) wrote(a[1], uint32_t(n));
         return sword(n);
     }},
    {"read_entire_file",
     [](const Args& a) {
         // The file is first read into a host buffer, then copied to a guest block. A 10-byte file
         // takes an 11-byte block: the copy includes the byte after the contents, which
         // read_entire_file must supply.
         int n = 0;
         char* data = read_entire_file(text(a, 0).c_str(), &n);
         uint32_t g = data ? alloc(uint32_t(n) + 1, 32) : 0;
         if (g) {
             memcpy(host_ptr(g, uint32_t(n) + 1), data, size_t(n) + 1);
             wrote(g, uint32_t(n));
         }
         // The host buffer is released whether or not the guest allocation worked.
         if (data) free_dma_memory(data);
         if (void* size = buffer(a, 1, 4)) {
             // The size pointer is optional. When the file or the guest block could not be had,
             // the size stored is 0, in step with the null result.
             int32_t v = g ? n : 0;
             memcpy(size, &v, 4);
         }
         return word(g);
     }},
    {"get_dcim_dir",
     [](const Args&) {
         const char* d = get_dcim_dir();
         return word(d ? lasting_string(d) : 0);
     }},
    // image file naming, text entry
    {"get_file_prefix",
     [](const Args&) {
         const char* p = get_file_prefix();
         return word(p ? lasting_string(p) : 0);
     }},
    {"file_prefix_set", [](const Args& a) { return word(uint32_t(file_prefix_set(text(a, 0).c_str()))); }},
    {"file_prefix_reset", [](const Args& a) { return sword(file_prefix_reset(a[0])); }},
    // raw live view
    {"raw_lv_request", [](const Args&) { return raw_lv_request(), publish_raw(), word(0); }},
    {"raw_lv_release", [](const Args&) { return raw_lv_release(), word(0); }},
    {"raw_update_params",
     [](const Args&) {
         // The result is kept so that publish_raw can run after the update, whatever the update
         // returned.
         int r = raw_update_params();
         publish_raw();
         return sword(r);
     }},
    // breakpoints in the sensor driver's routines
    {"gdb_setup", [](const Args&) { return sword(gdb_setup()); }},
    {"gdb_add_watchpoint",
     [](const Args& a) {
         // A guest address is no host function, so gdb_for supplies the handler to register; a
         // handler of 0 stays null.
         kx_gdb_handler h = a[2] ? thunks::gdb_for(a[2]) : nullptr;
         return word(uint32_t(gdb_add_watchpoint(a[0], a[1], h)));
     }},
    {"gdb_delete_bkpt", [](const Args& a) { return sword(gdb_delete_bkpt(a[0])); }},
    // the compiler object of C scripts
    {"module_load",
     [](const Args& a) {
         std::string path = text(a, 0), host;
         card::Resolved r;
         std::string error;
         // No message is added on this path, unlike the failures below, which each log their own.
         if (!card::resolve_logged("module_load", path.c_str(), &r)) return word(0);
         if (!r.is_file()) {
             kxh::log("module_load(\"%s\"): no such file", path.c_str());
             return word(0);
         }
         if (!camera_build_of(r.host_path, &host, &error)) {
             kxh::log("module_load(\"%s\"): %s", path.c_str(), error.c_str());
             return word(0);
         }
         uint32_t h;
         {
             Guard g;
             // host is the built file that camera_build_of found for the script's path; the
             // guest's own path goes along with it. The lock covers the load alone, and an error
             // is logged after it is released.
             h = bench().load_object(host, path, &error);
         }
         if (!h) kxh::log("module_load(\"%s\"): %s", path.c_str(), error.c_str());
         return word(h);
     }},
    {"module_unload",
     [](const Args& a) {
         bool ok;
         {
             Guard g;
             ok = bench().unload_object(a[0]);
         }
         if (!ok) kxh::log("module_unload: not a loaded object");
         return sword(ok ? 0 : -1);
     }},
    {"keyloom_start",
     [](const Args& a) {
         // Arguments from a[4] on lie on the guest's stack. The two callbacks are guest functions
         // and go through thunks, while a[7] to a[10] are handed over as plain words.
         return sword(keyloom_start(text(a, 0).c_str(), (char*)buffer(a, 1, a[2]), int(a[2]), int(a[3]), int(a[4]),
                                    thunks::keyloom_update_for(a[5]), thunks::keyloom_done_for(a[6]), a[7], a[8],
                                    a[9], a[10]));
     }},
};

// Trap address to adaptor, rebuilt by bind_host_calls. No lock guards it, so binding must not
// overlap with look-ups.
std::unordered_map<uint32_t, HostFn> by_trap;

// Stands in for an operation without an adaptor. It logs once for each name, however often the
// guest calls it, and that record outlives a new binding.
uint64_t not_modelled(const Args& a) {
    static std::mutex m;
    static std::map<std::string, bool> told;
    std::lock_guard g(m);
    if (!told[*a.name]) {
        told[*a.name] = true;
        kxh::log("arm946: host operation %s is not served on this processor; it returns 0", a.name->c_str());
    }
    return 0;
}

}  // namespace

// Can be called again for a new engine: it rebuilds the trap table from nothing, then closes the
// streams still open and starts the handles at 1 again, so earlier handles no longer count.
void bind_host_calls(const kxb::Bench& b) {
    by_trap.clear();
    for (auto& [n, fn] : primitives) by_trap[KXB_TRAP(n)] = fn;
    for (const Named& n : named) {
        uint32_t t = b.host_symbol(n.name);
        // Only addresses from KXB_TRAP_EXPORTS up to, but not including, KXB_TRAP_END are traps to
        // the host. Binding another address would put an adaptor where the firmware runs its own
        // routine.
        if (t < KXB_TRAP_EXPORTS || t >= KXB_TRAP_END) continue;  // the firmware's own code
        by_trap[t] = n.fn;
    }
    std::lock_guard g(streams_m);
    for (auto& [h, s] : streams) kx_fclose(s);
    streams.clear();
    next_stream = 1;
}

HostFn sleep_call() { return sleep_adaptor; }

// Does not return null: an unknown trap gets not_modelled, so a caller can call the result without
// a check.
HostFn host_call_at(uint32_t trap) {
    auto it = by_trap.find(trap);
    return it == by_trap.end() ? not_modelled : it->second;
}

}  // namespace kxh::arm946
