// The host's menu system over the plug-ins' menu entry records.
//
// Top-level menus are named lists of records (menu_add / menu_remove); each
// record's word 2 may lead to a submenu list ended by the end marker. The menu
// is driven by keys from the frame thread (the host's "menu task"): select and
// update callbacks run there. Drawing goes through a Painter so the logic can be
// tested without the overlay; the facility binds it to the framebuffer.
//
// Invariants: at most one entry carries the highlight bit, and only while the
// menu is shown: the one under the cursor. Records are never copied; the host
// writes only bit 0 of their flags.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/menu.h"

namespace kxh::menus {

// What the menu understands; the facility maps camera buttons onto these.
enum class Key {
    Open,      // show the menu (no-op when shown)
    Close,     // hide it
    Up, Down,  // move the cursor (wraps)
    Left, Right,  // change the value by -1 / +1; Right enters, Left leaves a submenu
    Set,       // activate (+1): select callback, toggle, or enter the submenu
    Play,      // activate with a negative delta ("quick start")
    Enter,     // open the entry's submenu, nothing else
    Back,      // leave the submenu; closes the menu at the top
    TabPrev, TabNext,
};
const char* key_name(Key k);

// Drawing surface for the look. lock()/unlock() bracket the host's own drawing
// (update callbacks run outside, since they draw through the plug-in calls).
struct Painter {
    virtual ~Painter() = default;
    virtual void lock() {}
    virtual void unlock() {}
    virtual void fill(int colour, int x, int y, int w, int h) = 0;
    virtual void line(int x1, int y1, int x2, int y2, int colour) = 0;
    // Returns the width drawn. font: framework/font.h font word.
    virtual int text(unsigned font, int x, int y, std::string_view s) = 0;
    virtual int char_width(int size) = 0;
    virtual int line_height(int size) = 0;
};

// One row as the last redraw showed it (after its update callback).
struct Row {
    kx_menu_entry* entry;
    std::string label, value, rinfo;
    int icon = 0, icon_arg = 0, state = 0;
    bool highlighted = false;
    bool has_submenu = false;
    int y = 0;
    // Where the texts went on the screen (font 0: not drawn).
    struct Drawn {
        int x = 0, y = 0;
        unsigned font = 0;
        std::string text;
    };
    Drawn label_at, value_at, rinfo_at;
};
struct Screen {
    bool shown = false;
    bool custom = false;         // an update callback drew the screen itself
    std::string tab;             // current top-level menu
    std::vector<std::string> path;  // labels of the entries whose submenus are open
    std::vector<Row> rows;       // drawn rows, top to bottom
    uint64_t redraws = 0;
};

// -- the plug-ins' calls (also exported with C names) -----------------------------
// 0 on success; -1 with *why for a bad call; add returns 1 (with *why) when some
// records were in a menu already and were left where they are.
int add(const char* menu, kx_menu_entry* first, int count, std::string* why);
int remove(const char* menu, kx_menu_entry* first, int count, std::string* why);
void open_submenu();
bool shown();
void stop_menu();
void request_redraw();

// -- host side ---------------------------------------------------------------------
// Applies a key; true when the menu used it.
bool key(Key k);
// Switches to a top-level menu by name (case-insensitive); false when unknown/empty.
bool select_tab(const std::string& name);
// Moves the cursor to the visible entry with this label in the current list
// (label as last drawn, or the record's own); false when there is none.
bool goto_label(const std::string& label);
// Labels compare with trailing padding ignored (script parameters pad theirs).
bool same_label(const std::string& a, const std::string& b);
// Redraws when shown and something asked for it (keys, redraw(), period) or force.
// Clears the screen once when the menu closes.
void draw(Painter& p, bool force = false);
// Time passes: asks for a periodic redraw while shown (plug-in values change),
// and for one at once when a value the host draws itself has changed.
void tick(uint64_t now_ms);
constexpr int redraw_period_ms = 200;
// Asked for a redraw and not yet done.
bool needs_draw();
Screen screen();
// Labels of the visible entries of the current list, before any update callback.
std::vector<std::string> visible_labels();
std::vector<std::string> tab_names();
kx_menu_entry* cursor_entry();
// Every record lost its links and bits: boot and tests.
void reset();

// How the menu runs a plug-in's select and update callbacks: fn(arg) calls
// code. Directly unless the host sets a caller that ends a call on a fault
// (facility.cpp); nullptr puts the direct call back.
using ModuleCaller = void (*)(void (*fn)(void*), void* arg, const void* code);
void set_module_caller(ModuleCaller caller);
void call_module_code(void (*fn)(void*), void* arg, const void* code);

// Upper limits of a guarded submenu walk (a list missing its end marker).
constexpr int max_submenu_records = 4096;

// The records of an entry's submenu list, up to its end marker.
std::vector<kx_menu_entry*> children_of(const kx_menu_entry* e);
// Value text the host shows for an entry (empty when it shows none).
std::string value_text(const kx_menu_entry* e);
// True when priv is an int the host shows (and edits, without a select callback).
bool has_int(const kx_menu_entry* e);

}  // namespace kxh::menus
