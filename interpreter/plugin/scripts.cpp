// The card's Python scripts in the "Scripts" menu, beside the C runner's: one
// entry per KX/SCRIPTS/*.py under its file name, its title and parameters from
// the header tags the C scripts use (script/script_tags.h, after a "#"), a
// submenu with "Run script" and the parameters, and AUTORUN.PY at load.
//
// A run has its own task and interpreter, freed at its end. One script at a time:
// the script slot (framework/script_slot.h) is shared with the C runner, and in
// this module a run waits until hello.py's interpreter is gone. "Stop" (the run
// entry again, or PLAY on the script's entry) raises KeyboardInterrupt in the
// script at its next backward jump, call or sleep.
#include "framework/script_slot.h"
#include "interpreter/compiler/compiler.h"
#include "interpreter/plugin/plugin.h"
#include "script/script_tags.h"

#define PYS_MAX 15
#define PYS_NAME_MAX 31
#define PYS_TITLE_MAX 20
#define PYS_PARAM_ENTRIES 9
#define PYS_PATH_SIZE 64
#define PYS_META_READ 1024
#define PYS_DIR "KX/SCRIPTS/"
#define PYS_AUTORUN "AUTORUN.PY"
#define PYS_TASK_PRIORITY 0x1f
#define PYS_TASK_STACK 0x20000

#define PYS_IDLE 0
#define PYS_RUNNING 1
#define PYS_FINISHED (-1)

// Catalogue, built once at init.
static char pys_names[PYS_MAX][PYS_NAME_MAX + 1];
static char pys_titles[PYS_MAX][PYS_TITLE_MAX + 1];
static int pys_count = 0;
static int pys_titled = 0;  // the titles are read: at the menu's first look, not at boot
static int pys_current = 0;  // the script the menu cursor was last on while idle
static int pys_loaded = -1;  // whose tags the parameter arrays hold

// The loaded script's parameters, by letter.
static char pys_title_tag[SCRIPT_TITLE_TAG_SIZE];
static char pys_desc[SCRIPT_LETTERS][SCRIPT_DESC_SIZE];
static int pys_values[SCRIPT_LETTERS];
static int16_t pys_min[SCRIPT_LETTERS], pys_max[SCRIPT_LETTERS];
static uint8_t pys_range_given[SCRIPT_LETTERS], pys_slots[SCRIPT_LETTERS];
static char pys_meta[PYS_META_READ + 1] __attribute__((aligned(32)));

// The run: the state as the C runner has it (0 idle, 1 running, -1 finished),
// written by the run's task; the menu and init write the requests. Plain words.
static volatile int pys_state = PYS_IDLE;
static volatile int pys_accepted = 0;      // from a start's acceptance until idle again
static volatile int pys_stop_request = 0;  // "Stop" was asked for this run
static volatile int pys_interpreting = 0;  // the run's interpreter exists
static volatile int pys_task_alive = 0;
static volatile int pys_script_over = 0;   // the run's script has ended; its task may linger
static volatile int pys_unloading = 0;     // deinit waits: no console time after the run
static int pys_run_index = 0;
static int pys_run_values[SCRIPT_LETTERS];  // the parameters as the run started
static uint8_t pys_run_slots[SCRIPT_LETTERS];

static void pys_select(void* priv, int delta);
static void pys_entry_update(kx_menu_entry* entry, kx_menu_display* info);
static void pys_run_select(void* priv, int delta);
static void pys_run_update(kx_menu_entry* entry, kx_menu_display* info);

