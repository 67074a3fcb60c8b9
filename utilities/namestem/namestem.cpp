// Custom file prefix: a "Prefs" entry that asks for four characters with the
// input-method plug-in's text entry and hands them to the host as the prefix of
// image file names (IMG_1234.JPG -> ABCD1234.JPG). The host owns the prefix.
#include "framework/host.h"

#define NAMESTEM_BUF_SIZE 8
#define NAMESTEM_PREFIX_CHARS 4
#define NAMESTEM_IME_MODE 0
#define NAMESTEM_IME_FLAGS 0x40
#define NAMESTEM_FONT 0x20000

// The prefix being edited; always NUL-terminated within its 8 bytes.
static char namestem_buf[NAMESTEM_BUF_SIZE];
// The key of the host's last file_prefix_set: -1 none set here yet, 0 refused.
static kx_sword namestem_key = -1;

extern "C" int file_prefix_enter_upd(char* text, int length) {
    (void)text;
    (void)length;
    return 0;
}

extern "C" int file_prefix_enter_done(char* text, int status) {
    (void)text;
    if (status != 0) return 0;
    if (namestem_key != -1 && namestem_key != 0) file_prefix_reset((kx_word)namestem_key);
    namestem_key = (kx_sword)file_prefix_set(namestem_buf);
    return 0;
}

extern "C" void file_prefix_enter(void* priv, int delta) {
    (void)priv;
    (void)delta;
    // Bounded whatever the host hands back: at most 7 characters and the NUL.
    const char* current = get_file_prefix();
    int n = 0;
    if (current)
        while (n < NAMESTEM_BUF_SIZE - 1 && current[n]) {
            namestem_buf[n] = current[n];
            n++;
        }
    namestem_buf[n] = 0;
    keyloom_start("Enter file prefix", namestem_buf, NAMESTEM_PREFIX_CHARS, NAMESTEM_IME_MODE,
                  NAMESTEM_IME_FLAGS, file_prefix_enter_upd, file_prefix_enter_done, 0, 0, 0, 0);
}

extern "C" void file_prefix_upd(kx_menu_entry* entry, kx_menu_display* info) {
    (void)entry;
    const char* current = get_file_prefix();
    snprintf(info->value, KX_MENU_VALUE_MAX + 1, "%s", current ? current : "");
    snprintf(info->rinfo, KX_MENU_RINFO_MAX + 1, "%s", namestem_key == 0 ? "FAILED" : "");
}

static kx_menu_entry namestem_menu[] = {
    {
        0, 0, 0, 0,
        "File prefix",
        0, 0, 0, 0,
        file_prefix_enter, 0, file_prefix_upd,
        0,
        "Custom file prefix (e.g. IMG_1234.JPG -> ABCD1234.JPG).",
        "There can be some conflict with Twin Gain prefixes.",
        0, 0,
    },
};

// Stands in for the input-method plug-in's registration when that plug-in is
// not loaded: tells the user which handler found no keyloom.
extern "C" __attribute__((weak)) int keyloom_register(keyloom_record* record) {
    bmp_printf(NAMESTEM_FONT, 30, 190, "IME Handler %s intalled, but 'keyloom' missing.",
               record && record->name ? record->name : "");
    beep();
    msleep(2000);
    return 2;
}

extern "C" int namestem_init(void) {
    menu_add("Prefs", namestem_menu, 1);
    return 0;
}

// The menu and the prefix stay with the host.
extern "C" int namestem_deinit(void) { return 0; }

KX_MODULE_INFO(namestem, namestem_init, namestem_deinit);
