// A recording stand-in for the host operations, so a plug-in's sources run inside
// a test binary: every console line, drawing, menu, task, sleep, file and
// allocation call is recorded in `fake::host`, in order in `calls` and by kind in
// the typed lists. A test adds the operations only it needs in its own sources and
// writes them to the same record with `fake::record`.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "framework/font.h"
#include "framework/menu.h"
#include "framework/ops/tasks.h"

namespace fake {

// One call in the order the plug-in made it. op is "console", "console_show",
// "console_hide", "text", "fill", "line", "menu", "menu_remove", "task", "sleep",
// "beep" here, and whatever a test's own operations record.
struct Call {
    std::string op;
    int a = 0, b = 0, c = 0, d = 0, e = 0;
    std::string text;
};
struct Text {
    unsigned font;
    int x, y;
    std::string text;
    std::string format;  // as the plug-in passed it
};
struct Fill {
    int colour, x, y, w, h;
};
struct Line {
    int x1, y1, x2, y2, colour;
};

struct MenuCall {
    std::string menu;
    kx_menu_entry* first;
    int count;
};

struct Host {
    std::vector<Call> calls;
    std::vector<std::string> console;  // one entry per console_printf / console_puts
    std::vector<Text> texts;           // bmp_printf
    std::vector<Fill> fills;           // bmp_fill
    std::vector<Line> lines;           // draw_line
    std::vector<std::string> menus;    // "Movie/Entry name x1": menu, first entry, count
    std::vector<MenuCall> menu_added;  // the same menu_add calls with their entries
    std::vector<MenuCall> menu_removed;
    std::vector<std::string> tasks;    // "name priority stack"
    kx_task_fn task_fn = nullptr;      // entry and argument of the last task created
    void* task_arg = nullptr;
    int sleeps = 0;
    int beeps = 0;
    // Files: one file open at a time, created with FIO_CreateFileEx.
    std::vector<std::string> created;  // paths given to FIO_CreateFileEx
    std::string file;                  // bytes written to it
    int closes = 0;
    std::vector<std::string> renamed;  // "FROM -> TO" per FIO_RenameFile
    std::vector<std::string> removed;  // paths given to FIO_RemoveFile
    // shoot_malloc / shoot_free.
    std::vector<void*> allocated, freed;
    std::vector<size_t> alloc_sizes;
    int dma_live = 0;  // alloc_dma_memory blocks not yet freed

    // Switches.
    bool menu_shown = false;
    bool fail_alloc = false;
    bool fail_create = false;
    // Called after every msleep is recorded, with its number (1 for the first).
    std::function<void(int sleep_number)> on_sleep;
};
extern Host host;

// A fresh record, default switches and fonts; call it before every test.
void reset();
void record(Call call);
std::vector<Call> calls_of(const std::string& op);
// Font metrics for plug-ins whose layout a test checks in pixels; reset restores
// the defaults (kxhost's).
void set_fonts(kx_font small, kx_font med, kx_font large);

// Handle FIO_CreateFileEx gives out.
constexpr kx_word kFileHandle = 7;

}  // namespace fake
