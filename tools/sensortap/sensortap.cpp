// sensortap: logs every write to the image sensor's timing generator (ADTG) and
// CMOS registers, with a mark at every frame start, shows the writes of the last
// complete frame, and writes the log to the image folder as "adtg.bin" when it
// stops. While logging, every CMOS write gets the register's menu offset added.
//
// No locks: the handlers run wherever the firmware runs its register routines, the
// frame mark in the frame-start context, the display in the logger's task. Only
// the appenders move adtg_buf_pos, always by whole pairs and only below
// adtg_buf_pos_max; the display reads the stretch between the two newest frame
// marks, which nobody writes any more.
#include "framework/host.h"

#define SENSORTAP_LOG_WORDS 131072
#define SENSORTAP_LOG_BYTES 524544
#define SENSORTAP_FONT_MED 0x20000u
#define SENSORTAP_FONT_SMALL 0x10000u
// Panel behind the texts: it clears the last listing (a frame may have fewer
// writes than the one before) and keeps the text readable over the live view.
#define SENSORTAP_PANEL 50

#define SENSORTAP_ADTG_ADDR 0x11644u
#define SENSORTAP_CMOS_ADDR 0x119CCu
#define SENSORTAP_CMOS16_ADDR 0x11AB8u

#define SENSORTAP_CMOS_TYPE 0x00FF0000u
#define SENSORTAP_CMOS16_TYPE 0xFF000000u
#define SENSORTAP_MARK 0xFFFFFFFFu

extern "C" {
uint32_t* adtg_buf = 0;
volatile int adtg_buf_pos = 0;
volatile int adtg_buf_pos_max = 0;
volatile int adtg_current_vsync_pos = 0;
volatile int adtg_last_vsync_pos = 0;
volatile uint16_t cmos_regs[8];
int sensortap_cmos_offset[8];
// Nonzero from the select that starts the task until the task has ended: a second
// select meanwhile starts no second task on the same log.
volatile int sensortap_running = 0;
}

static kx_word sensortap_hooks[3];
// Extent of the last listing, cleared by the next one.
static int sensortap_drawn_cols = 0;
static int sensortap_drawn_bottom = 0;

extern "C" uint16_t sensortap_gray_decode(uint16_t g) {
    uint16_t r = (uint16_t)(g & 0x8000);
    for (int n = 14; n >= 0; n--) r = (uint16_t)(r | ((((g >> n) ^ (r >> (n + 1))) & 1) << n));
    return r;
}

// One pair, when there is room for it; 0 once the log is full.
static int sensortap_append(uint32_t first, uint32_t second) {
    uint32_t* buf = adtg_buf;
    int pos = adtg_buf_pos;
    if (!buf || pos + 2 >= adtg_buf_pos_max) return 0;
    buf[pos] = first;
    buf[pos + 1] = second;
    adtg_buf_pos = pos + 2;
    return 1;
}

// -- the hooks -----------------------------------------------------------------------
extern "C" void sensortap(kx_gdb_context* ctx) {
    if (!adtg_buf) return;
    const uint32_t context_word = (uint32_t)ctx->r[7];
    const uint32_t* list = (const uint32_t*)ctx->r[8];
    if (!list) return;
    for (; *list != 0xFFFFFFFFu; list++)
        if (!sensortap_append(context_word, *list)) return;
}

// Logs the command words as the firmware wrote them, then adds the offsets in place.
static void sensortap_cmos(kx_gdb_context* ctx, uint32_t type) {
    if (!adtg_buf) return;
    uint16_t* list = (uint16_t*)ctx->r[7];
    if (!list) return;
    for (; *list != 0xFFFF; list++) {
        const uint16_t word = *list;
        if (!sensortap_append(type, word)) return;
        const int reg = (word >> 12) & 7;
        const int value = word & 0xFFF;
        cmos_regs[reg] = (uint16_t)value;
        *list = (uint16_t)((reg << 12) | ((value + sensortap_cmos_offset[reg]) & 0xFFF));
    }
}

extern "C" void cmos_log(kx_gdb_context* ctx) { sensortap_cmos(ctx, SENSORTAP_CMOS_TYPE); }
extern "C" void cmos16_log(kx_gdb_context* ctx) { sensortap_cmos(ctx, SENSORTAP_CMOS16_TYPE); }

