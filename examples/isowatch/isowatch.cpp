// isowatch: shows the camera's ISO at the top of the screen once a second, while
// its "ISO watch" entry in the Prefs menu is on. The entry is a saved setting.
#include "framework/host.h"

#define ISOWATCH_FONT KX_FONT(1, 2, KX_FONT_MED)

// The saved setting: int isowatch_enabled, 1 until the user turns it off.
KX_CONFIG_INT(isowatch, enabled, 1);

// Written by the property handler, read by the seconds clock; -1 until the
// camera has told us an ISO, so nothing wrong is ever shown.
static volatile int isowatch_iso = -1;

static kx_menu_entry isowatch_menu[] = {
    KX_MENU_INT("ISO watch", isowatch_enabled, 0, 1,
                .help = "Shows the ISO at the top of the screen."),
};

// The camera tells every handler of PROP_ISO when the ISO changes.
KX_PROP_HANDLER(isowatch, 0x80000007, "PROP_ISO") {
    isowatch_iso = (int)*(const int32_t*)value;
}

// Runs once a second.
extern "C" kx_word isowatch_clock(kx_word) {
    if (isowatch_enabled && isowatch_iso >= 0)
        bmp_printf(ISOWATCH_FONT, 30, 40, "ISO %d", isowatch_iso);
    return 0;
}

extern "C" int isowatch_init(void) {
    // Handlers hear of changes only: the ISO in force at start is read once.
    int32_t iso;
    if (prop_read(KX_PROP_ISO, &iso, sizeof iso) == (int)sizeof iso)
        isowatch_iso = (int)iso;
    menu_add("Prefs", isowatch_menu, 1);
    puts("isowatch: ready");
    return 0;
}

extern "C" int isowatch_deinit(void) {
    menu_remove("Prefs", isowatch_menu, 1);
    return 0;
}

KX_MODULE_INFO(isowatch, isowatch_init, isowatch_deinit);

KX_MODULE_STRINGS_START(isowatch)
    KX_MODULE_STRING("Author", "The kx developers")
    KX_MODULE_STRING("License", "MIT")
    KX_MODULE_STRING("Description", "Shows the ISO on screen.")
KX_MODULE_STRINGS_END();

KX_MODULE_PARAMS_EMPTY(isowatch);

KX_MODULE_CBRS_START(isowatch)
    KX_MODULE_CBR(CBR_SECONDS_CLOCK, isowatch_clock)
KX_MODULE_CBRS_END();

KX_MODULE_PROPHANDLERS_START(isowatch)
    KX_MODULE_PROPHANDLER(isowatch, 0x80000007)
KX_MODULE_PROPHANDLERS_END();

KX_MODULE_CONFIGS_START(isowatch)
    KX_MODULE_CONFIG(isowatch, enabled)
KX_MODULE_CONFIGS_END();