#define PYS_PARAM(n)                                                              \
    {0, 0, 0, 0, "", 0, 0, 0, 0, 0, 0, 0, KX_MENU_HIDDEN, "Script parameter #" #n, 0, 0, 0}

static kx_menu_entry pys_submenu[PYS_PARAM_ENTRIES + 2] = {
    {0, 0, 0, 0, "Run script", 0, 0, 0, 0, pys_run_select, 0, pys_run_update, 0,
     "Execute the selected script; while it runs, stop it.", 0, 0, 0},
    PYS_PARAM(1), PYS_PARAM(2), PYS_PARAM(3), PYS_PARAM(4), PYS_PARAM(5),
    PYS_PARAM(6), PYS_PARAM(7), PYS_PARAM(8), PYS_PARAM(9),
    {0, 0, 0, 0, 0, KX_MENU_END_PRIV, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};
#define PYS_PARAM_ENTRY(n) (&pys_submenu[1 + (n)])

#define PYS_HELP "Runs Python scripts with the snakelet interpreter."
#define PYS_ENTRY(i)                                                                        \
    {0, 0, pys_submenu, 0, pys_names[i], (void*)(kx_word)(i), 0, 0, 0, pys_select, pys_select, \
     pys_entry_update, KX_MENU_CODE(10), PYS_HELP, "PLAY: quick start; again: stop.", 700, 0}

static kx_menu_entry pys_entries[PYS_MAX] = {
    PYS_ENTRY(0), PYS_ENTRY(1), PYS_ENTRY(2), PYS_ENTRY(3), PYS_ENTRY(4),
    PYS_ENTRY(5), PYS_ENTRY(6), PYS_ENTRY(7), PYS_ENTRY(8), PYS_ENTRY(9),
    PYS_ENTRY(10), PYS_ENTRY(11), PYS_ENTRY(12), PYS_ENTRY(13), PYS_ENTRY(14),
};

static void pys_path(int index, char* buf) {
    const char* name = index >= 0 && index < pys_count ? pys_names[index] : "";
    snprintf(buf, PYS_PATH_SIZE, "%s" PYS_DIR "%s", module_card_drive, name);
}

// Copies plain text (no format: a per cent sign stays as it is).
static void pys_set_text(char* buf, int max, const char* text) {
    if (!buf) return;
    int n = 0;
    while (n < max && text[n]) {
        buf[n] = text[n];
        n++;
    }
    buf[n] = 0;
}

static bool pys_is_python(const char* name, int len) {
    if (len <= 3 || name[len - 3] != '.') return false;
    char p = name[len - 2], y = name[len - 1];
    return (p == 'p' || p == 'P') && (y == 'y' || y == 'Y');
}

static void pys_scan(void) {
    union {
        struct fio_dirent e;
        char raw[FIO_DIRENT_SIZE];
    } d;
    memset(&d, 0, sizeof d);
    pys_count = 0;
    kx_word h = FIO_FindFirstEx(PYS_DIR, &d.e);
    if (h & 1) return;  // no folder: the C runner says so
    do {
        if (d.e.attr & FIO_ATTR_DIRECTORY) continue;
        const char* name = d.raw + FIO_DIRENT_NAME_OFFSET;
        int len = 0;
        while (len < FIO_DIRENT_SIZE - FIO_DIRENT_NAME_OFFSET && name[len]) len++;
        if (!pys_is_python(name, len) || name[0] == '.' || name[0] == '_') continue;
        if (len > PYS_NAME_MAX) {
            console_printf("Script %s not listed: names have at most %d characters\n", name, PYS_NAME_MAX);
            continue;
        }
        if (pys_count == PYS_MAX) {
            console_printf("Too many Python scripts: the first %d are listed\n", PYS_MAX);
            break;
        }
        memcpy(pys_names[pys_count], name, (size_t)len);
        pys_names[pys_count][len] = 0;
        pys_titles[pys_count][0] = 0;
        pys_count++;
    } while (FIO_FindNextEx(h, &d.e) == 0);
    FIO_CleanupAfterFindNext_maybe(h);
}

// The script's title and parameters from its first kilobyte; the parameter
// entries show the first nine parameters with their defaults.
static void pys_load_meta(int index) {
    if (index < 0 || index >= pys_count) return;
    pys_current = index;
    for (int n = 0; n < PYS_PARAM_ENTRIES; n++) {
        kx_menu_entry* e = PYS_PARAM_ENTRY(n);
        e->flags |= KX_MENU_HIDDEN;
        e->name = "";
        e->priv = 0;
        e->min = e->max = 0;
    }
    char path[PYS_PATH_SIZE];
    pys_path(index, path);
    char* data = (char*)(KX_ON_ARM ? KX_UNCACHED(pys_meta) : (void*)pys_meta);
    int n = read_file(path, data, PYS_META_READ);
    if (n < 0) {
        pys_set_text(pys_titles[index], PYS_TITLE_MAX, "Error");
        return;
    }
    if (n > PYS_META_READ) n = PYS_META_READ;
    data[n] = 0;
    script_default_title(pys_titles[index], PYS_TITLE_MAX, data, n, "#");
    const script_tags tags = {pys_title_tag, pys_desc, pys_values, pys_min, pys_max, pys_range_given, pys_slots};
    if (script_tags_parse(&tags, data, n, "#")) pys_set_text(pys_titles[index], PYS_TITLE_MAX, pys_title_tag);

    for (int s = 0; s < SCRIPT_LETTERS && pys_slots[s]; s++) {
        int l = pys_slots[s] - 1;
        char* d = pys_desc[l];
        int dl = (int)strlen(d);
        while (dl < SCRIPT_DESC_PAD) d[dl++] = ' ';
        d[dl] = 0;
        if (s < PYS_PARAM_ENTRIES) {
            kx_menu_entry* e = PYS_PARAM_ENTRY(s);
            e->name = d;
            e->priv = &pys_values[l];
            e->min = pys_range_given[l] ? pys_min[l] : -1000;
            e->max = pys_range_given[l] ? pys_max[l] : 1000;
            e->flags &= ~KX_MENU_HIDDEN;
        }
    }
}

static const char* pys_status_name(void) {
    switch (pys_state) {
    case PYS_IDLE: return pys_accepted ? "starting" : "idle";  // its task waits for its turn
    case PYS_RUNNING: return pys_stop_request ? "stopping" : "running";
    case PYS_FINISHED: return "finished";
    default: return "err";
    }
}

// The script as "__main__", its parameters as the globals their letters name.
static void pys_main(sn_vm* tp, void*) {
    char path[PYS_PATH_SIZE];
    pys_path(pys_run_index, path);
    sn_obj fname = sn_string_copy(tp, path, (int32_t)strlen(path));
    sn_obj g = sn_dict(tp);
    sn_set(tp, g, sn_string("__name__"), sn_string("__main__"));
    sn_set(tp, g, sn_string("__dict__"), g);
    sn_set(tp, tp->modules, sn_string("__main__"), g);
    for (int s = 0; s < SCRIPT_LETTERS && pys_run_slots[s]; s++) {
        char name = (char)('a' + pys_run_slots[s] - 1);
        sn_set(tp, g, sn_string_copy(tp, &name, 1), sn_number(pys_run_values[pys_run_slots[s] - 1]));
    }
    pys_interpreting = 1;
    if (pys_stop_request) sn_interrupt = SN_INTERRUPT_RAISE;  // asked for while it started
    sn_obj load = sn_get(tp, tp->builtins, sn_string("load"));
    sn_obj code = sn_compile(tp, sn_call(tp, load, sn_params_v(tp, 1, fname)), fname);
    sn_set(tp, g, sn_string("__code__"), code);
    sn_exec(tp, code, g);
}

static void pys_run_task(void*) {
    while (!kx_started) msleep(100);
    // hello.py's interpreter first: the engine's interrupt flag is the module's
    while (snakelet_hello_pending) msleep(100);
    pys_state = PYS_RUNNING;

    console_clear();
    console_show();
    console_set_help_text("SET: show/hide");
    console_set_status_text("Script running...");
    char path[PYS_PATH_SIZE];
    pys_path(pys_run_index, path);
    console_printf("Running script %s...\n", path);
    memcpy(pys_run_slots, pys_slots, sizeof pys_run_slots);
    memcpy(pys_run_values, pys_values, sizeof pys_run_values);
    for (int s = 0; s < SCRIPT_LETTERS && pys_run_slots[s]; s++) {
        int l = pys_run_slots[s] - 1;
        console_printf("   Param %c = %d; // %s\n", 'a' + l, pys_run_values[l], pys_desc[l]);
    }
    int status = 0;
    if (!pys_stop_request) status = snakelet_interpret(path, pys_main, 0);
    pys_interpreting = 0;
    sn_interrupt = 0;  // a stop that came as the run ended is not for the next one
    console_puts(pys_stop_request ? "Script stopped.\n" : status ? "Script error.\n" : "Script finished.\n");

    pys_script_over = 1;
    beep();
    pys_state = PYS_FINISHED;
    console_set_status_text("Script finished. ");
    // the console stays up for a while, as after a C script, unless the module goes
    for (int i = 0; i < 2 && !pys_unloading; i++) {
        msleep(500);
        if (i == 0) redraw();
    }
    for (int i = 0; i < 100 && !pys_unloading; i++) {
        if (gui_menu_shown() || get_halfshutter_pressed()) break;
        msleep(100);
    }
    console_hide();
    pys_state = PYS_IDLE;
    pys_accepted = 0;
    kx_script_slot_give(KX_SCRIPT_SLOT_PYTHON);
    console_set_status_text("");
    pys_task_alive = 0;
}

// From the menu's task or init. A request while this runner's run is accepted
// or running stops it; while the other runner's script runs, it is refused.
static void pys_start_run(void) {
    if (pys_state != PYS_IDLE || pys_accepted) {
        snakelet_scripts_stop();
        return;
    }
    if (!kx_script_slot_take(KX_SCRIPT_SLOT_PYTHON)) {
        console_printf("Not started: %s is running.\n", kx_script_slot_name(kx_script_slot_holder()));
        return;
    }
    pys_accepted = 1;
    pys_run_index = pys_current;
    pys_stop_request = 0;
    gui_stop_menu();
    pys_script_over = 0;
    pys_task_alive = 1;
    if (!task_create("snakelet_run", PYS_TASK_PRIORITY, PYS_TASK_STACK, pys_run_task, 0)) {
        pys_task_alive = 0;
        pys_accepted = 0;
        kx_script_slot_give(KX_SCRIPT_SLOT_PYTHON);
    }
}

extern "C" void snakelet_scripts_unload(void) {
    pys_unloading = 1;
    snakelet_scripts_stop();
}

extern "C" void snakelet_scripts_stop(void) {
    if (!pys_accepted || pys_state == PYS_FINISHED) return;
    pys_stop_request = 1;
    if (pys_interpreting) sn_interrupt = SN_INTERRUPT_RAISE;
}

extern "C" int snakelet_scripts_running(void) { return pys_task_alive; }

extern "C" int snakelet_scripts_interpreting(void) { return pys_task_alive && !pys_script_over; }

// Every script's title, from its header; the parameter entries are the loaded
// script's again afterwards.
static void pys_read_titles(void) {
    pys_titled = 1;
    int current = pys_current;
    for (int i = 0; i < pys_count; i++) pys_load_meta(i);
    if (pys_loaded >= 0) pys_load_meta(pys_loaded);
    pys_current = current;
}

static void pys_entry_update(kx_menu_entry* entry, kx_menu_display* info) {
    if (!pys_titled) pys_read_titles();
    int i = (int)(kx_word)entry->priv;
    bool selected = entry->flags & KX_MENU_SELECTED;
    if (selected && pys_state == PYS_IDLE && !pys_accepted) pys_current = i;
    if ((pys_state != PYS_IDLE || pys_accepted) && i == pys_run_index) {
        if (info->value) snprintf(info->value, KX_MENU_VALUE_MAX + 1, "(%s)", pys_status_name());
        info->icon = 1;
        info->icon_arg = 0;
        info->enabled = 1;
        return;
    }
    if (i >= 0 && i < pys_count) pys_set_text(info->rinfo, KX_MENU_RINFO_MAX, pys_titles[i]);
    info->icon = 11;
    info->icon_arg = selected && i == pys_current ? 1 : 0;
    info->enabled = 0;
    pys_set_text(info->value, KX_MENU_VALUE_MAX, "");
}

static void pys_select(void* priv, int delta) {
    int i = (int)(kx_word)priv;
    if (pys_state == PYS_IDLE && !pys_accepted) {
        if (i >= 0 && i < pys_count) pys_current = i;
        if (pys_current != pys_loaded) {
            pys_load_meta(pys_current);
            pys_loaded = pys_current;
        }
        if (delta >= 0)
            menu_open_submenu(priv, delta);
        else
            pys_start_run();
        return;
    }
    if (delta < 0)
        pys_start_run();
    else if (i == pys_run_index)
        menu_open_submenu(priv, delta);
}

static void pys_run_select(void*, int) { pys_start_run(); }

static void pys_run_update(kx_menu_entry*, kx_menu_display* info) {
    if (pys_state == PYS_IDLE && !pys_accepted) {
        pys_set_text(info->name, KX_MENU_NAME_MAX, "Run script");
        return;
    }
    if (pys_state == PYS_RUNNING && !pys_stop_request)
        pys_set_text(info->name, KX_MENU_NAME_MAX, "Stop script");
    else if (info->name)
        snprintf(info->name, KX_MENU_NAME_MAX + 1, "Script %s...", pys_status_name());
    info->icon = 8;
    info->icon_arg = 0;
}

extern "C" void snakelet_scripts_init(void) {
    pys_state = PYS_IDLE;
    pys_accepted = 0;
    pys_stop_request = 0;
    pys_interpreting = 0;
    pys_task_alive = 0;
    pys_unloading = 0;
    pys_loaded = -1;
    pys_titled = 0;
    pys_scan();
    for (int i = 0; i < pys_count; i++) {
        if (streq(pys_names[i], PYS_AUTORUN)) {
            pys_load_meta(i);
            pys_loaded = i;
            pys_start_run();
            break;
        }
    }
    if (pys_count > 0) menu_add("Scripts", pys_entries, pys_count);
}