extern "C" kx_word sensortap_vsync_cbr(kx_word) {
    if (adtg_buf && adtg_buf_pos + 2 < adtg_buf_pos_max) {
        adtg_last_vsync_pos = adtg_current_vsync_pos;
        adtg_current_vsync_pos = adtg_buf_pos;
        sensortap_append(SENSORTAP_MARK, SENSORTAP_MARK);
    }
    return 0;
}

// -- the display ---------------------------------------------------------------------
static int sensortap_listed(uint32_t first) {
    return first != SENSORTAP_CMOS_TYPE && first != SENSORTAP_CMOS16_TYPE && first != SENSORTAP_MARK;
}

extern "C" void sensortap_draw(void) {
    const int med = (int)font_med.height;
    const int small = (int)font_small.height;
    bmp_fill(SENSORTAP_PANEL, 6, 18, 186, 24 + 8 * med);
    bmp_printf(SENSORTAP_FONT_MED, 10, 20, "cmos:");
    for (int i = 0; i < 8; i++) bmp_printf(SENSORTAP_FONT_MED, 10, 40 + i * med, "[%d] 0x%03X ", i, cmos_regs[i]);

    // Newest mark first: a mark arriving in between then gives an empty stretch,
    // never one spanning two frames.
    const int end = adtg_current_vsync_pos;
    const int start = adtg_last_vsync_pos + 2;
    const uint32_t* buf = adtg_buf;

    // Where the listing ends, to clear exactly the area it and the last one use.
    int cols = 1, y = 30, bottom = 30;
    for (int i = start; i < end; i += 2) {
        if (!sensortap_listed(buf[i])) continue;
        y += small;
        if (y + small > bottom) bottom = y + small;
        if (y > 400) {
            if (200 + 250 * cols >= KX_SCREEN_WIDTH) break;
            cols++;
            y = 30;
        }
    }
    const int fill_cols = cols > sensortap_drawn_cols ? cols : sensortap_drawn_cols;
    const int fill_bottom = bottom > sensortap_drawn_bottom ? bottom : sensortap_drawn_bottom;
    bmp_fill(SENSORTAP_PANEL, 196, 18, 250 * fill_cols - 4, fill_bottom - 18 + 2);
    sensortap_drawn_cols = cols;
    sensortap_drawn_bottom = bottom;

    bmp_printf(SENSORTAP_FONT_MED, 200, 20, "adtg:");
    int x = 200;
    y = 30;
    for (int i = start; i < end; i += 2) {
        const uint32_t first = buf[i];
        if (!sensortap_listed(first)) continue;
        const uint32_t second = buf[i + 1];
        y += small;
        bmp_printf(SENSORTAP_FONT_SMALL, x, y, "[ADTG%d] %04X -> %04X (%X)", (int)(first & 0xF),
                   (unsigned)(second >> 16), (unsigned)(second & 0xFFFF),
                   (unsigned)sensortap_gray_decode((uint16_t)second));
        if (y > 400) {
            x += 250;
            y = 30;
            if (x >= KX_SCREEN_WIDTH) break;  // nothing more would show
        }
    }
}

// -- the task ------------------------------------------------------------------------
// Written as adtg.bin.part and renamed when whole, so a kill or a full card never
// leaves a cut log under the name the reader trusts.
static void sensortap_save(void) {
    char path[128], part[134];
    const char* dir = get_dcim_dir();
    const size_t n = strlen(dir);
    snprintf(path, sizeof path, "%s%sadtg.bin", dir, n && dir[n - 1] == '/' ? "" : "/");
    snprintf(part, sizeof part, "%s.part", path);
    kx_word f = FIO_CreateFileEx(part);
    if (!f) {
        console_printf("sensortap: cannot create %s; the log is not saved\n", path);
        return;
    }
    const int bytes = adtg_buf_pos * 4;
    const bool whole = FIO_WriteFile(f, adtg_buf, bytes) == bytes;
    FIO_CloseFile(f);
    if (!whole) {
        FIO_RemoveFile(part);
        console_printf("sensortap: writing %s failed; the log is not saved\n", path);
    } else if (FIO_RenameFile(part, path) != 0) {
        FIO_RemoveFile(part);
        console_printf("sensortap: cannot create %s; the log is not saved\n", path);
    }
}

