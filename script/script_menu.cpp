// The "Scripts" menu: one entry per catalogued script, the shared submenu with the
// viewer, "Run script" and nine parameter entries; the module's records.
#include "script.h"

// Draws the menu and turns key presses into runs. While no script runs, the update callback of the
// selected entry writes its index to script_current, and the submenu, the viewer and
// script_start_run all work from that index. Once a run has begun the index stays put, so the
// status lines keep describing the running script. tccgui_init must fill the catalogue before it
// registers the entries, and tccgui_deinit frees a linked image when its task is parked in a
// sleep.
#define SCRIPT_VIEW_LINES 20
#define SCRIPT_VIEW_COLS 60
#define SCRIPT_VIEW_TAB 8  // the large font has no tab glyph: tabs become spaces
#define SCRIPT_VIEW_SIZE 1000

static int script_show_flag = 0;
static char script_view_text[SCRIPT_VIEW_SIZE];
// Index of the script whose text script_view_text holds; -1 matches no script, so the next view
// reads the file.
static int script_view_index = -1;

static void script_select(void* priv, int delta);
static void script_entry_update(kx_menu_entry* entry, kx_menu_display* info);
static void script_run_select(void* priv, int delta);
static void script_run_update(kx_menu_entry* entry, kx_menu_display* info);
static void script_viewer(kx_menu_entry* entry, kx_menu_display* info);

#define SCRIPT_HELP "Runs C scripts compiled on the camera with TinyCC (bellard.org/tcc)."

