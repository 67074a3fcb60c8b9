// Script catalogue and metadata: the C files of KX/SCRIPTS/ and the title and
// parameter tags of their first kilobyte.
#include "script.h"

// Names and titles are kept per script. script_title, the parameters, ranges and slots below
// belong to one script at a time, the one script_parse_meta handled last.
char script_names[SCRIPT_MAX][SCRIPT_NAME_MAX + 1];
char script_titles[SCRIPT_MAX][SCRIPT_TITLE_MAX + 1];
int script_cnt = 0;
int script_current = 0;
// script_load_meta does not set this, so a load by script_scan or script_autorun does not count
// and the first selection in the menu loads again.
int script_loaded = -1;

extern "C" {
char script_params[SCRIPT_LETTERS][SCRIPT_DESC_SIZE];
int conf_script_vars[SCRIPT_LETTERS];
char script_title[25];
}
int16_t script_range_min[SCRIPT_LETTERS];
int16_t script_range_max[SCRIPT_LETTERS];
uint8_t script_range_given[SCRIPT_LETTERS];
// Letter index plus one, in the order of the @param lines; 0 ends the list. "@param c" then
// "@param a" gives 3, 1, 0.
uint8_t script_param_slots[SCRIPT_LETTERS];

// The script's first kilobyte goes at offset 64, followed by a NUL.
static char script_meta_buf[SCRIPT_META_SIZE] __attribute__((aligned(32)));

// Copies at most max characters of [from, to) and a NUL.
static void script_copy(char* dst, int max, const char* from, const char* to) {
    int n = 0;
    // The end is tested before from[n] is read, because the source need not end in a NUL. dst
    // needs max + 1 bytes, hence the callers' size - 1.
    while (from + n < to && n < max && from[n]) {
        dst[n] = from[n];
        n++;
    }
    dst[n] = 0;
}

void script_path(int index, char* buf) {
    // An index outside the catalogue gives an empty name, so the path is then that of the scripts
    // directory itself.
    const char* name = index >= 0 && index < script_cnt ? script_names[index] : "";
    snprintf(buf, SCRIPT_PATH_SIZE, "%s" SCRIPT_DIR "%s", module_card_drive, name);
}

void script_scan(void) {
    // 160 bytes as the host expects, whatever the record's declared size
    union {
        struct fio_dirent e;
        char raw[FIO_DIRENT_SIZE];
    } d;
    memset(&d, 0, sizeof d);
    script_cnt = 0;
    kx_word h = FIO_FindFirstEx(SCRIPT_DIR, &d.e);
    // The low bit marks a failed search: there is no handle to clean up, and script_cnt is already
    // 0, so the catalogue is empty.
    if (h & 1) {
        NotifyBox(2000, "Scripts dir missing");
        return;
    }
    do {
        // In this do-while, continue still evaluates the FIO_FindNextEx condition, so a skipped
        // entry moves the search on.
        if (d.e.attr & FIO_ATTR_DIRECTORY) continue;
        const char* name = d.raw + FIO_DIRENT_NAME_OFFSET;
        int len = 0;
        while (len < FIO_DIRENT_SIZE - FIO_DIRENT_NAME_OFFSET && name[len]) len++;
        if (len <= 2) continue;
        if (name[len - 2] != '.' || (name[len - 1] != 'C' && name[len - 1] != 'c')) continue;
        if (name[0] == '.' || name[0] == '_') continue;
        if (len > SCRIPT_NAME_MAX) {
            // a cut name would name no file: the entry could never run
            console_printf("Script %s not listed: names have at most %d characters\n", name,
                           SCRIPT_NAME_MAX);
            continue;
        }
        // Tested only once a further script qualifies, so exactly SCRIPT_MAX scripts give no
        // message. The break still reaches the cleanup of the handle.
        if (script_cnt == SCRIPT_MAX) {
            NotifyBox(2000, "Too many scripts");
            break;
        }
        script_copy(script_names[script_cnt], SCRIPT_NAME_MAX, name, name + len);
        script_titles[script_cnt][0] = 0;
        script_cnt++;
    } while (FIO_FindNextEx(h, &d.e) == 0);
    FIO_CleanupAfterFindNext_maybe(h);

    // Each call replaces the shared parameter state and moves script_current, so after the loop
    // both belong to the last script; only script_titles keeps a result for each.
    for (int i = 0; i < script_cnt; i++) script_load_meta(i);
}

void script_autorun(void) {
    for (int i = 0; i < script_cnt; i++) {
        if (streq(script_names[i], SCRIPT_AUTORUN)) {
            script_current = i;
            // The scan left the last script's parameters in place, so this script's own must be
            // loaded before it starts.
            script_load_meta(i);
            script_start_run();
            return;
        }
    }
}

// Detaches the entries from the previous script's descriptions and variables; script_parse_meta
// then shows only those the new script declares.
static void script_hide_params(void) {
    for (int n = 0; n < SCRIPT_PARAM_ENTRIES; n++) {
        kx_menu_entry* e = SCRIPT_PARAM_ENTRY(n);
        e->flags = (e->flags | KX_MENU_HIDDEN) & ~KX_MENU_CODE_MASK;
        e->name = "";
        e->priv = 0;
        e->min = 0;
        e->max = 0;
    }
}

void script_load_meta(int index) {
    if (index < 0 || index >= script_cnt) return;
    script_current = index;
    script_hide_params();

    char path[SCRIPT_PATH_SIZE];
    script_path(index, path);
    char* buf = (char*)(KX_ON_ARM ? KX_UNCACHED(script_meta_buf) : (void*)script_meta_buf);
    char* data = buf + SCRIPT_META_OFFSET;
    int n = read_file(path, data, SCRIPT_META_READ);
    if (n < 0) {
        strcpy(script_titles[index], "Error");
        return;
    }
    // Keeps the NUL below at or before data[SCRIPT_META_READ], whatever count read_file reports.
    if (n > SCRIPT_META_READ) n = SCRIPT_META_READ;
    data[n] = 0;
    script_parse_meta(index, path, data, n);
}

void script_parse_meta(int index, const char* path, const char* data, int len) {
    script_default_title(script_titles[index], SCRIPT_TITLE_MAX, data, len, "/*");
    {
        const char* base = strrchr(path, '/');
        base = base ? base + 1 : path;
        script_copy(script_title, sizeof script_title - 1, base, base + strlen(base));
    }

    const script_tags tags = {script_title,     script_params,      conf_script_vars, script_range_min,
                              script_range_max, script_range_given, script_param_slots};
    if (script_tags_parse(&tags, data, len, ""))
        script_copy(script_titles[index], SCRIPT_TITLE_MAX, script_title, script_title + strlen(script_title));

    // the parameter entries: the first nine slots, in slot order
    for (int n = 0; n < SCRIPT_LETTERS && script_param_slots[n]; n++) {
        int l = script_param_slots[n] - 1;
        int lo = script_range_given[l] ? script_range_min[l] : -1000;
        int hi = script_range_given[l] ? script_range_max[l] : 1000;
        char* d = script_params[l];
        int dl = (int)strlen(d);
        while (dl < SCRIPT_DESC_PAD) d[dl++] = ' ';
        d[dl] = 0;
        if (n < SCRIPT_PARAM_ENTRIES) {
            kx_menu_entry* e = SCRIPT_PARAM_ENTRY(n);
            e->name = d;
            e->priv = &conf_script_vars[l];
            e->min = lo;
            e->max = hi;
            e->flags &= ~KX_MENU_HIDDEN;
        }
    }
}
