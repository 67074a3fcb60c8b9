// Test plug-in for the host's menus: one entry of every kind the plug-ins declare.
// Its callbacks report what they see on the console, so scenarios can check it.
#include "framework/host.h"

// The first three are edited by the host through the priv pointers of the Toggle, Level and Offset
// entries. The count changes only in menutest_counter_select.
static int menutest_toggle = 0;
static int menutest_level = 5;
static int menutest_offset = 0;
static int menutest_count = 0;

// Prints priv as a number, 42 for the Counter entry, so a scenario can check that it arrives
// unchanged. The cast goes through kx_word because a pointer may be wider than int.
static void menutest_counter_select(void* priv, int delta) {
    menutest_count += delta;
    printf("menutest: select priv=%d delta=%d\n", (int)(kx_word)priv, delta);
}

// Shows the count; the right-hand text tells whether the entry is highlighted.
static void menutest_counter_update(kx_menu_entry* e, kx_menu_display* d) {
    // KX_MENU_VALUE_MAX leaves out the terminating zero, hence the + 1.
    snprintf(d->value, KX_MENU_VALUE_MAX + 1, "%d", menutest_count);
    strcpy(d->rinfo, (e->flags & KX_MENU_SELECTED) ? "highlighted" : "plain");
}

// Replaces all three texts, so "Rewritten" from the record should not appear on screen. The icon
// argument follows the highlight.
static void menutest_rewrite_update(kx_menu_entry* e, kx_menu_display* d) {
    strcpy(d->name, "Label from update");
    strcpy(d->value, "value from update");
    strcpy(d->rinfo, "right from update");
    d->icon = 11;
    d->icon_arg = (e->flags & KX_MENU_SELECTED) ? 1 : 0;
}

// Leaves d->name alone, so the entry keeps its own label.
static void menutest_running_update(kx_menu_entry*, kx_menu_display* d) {
    strcpy(d->value, "(running)");
    d->icon = 1;
    d->icon_arg = 0;
    d->enabled = 1;
}

static void menutest_busy_update(kx_menu_entry*, kx_menu_display* d) {
    strcpy(d->name, "Script running...");
    d->icon = 8;
}

// Draws the whole screen itself while the host lets it.
static void menutest_viewer_update(kx_menu_entry*, kx_menu_display* d) {
    // Returning without setting custom_drawing leaves the entry to the host, which then draws it
    // as an ordinary row.
    if (!d->can_custom_draw) return;
    // The fill has to come before the text, or it would cover it.
    bmp_fill(40, 0, 0, KX_SCREEN_WIDTH, KX_SCREEN_HEIGHT);
    bmp_printf(KX_FONT(1, 40, KX_FONT_LARGE), 40, 200, "MENUTEST VIEWER");
    d->custom_drawing = KX_MENU_CUSTOM_DRAWN;
}

// Declared ahead because the list below points to it, while its body changes that same list.
static void menutest_reveal(void*, int);

static kx_menu_entry menutest_sub[] = {
    {.name = "Toggle", .priv = &menutest_toggle, .min = 0, .max = 1, .help = "A 0/1 setting."},
    {.name = "Level", .priv = &menutest_level, .min = 1, .max = 10, .help = "From 1 to 10."},
    {.name = "Offset", .priv = &menutest_offset, .min = -1000, .max = 1000,
     .flags = KX_MENU_WIDE_RANGE, .help = "From -1000 to 1000."},
    {.name = "Hidden item", .flags = KX_MENU_HIDDEN, .help = "Shown once revealed."},
    {.name = "Reveal", .select = menutest_reveal, .help = "Clears the hidden bit of the entry above."},
    {.priv = KX_MENU_END_PRIV},
};

static void menutest_reveal(void*, int) {
    // Index 3 is "Hidden item"; an entry inserted above it means changing this number. Only the
    // hidden bit is cleared, so other flags stay as they are, and nothing here sets it again.
    menutest_sub[3].flags &= ~(kx_word)KX_MENU_HIDDEN;
    puts("menutest: revealed");
}

// Has no end record: its length, 2, is written out in both menu_add and menu_remove, and the two
// must agree.
static kx_menu_entry menutest_prefs[] = {
    {.name = "Pref one", .help = "Taken away by Remover."},
    {.name = "Pref two"},
};

// Called from an entry under Debug while it takes entries out of Prefs, so the menu changes during
// a select callback.
static void menutest_remover(void*, int) {
    int r = menu_remove("Prefs", menutest_prefs, 2);
    printf("menutest: menu_remove -> %d\n", r);
}

// Submenu names the host's menu_open_submenu directly as its select callback, so SET goes through
// that call rather than the host's default for an entry with children.
static kx_menu_entry menutest_debug[] = {
    {.children = menutest_sub, .name = "Submenu", .select = menu_open_submenu,
     .help = "Opens the test submenu.", .help2 = "SET or RIGHT: open."},
    {.name = "Counter", .priv = (void*)(kx_word)42, .select = menutest_counter_select,
     .update = menutest_counter_update, .help = "Counts the deltas it is given."},
    {.name = "Rewritten", .update = menutest_rewrite_update, .help = "Label, value and right-hand text from its update."},
    {.name = "Running", .update = menutest_running_update, .help = "Icon 1 and the state word."},
    {.name = "Busy", .update = menutest_busy_update, .help = "Icon 8."},
    {.name = "Viewer", .update = menutest_viewer_update, .flags = KX_MENU_CODE(5),
     .help = "Draws the screen itself."},
    {.name = "Remover", .select = menutest_remover, .help = "Removes the Prefs entries."},
};

extern "C" int menutest_init(void) {
    // The count comes from the array itself, so entries can be added to menutest_debug without
    // changing this call.
    menu_add("Debug", menutest_debug, sizeof menutest_debug / sizeof menutest_debug[0]);
    menu_add("Prefs", menutest_prefs, 2);
    return 0;
}

extern "C" int menutest_deinit(void) {
    menu_remove("Debug", menutest_debug, sizeof menutest_debug / sizeof menutest_debug[0]);
    return 0;
}

KX_MODULE_INFO(menutest, menutest_init, menutest_deinit);
KX_MODULE_STRINGS_START(menutest)
    KX_MODULE_STRING("Author", "The kx developers")
KX_MODULE_STRINGS_END();
// This and the next two lists are empty: the plug-in does its work through the menu callbacks
// alone.
KX_MODULE_PARAMS_EMPTY(menutest);
KX_MODULE_CBRS_EMPTY(menutest);
KX_MODULE_PROPHANDLERS_EMPTY(menutest);