#define SCRIPT_PARAM(n)                                                              \
    {0, 0, 0, 0, "", 0, 0, 0, 0, 0, 0, 0, KX_MENU_HIDDEN, "Script parameter #" #n, 0, 0, 0}

// One submenu serves every script, so what it shows follows script_current. The terminator must
// stay last, after the two fixed entries and the parameters.
kx_menu_entry script_submenu[SCRIPT_PARAM_ENTRIES + 3] = {
    {0, 0, 0, 0, "Show script", &script_show_flag, 0, 1, 0, 0, 0, script_viewer,
     KX_MENU_CODE(5), "Display the contents of the selected script.", 0, 0, 0},
    {0, 0, 0, 0, "Run script", 0, 0, 0, 0, script_run_select, 0, script_run_update, 0,
     "Execute the selected script.", 0, 0, 0},
    SCRIPT_PARAM(1), SCRIPT_PARAM(2), SCRIPT_PARAM(3), SCRIPT_PARAM(4), SCRIPT_PARAM(5),
    SCRIPT_PARAM(6), SCRIPT_PARAM(7), SCRIPT_PARAM(8), SCRIPT_PARAM(9),
    {0, 0, 0, 0, 0, KX_MENU_END_PRIV, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// The priv pointer carries the catalogue index itself, not an address; the callbacks cast it back
// to int.
#define SCRIPT_ENTRY(i)                                                                  \
    {0, 0, script_submenu, 0, script_names[i], (void*)(kx_word)(i), 0, 0, 0, script_select, \
     script_select, script_entry_update, KX_MENU_CODE(10), SCRIPT_HELP, "PLAY: quick start.", 700, 0}

kx_menu_entry script_entries[SCRIPT_MAX] = {
    SCRIPT_ENTRY(0), SCRIPT_ENTRY(1), SCRIPT_ENTRY(2), SCRIPT_ENTRY(3), SCRIPT_ENTRY(4),
    SCRIPT_ENTRY(5), SCRIPT_ENTRY(6), SCRIPT_ENTRY(7), SCRIPT_ENTRY(8), SCRIPT_ENTRY(9),
    SCRIPT_ENTRY(10), SCRIPT_ENTRY(11), SCRIPT_ENTRY(12), SCRIPT_ENTRY(13), SCRIPT_ENTRY(14),
};

// Copies plain text (no format: a per cent sign stays as it is).
static void script_set_text(char* buf, int max, const char* text) {
    // A buffer the menu does not supply is skipped. Otherwise it must hold max + 1 bytes, since
    // the terminator may land at buf[max].
    if (!buf) return;
    int n = 0;
    while (n < max && text[n]) {
        buf[n] = text[n];
        n++;
    }
    buf[n] = 0;
}

static void script_entry_update(kx_menu_entry* entry, kx_menu_display* info) {
    script_reclaim_ended_run();  // a faulted run shows as over, its entry current again
    int i = (int)(kx_word)entry->priv;
    bool selected = entry->flags & KX_MENU_SELECTED;
    // Moving the cursor changes the current script only when idle; during a run this would attach
    // the status to the wrong entry.
    if (selected && script_state == SCRIPT_IDLE) script_current = i;
    if (script_state != SCRIPT_IDLE && i == script_current) {
        if (info->value) snprintf(info->value, KX_MENU_VALUE_MAX + 1, "(%s)", script_status_name());
        info->icon = 1;
        info->icon_arg = 0;
        info->enabled = 1;
        return;
    }
    if (i >= 0 && i < script_cnt) script_set_text(info->rinfo, KX_MENU_RINFO_MAX, script_titles[i]);
    info->icon = 11;
    info->icon_arg = selected && i == script_current ? 1 : 0;
    info->enabled = 0;
    script_set_text(info->value, KX_MENU_VALUE_MAX, "");
}

static void script_select(void* priv, int delta) {
    script_reclaim_ended_run();
    int i = (int)(kx_word)priv;
    if (script_state == SCRIPT_IDLE) {
        if (i >= 0 && i < script_cnt) script_current = i;
        // Metadata is loaded again only when another script becomes current, so reopening the same
        // submenu skips the load.
        if (script_current != script_loaded) {
            script_load_meta(script_current);
            script_loaded = script_current;
        }
        if (delta >= 0)
            menu_open_submenu(priv, delta);
        else
            script_start_run();
        return;
    }
    // With a run under way, script_start_run starts nothing and just records a stop request.
    if (delta < 0)
        script_start_run();
    else if (i == script_current)
        menu_open_submenu(priv, delta);
}

static void script_run_select(void* priv, int delta) { script_start_run(); }

static void script_run_update(kx_menu_entry* entry, kx_menu_display* info) {
    if (script_state == SCRIPT_IDLE) {
        script_set_text(info->name, KX_MENU_NAME_MAX, "Run script");
        return;
    }
    if (info->name) snprintf(info->name, KX_MENU_NAME_MAX + 1, "Script %s...", script_status_name());
    info->icon = 8;
    info->icon_arg = 0;
}

// Lays out the start of a file for the screen: at most SCRIPT_VIEW_LINES lines of SCRIPT_VIEW_COLS
// columns, cut earlier if out fills up. size must be at least 1. With 1000 bytes, 16 full lines
// and their newlines take 976, leaving 23 characters for the 17th.
void script_viewer_text(char* out, int size, const char* data, int len) {
    if (len < 0) len = 0;
    if (script_has_bom(data, len)) {
        data += 3;
        len -= 3;
    }
    const char* end = data + len;
    const char* p = data;
    int o = 0;
    int limit = size - 1;
    for (int line = 0; line < SCRIPT_VIEW_LINES && p < end && o < limit; line++) {
        const char* le = p;
        while (le < end && *le != '\n') le++;
        const char* text_end = le;
        if (text_end > p && text_end[-1] == '\r') text_end--;
        // the line's columns, tabs expanded to the next multiple of SCRIPT_VIEW_TAB
        int start = o, col = 0;
        bool longer = false;
        for (const char* q = p; q < text_end && !longer; q++) {
            // A tab at column 5 gives 8 - 5 = 3 spaces; one at column 8 gives a full 8.
            int n = *q == '\t' ? SCRIPT_VIEW_TAB - col % SCRIPT_VIEW_TAB : 1;
            for (int k = 0; k < n; k++) {
                // Tested before the write, so a line of exactly 60 columns is not marked as cut.
                if (col == SCRIPT_VIEW_COLS) {
                    longer = true;
                    break;
                }
                // A zero byte becomes a space, as it would otherwise end the text early. The
                // column advances even when out is full.
                if (o < limit) out[o++] = *q == '\t' || !*q ? ' ' : *q;
                col++;
            }
        }
        // The dots replace the last three characters already written, keeping the width, and start
        // stops them from reaching into the previous line.
        if (longer)
            for (int k = 0; k < 3 && o - 1 - k >= start; k++) out[o - 1 - k] = '.';
        if (le < end && o < limit) out[o++] = '\n';
        p = le < end ? le + 1 : end;
    }
    out[o] = 0;
}

static void script_viewer(kx_menu_entry* entry, kx_menu_display* info) {
    // Moving off the entry clears the flag, so the view does not reappear when the cursor returns.
    if (!script_show_flag || !(entry->flags & KX_MENU_SELECTED)) {
        script_set_text(info->name, KX_MENU_NAME_MAX, "Show script");
        script_set_text(info->value, KX_MENU_VALUE_MAX, "");
        script_show_flag = 0;
        return;
    }
    // The file is read once per script rather than at each redraw. A failed read is remembered
    // too: its message stays until the index changes.
    if (script_view_index != script_current) {
        char path[SCRIPT_PATH_SIZE];
        script_path(script_current, path);
        int size = 0;
        char* buf = read_entire_file(path, &size);
        if (!buf) {
            snprintf(script_view_text, sizeof script_view_text, "Could not read '%s'", path);
        } else {
            script_viewer_text(script_view_text, sizeof script_view_text, buf, size);
            free_dma_memory(buf);
        }
        script_view_index = script_current;
    }
    bmp_fill(40, 0, 0, 720, 430);
    // The text goes through "%s" because a script's own per cent signs would otherwise be taken as
    // formats.
    big_bmp_printf(0x22801, 10, 10, "%s", script_view_text);
    info->custom_drawing = KX_MENU_CUSTOM_DRAWN;
}

extern "C" int tccgui_init(void) {
    script_state = SCRIPT_IDLE;
    script_stop_request = 0;
    // Left set, this would make script_start_run treat every start as a stop request.
    script_run_accepted = 0;
    script_sleeping = 0;  // a task ended in its sleep; script_unloaded stays
    script_task_id = 0;
    script_loaded = -1;
    script_view_index = -1;
    // The scan comes first: the autorun and the entry count below depend on what it finds.
    script_scan();
    script_autorun();
    if (script_cnt > 0) menu_add("Scripts", script_entries, script_cnt);
    return 0;
}

// A script still running at shutdown: parked in its sleep, it never returns into
// the image again (script_msleep), so the image goes; one computing without a sleep
// keeps it (the host keeps a module whose task still runs loaded).
extern "C" int tccgui_deinit(void) {
    script_reclaim_ended_run();  // a run a fault ended leaves its image behind
    // Both are needed: an image without a sleeping task may still be executing, and freeing it
    // would pull the code from under it.
    if (script_image && script_sleeping) {
        void* image = script_image;
        script_image = nullptr;
        script_code_forget();
        // Set before the free, so that a task waking from its sleep stays in script_msleep's loop
        // instead of returning into released memory.
        script_unloaded = 1;
        tcc_free(image);
    }
    return 0;
}

KX_MODULE_INFO(script, tccgui_init, tccgui_deinit);

KX_MODULE_STRINGS_START(script)
    KX_MODULE_STRING("Description", "Scripting GUI")
    KX_MODULE_STRING("License", "GPL")
    KX_MODULE_STRING("Author", "The kx developers")
KX_MODULE_STRINGS_END();

KX_MODULE_CBRS_EMPTY(script);
