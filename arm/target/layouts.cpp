// The records cross between plug-in and host firmware as exact words on the
// camera. Compiled only for ARM; a layout change fails this build.
#include <stddef.h>

#include "framework/font.h"
#include "framework/menu.h"
#include "framework/module.h"

// The checks below give offsets in bytes, four to a word, and rest on these two sizes.
static_assert(sizeof(kx_word) == 4, "a word is 32 bits on the camera");
static_assert(sizeof(void*) == 4, "pointers are words");

// The size alone would miss two swapped fields of equal width, so the offsets are pinned as well.
// Together they also rule out padding: five fields at 0, 4, 8, 12 and 16 fill the 20 bytes.
static_assert(sizeof(kx_module_info) == 20, "module information record: five words");
static_assert(offsetof(kx_module_info, tag) == 0);
static_assert(offsetof(kx_module_info, name) == 4);
static_assert(offsetof(kx_module_info, reserved) == 8);
static_assert(offsetof(kx_module_info, init) == 12);
static_assert(offsetof(kx_module_info, deinit) == 16);

static_assert(sizeof(kx_module_string) == 8);
static_assert(sizeof(kx_module_param) == 16, "parameter record: four words");
static_assert(offsetof(kx_module_param, description) == 12);

static_assert(sizeof(kx_module_cbr) == 20, "callback record: five words");
static_assert(offsetof(kx_module_cbr, type) == 0);
static_assert(offsetof(kx_module_cbr, name) == 4);
static_assert(offsetof(kx_module_cbr, code) == 8);
static_assert(offsetof(kx_module_cbr, handler) == 12);
static_assert(offsetof(kx_module_cbr, reserved) == 16);

static_assert(sizeof(kx_prophandler_block) == 16, "property handler block: four words");
static_assert(offsetof(kx_prophandler_block, handler) == 4);
static_assert(offsetof(kx_prophandler_block, id) == 8);

static_assert(sizeof(kx_config_var) == 12, "configuration variable record: three words");
static_assert(offsetof(kx_config_var, variable) == 4);
static_assert(offsetof(kx_config_var, default_value) == 8);
static_assert(sizeof(kx_module_config) == 8);

static_assert(sizeof(kx_menu_entry) == 68, "menu entry: seventeen words");
// Takes the position in words and turns the number into text for the message. KX_WORD_AT(help, 13)
// demands byte offset 52 and fails with "menu entry word 13".
#define KX_WORD_AT(field, word) \
    static_assert(offsetof(kx_menu_entry, field) == (word) * 4, "menu entry word " #word)
// Words 0 to 16 are all listed, so inserting, removing or swapping a field breaks at least one
// line. A deliberate change must update the size above too.
KX_WORD_AT(next, 0);
KX_WORD_AT(prev, 1);
KX_WORD_AT(children, 2);
KX_WORD_AT(host_word, 3);
KX_WORD_AT(name, 4);
KX_WORD_AT(priv, 5);
KX_WORD_AT(min, 6);
KX_WORD_AT(max, 7);
KX_WORD_AT(reserved, 8);
KX_WORD_AT(select, 9);
KX_WORD_AT(select_alt, 10);
KX_WORD_AT(update, 11);
KX_WORD_AT(flags, 12);
KX_WORD_AT(help, 13);
KX_WORD_AT(help2, 14);
KX_WORD_AT(layout, 15);
KX_WORD_AT(depends_on, 16);

// Only these offsets are fixed for this record, not its total size; a field added after the last
// one listed could pass unnoticed.
static_assert(offsetof(kx_menu_display, name) == 0);
static_assert(offsetof(kx_menu_display, value) == 4);
static_assert(offsetof(kx_menu_display, rinfo) == 24);
static_assert(offsetof(kx_menu_display, enabled) == 28);
static_assert(offsetof(kx_menu_display, icon) == 32);
static_assert(offsetof(kx_menu_display, icon_arg) == 36);
// Offset 41 is not a multiple of four: this field lies inside the word that starts at 40, so
// widening it or what precedes it would shift it.
static_assert(offsetof(kx_menu_display, custom_drawing) == 41);
static_assert(offsetof(kx_menu_display, can_custom_draw) == 44);

static_assert(sizeof(kx_font) == 8);
static_assert(offsetof(kx_font, width) == 4);

// The interpreter's value: kind in word 0, a string's record, characters and length
// in words 1-3, a number's double in words 2-3 (the header holds its own checks).
#if __has_include("interpreter/core/snakelet.h")
#include "interpreter/core/snakelet.h"
static_assert(sizeof(sn_obj) == 16, "sn_obj is four words");
static_assert(offsetof(sn_obj, type) == 0, "kind in word 0");
static_assert(offsetof(sn_obj, string.type) == 0);
static_assert(offsetof(sn_obj, string.info) == 4);
static_assert(offsetof(sn_obj, string.val) == 8);
static_assert(offsetof(sn_obj, string.len) == 12);
// The same offset as string.val: the two views share storage, so the kind in word 0 must be known
// before either is read. A double of 8 bytes here ends exactly at 16.
static_assert(offsetof(sn_obj, number.val) == 8);
#endif