static void sensortap_task(void*) {
    adtg_buf_pos_max = SENSORTAP_LOG_WORDS;
    uint32_t* buf = (uint32_t*)shoot_malloc(SENSORTAP_LOG_BYTES);
    if (!buf) {
        sensortap_running = 0;
        return;
    }
    // A fresh log: positions from the previous one would point into it.
    adtg_buf_pos = 0;
    adtg_current_vsync_pos = 0;
    adtg_last_vsync_pos = 0;
    sensortap_drawn_cols = 0;
    sensortap_drawn_bottom = 0;
    adtg_buf = buf;

    gdb_setup();
    sensortap_hooks[0] = gdb_add_watchpoint(SENSORTAP_ADTG_ADDR, 0, sensortap);
    sensortap_hooks[1] = gdb_add_watchpoint(SENSORTAP_CMOS_ADDR, 0, cmos_log);
    sensortap_hooks[2] = gdb_add_watchpoint(SENSORTAP_CMOS16_ADDR, 0, cmos16_log);

    while (adtg_buf_pos + 2 < adtg_buf_pos_max) {
        // The menu shares the screen: the listing waits until it closes.
        if (!gui_menu_shown()) sensortap_draw();
        msleep(100);
    }

    beep();
    for (int i = 0; i < 3; i++)
        if (sensortap_hooks[i]) {
            gdb_delete_bkpt(sensortap_hooks[i]);
            sensortap_hooks[i] = 0;
        }
    sensortap_save();
    adtg_buf = 0;
    shoot_free(buf);
    sensortap_running = 0;
}

// -- menu ----------------------------------------------------------------------------
static void sensortap_toggle(void*, int) {
    if (adtg_buf) {
        adtg_buf_pos_max = adtg_buf_pos;  // full at once: the task ends at its next check
        return;
    }
    if (sensortap_running) return;
    sensortap_running = 1;
    task_create("sensortap_task", 30, 4096, sensortap_task, 0);
}

#define SENSORTAP_OFFSET(i) \
    {0, 0, 0, 0, "cmos[" #i "]", &sensortap_cmos_offset[i], -1000, 1000, 0, 0, 0, 0, KX_MENU_WIDE_RANGE, 0, 0, 0, 0}

static kx_menu_entry sensortap_offsets[] = {
    SENSORTAP_OFFSET(0), SENSORTAP_OFFSET(1), SENSORTAP_OFFSET(2), SENSORTAP_OFFSET(3),
    SENSORTAP_OFFSET(4), SENSORTAP_OFFSET(5), SENSORTAP_OFFSET(6), SENSORTAP_OFFSET(7),
    {0, 0, 0, 0, 0, KX_MENU_END_PRIV, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

extern "C" {
kx_menu_entry sensortap_menu[] = {
    {0, 0, sensortap_offsets, 0, "ADTG Logging", (void*)&adtg_buf, 0, 1, 0, sensortap_toggle, 0, 0, 0,
     "Log ADTG writes", 0, 0, 0},
};
}

// -- life ----------------------------------------------------------------------------
extern "C" int sensortap_init(void) {
    menu_add("Movie", sensortap_menu, 1);
    return 0;
}

// Unloaded or shut down while logging: end the log as the menu would and wait
// for the task to save and free it (msleep here lets time go on for it). A task
// that has not yet started its log is stopped the same way once it has.
extern "C" int sensortap_deinit(void) {
    for (int i = 0; sensortap_running && i < 100; i++) {
        if (adtg_buf) adtg_buf_pos_max = adtg_buf_pos;
        msleep(20);
    }
    return 0;
}

// -- records -------------------------------------------------------------------------
KX_MODULE_INFO(sensortap, sensortap_init, sensortap_deinit);

KX_MODULE_STRINGS_START(sensortap)
    KX_MODULE_STRING("Description", "ADTG Logging")
    KX_MODULE_STRING("License", "GPL")
    KX_MODULE_STRING("Author", "The kx developers")
KX_MODULE_STRINGS_END();

KX_MODULE_CBRS_START(sensortap)
    KX_MODULE_CBR(CBR_VSYNC, sensortap_vsync_cbr)
KX_MODULE_CBRS_END();
