// Menu entry and display records exchanged with the host's menu system.
// Entries are static arrays handed to menu_add; words a plug-in leaves 0 are the host's.
#pragma once

#include "types.h"

extern "C" {

struct kx_menu_display;
struct kx_menu_entry;

typedef void (*kx_menu_select_fn)(void* priv, int delta);
typedef void (*kx_menu_update_fn)(struct kx_menu_entry* entry, struct kx_menu_display* info);

// Seventeen words.
struct kx_menu_entry {
    struct kx_menu_entry* next;      // 0: host's link
    struct kx_menu_entry* prev;      // 1: host's link
    struct kx_menu_entry* children;  // 2: submenu list, ended by KX_MENU_LIST_END, or null
    kx_word host_word;               // 3: host's
    const char* name;                // 4: label
    void* priv;                      // 5: int the entry edits, or the callbacks' own word
    kx_sword min;                    // 6
    kx_sword max;                    // 7
    kx_word reserved;                // 8: 0 in every plug-in
    kx_menu_select_fn select;        // 9
    kx_menu_select_fn select_alt;    // 10: only the script entries set it
    kx_menu_update_fn update;        // 11
    kx_word flags;                   // 12
    const char* help;                // 13
    const char* help2;               // 14
    kx_word layout;                  // 15
    kx_word depends_on;              // 16: requirement word
};

#define KX_MENU_SELECTED 0x1u      // set by the host on the entry under the cursor
#define KX_MENU_HIDDEN 0x10u       // entry not shown
#define KX_MENU_WIDE_RANGE 0x80u   // sensor logger offsets
#define KX_MENU_CODE_SHIFT 12      // bits 12-15: a small code the host reads
#define KX_MENU_CODE_MASK 0xF000u
#define KX_MENU_CODE(c) ((kx_word)(c) << KX_MENU_CODE_SHIFT)

// List end marker of a submenu list: priv all ones, every other word 0.
#define KX_MENU_END_PRIV ((void*)(kx_word)-1)
#define KX_MENU_IS_END(e) ((e)->priv == KX_MENU_END_PRIV)

// Entries by name instead of seventeen words by position. These are designated
// initialisers, so any further word is named too, in the order of the struct:
//   static kx_menu_entry demo_menu[] = {
//       KX_MENU_INT("Lines", demo_lines, 1, 20, .help = "How many lines to draw."),
//       KX_MENU_ACTION("Clear now", demo_clear, .update = demo_clear_upd),
//       KX_MENU_SUBMENU("More", demo_more, .help = "Further settings."),
//   };
// KX_MENU_INT: an int the host edits from lo to hi (var is the variable itself).
#define KX_MENU_INT(label, var, lo, hi, ...) \
    {.name = (label), .priv = &(var), .min = (lo), .max = (hi), __VA_ARGS__}
// KX_MENU_ACTION: select(priv, delta) runs when the entry is chosen.
#define KX_MENU_ACTION(label, fn, ...) {.name = (label), .select = (fn), __VA_ARGS__}
// KX_MENU_SUBMENU: opens list, which ends with KX_MENU_LIST_END.
#define KX_MENU_SUBMENU(label, list, ...) \
    {.children = (list), .name = (label), .select = menu_open_submenu, __VA_ARGS__}
#define KX_MENU_LIST_END {.priv = KX_MENU_END_PRIV}

// Second argument of an update callback. Byte offsets are given for the camera.
struct kx_menu_display {
    char* name;            // 0: label buffer, at most 34 characters
    char* value;           // 4: value buffer, at most 24 characters
    kx_word host_2;        // 8
    kx_word host_3;        // 12
    kx_word host_4;        // 16
    kx_word host_5;        // 20
    char* rinfo;           // 24: right-hand text, at most 29 characters
    kx_word enabled;       // 28: state word, 1 marks a running script
    kx_word icon;          // 32
    kx_word icon_arg;      // 36
    uint8_t host_byte0;    // 40
    uint8_t custom_drawing;  // 41: 2 = the callback drew the screen itself
    uint8_t host_byte2;    // 42
    uint8_t host_byte3;    // 43
    kx_word can_custom_draw;  // 44: nonzero when the entry may draw over the whole screen
};

#define KX_MENU_NAME_MAX 34
#define KX_MENU_VALUE_MAX 24
#define KX_MENU_RINFO_MAX 29
#define KX_MENU_CUSTOM_DRAWN 2

int menu_add(const char* menu, struct kx_menu_entry* first, int count);
int menu_remove(const char* menu, struct kx_menu_entry* first, int count);
void menu_open_submenu(void* priv, int delta);
int gui_menu_shown(void);
void gui_stop_menu(void);
void redraw(void);

}  // extern "C"
