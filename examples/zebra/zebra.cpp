// zebra: stripes over the parts of the live view that are close to clipping, read
// from the raw live view, and an intervalometer that takes pictures in its own task.
// The zebra level, the interval and the picture count are saved settings.
#include "framework/host.h"

#define ZEBRA_FONT KX_FONT(1, 2, KX_FONT_SMALL)
#define ZEBRA_STRIPE_COLOUR 2  // black stripes: they show on a clipped sky

// The screen is judged in cells; a cell is marked when its brightest raw value
// reaches the level.
#define ZEBRA_CELL 20
#define ZEBRA_COLS (KX_SCREEN_WIDTH / ZEBRA_CELL)
#define ZEBRA_ROWS (KX_SCREEN_HEIGHT / ZEBRA_CELL)
#define ZEBRA_PERIOD_MS 200  // how often the cells are judged again

// The saved settings: zebras off until the user turns them on (they cover other
// plug-ins' drawing), the level in percent of the range from black to white.
KX_CONFIG_INT(zebra, enabled, 0);
KX_CONFIG_INT(zebra, level, 80);
KX_CONFIG_INT(zebra, interval, 2);  // seconds between pictures
KX_CONFIG_INT(zebra, pictures, 3);

static unsigned char zebra_marked[ZEBRA_ROWS][ZEBRA_COLS];  // what the screen shows
static int zebra_raw_held;  // 1 while we hold a raw live view request
static kx_word zebra_last_ms;

// Set by the menu, read by the task: volatile, as they run on different threads.
static volatile int zebra_lapse_running;
static volatile int zebra_lapse_stop;
static volatile int zebra_lapse_taken;
static volatile int zebra_lapse_total;  // of the series running: the menu may change the setting

// Brightest value of the two-by-two block (one of each Bayer colour) at (x, y).
static int zebra_block_max(void* frame, int x, int y) {
    x &= ~1;
    y &= ~1;
    int best = 0;
    for (int dy = 0; dy < 2; dy++)
        for (int dx = 0; dx < 2; dx++) {
            const int v = raw_get_pixel_ex(frame, x + dx, y + dy);
            if (v > best) best = v;
        }
    return best;
}

static void zebra_draw_stripes(int x, int y) {
    // Diagonals 5 px apart, each clipped to the cell.
    for (int k = 0; k < 2 * ZEBRA_CELL - 1; k += 5) {
        const int a = k < ZEBRA_CELL ? k : ZEBRA_CELL - 1;
        draw_line(x + a, y + k - a, x + k - a, y + a, ZEBRA_STRIPE_COLOUR);
    }
}

static void zebra_clear_all(void) {
    for (int r = 0; r < ZEBRA_ROWS; r++)
        for (int c = 0; c < ZEBRA_COLS; c++)
            if (zebra_marked[r][c]) {
                bmp_fill(0, c * ZEBRA_CELL, r * ZEBRA_CELL, ZEBRA_CELL, ZEBRA_CELL);
                zebra_marked[r][c] = 0;
            }
}

// Judges every cell against the raw frame and redraws the marked ones; cells that
// are no longer marked are cleared, so other drawing is left alone elsewhere.
static void zebra_update(void) {
    if (!raw_update_params() || !raw_info.buffer) return;
    void* frame = raw_info.buffer;
    const int x1 = raw_info.active_x1, y1 = raw_info.active_y1;
    const int w = raw_info.active_x2 - x1, h = raw_info.active_y2 - y1;
    if (w <= 0 || h <= 0) return;
    const int black = raw_info.black_level;
    const int limit = black + (raw_info.white_level - black) * zebra_level / 100;
    int count = 0;
    for (int r = 0; r < ZEBRA_ROWS; r++)
        for (int c = 0; c < ZEBRA_COLS; c++) {
            // The raw position under the cell's centre.
            const int x = x1 + (c * ZEBRA_CELL + ZEBRA_CELL / 2) * w / KX_SCREEN_WIDTH;
            const int y = y1 + (r * ZEBRA_CELL + ZEBRA_CELL / 2) * h / KX_SCREEN_HEIGHT;
            const int over = zebra_block_max(frame, x, y) >= limit;
            if (over) {
                zebra_draw_stripes(c * ZEBRA_CELL, r * ZEBRA_CELL);
                count++;
            } else if (zebra_marked[r][c]) {
                bmp_fill(0, c * ZEBRA_CELL, r * ZEBRA_CELL, ZEBRA_CELL, ZEBRA_CELL);
            }
            zebra_marked[r][c] = (unsigned char)over;
        }
    bmp_printf(ZEBRA_FONT, 8, KX_SCREEN_HEIGHT - 20, "Zebra %3d%%: %3d of %d cells", zebra_level, count,
               ZEBRA_ROWS * ZEBRA_COLS);
}

// Every frame: follows the menu's on/off entry, and judges the cells every
// ZEBRA_PERIOD_MS of camera time while the menu is closed.
extern "C" kx_word zebra_frame(kx_word) {
    if (zebra_enabled && !zebra_raw_held) {
        raw_lv_request();
        zebra_raw_held = 1;
    } else if (!zebra_enabled && zebra_raw_held) {
        raw_lv_release();
        zebra_raw_held = 0;
        zebra_clear_all();
        bmp_fill(0, 0, KX_SCREEN_HEIGHT - ZEBRA_CELL, KX_SCREEN_WIDTH, ZEBRA_CELL);
    }
    const kx_word now = get_ms_clock();
    if (zebra_raw_held && lv && !gui_menu_shown() && now - zebra_last_ms >= ZEBRA_PERIOD_MS) {
        zebra_last_ms = now;
        zebra_update();
    }
    return 0;
}

// The intervalometer's task: a picture, then a sleep until the next one is due
// (counted from the start, so slow pictures do not stretch the series).
static void zebra_lapse_task(void*) {
    const int total = zebra_lapse_total, interval = zebra_interval;
    const kx_word start = get_ms_clock();
    printf("zebra: intervalometer: %d pictures, one every %d s\n", total, interval);
    int n = 0;
    while (n < total && !zebra_lapse_stop) {
        char path[64];
        if (take_picture(path, sizeof path))
            printf("zebra: picture %d of %d: %s\n", n + 1, total, path);
        else
            printf("zebra: picture %d of %d was not written\n", n + 1, total);
        zebra_lapse_taken = ++n;
        const kx_word due = start + (kx_word)n * (kx_word)interval * 1000u;
        // Short sleeps, so a stop from the menu is heard within 100 ms.
        for (kx_word now = get_ms_clock(); n < total && !zebra_lapse_stop && now < due; now = get_ms_clock())
            msleep(due - now < 100 ? (int)(due - now) : 100);
    }
    printf("zebra: intervalometer %s after %d picture%s\n", n < total ? "stopped" : "done", n,
           n == 1 ? "" : "s");
    zebra_lapse_running = 0;
}

static void zebra_lapse_toggle(void*, int) {
    if (zebra_lapse_running) {
        zebra_lapse_stop = 1;
        return;
    }
    zebra_lapse_stop = 0;
    zebra_lapse_taken = 0;
    zebra_lapse_total = zebra_pictures;
    zebra_lapse_running = 1;
    task_create("zebra_lapse", 30, 4096, zebra_lapse_task, 0);
}

static void zebra_lapse_show(kx_menu_entry*, kx_menu_display* info) {
    if (zebra_lapse_running)
        snprintf(info->value, KX_MENU_VALUE_MAX + 1, "%d of %d", zebra_lapse_taken, zebra_lapse_total);
    else
        snprintf(info->value, KX_MENU_VALUE_MAX + 1, "OFF");
}

static kx_menu_entry zebra_lapse_menu[] = {
    KX_MENU_INT("Interval (s)", zebra_interval, 1, 3600, .help = "Seconds from one picture to the next."),
    KX_MENU_INT("Pictures", zebra_pictures, 1, 9999, .help = "How many pictures a series takes."),
    KX_MENU_ACTION("Run", zebra_lapse_toggle, .update = zebra_lapse_show,
                   .help = "Starts the series, or stops the one running."),
    KX_MENU_LIST_END,
};

static kx_menu_entry zebra_menu[] = {
    KX_MENU_INT("Zebras", zebra_enabled, 0, 1, .help = "Stripes where the raw live view nears white."),
    KX_MENU_INT("Zebra level (%)", zebra_level, 50, 100,
                .help = "Marked from this share of the range from black to white."),
    KX_MENU_SUBMENU("Intervalometer", zebra_lapse_menu, .help = "Pictures at a fixed interval."),
};

extern "C" int zebra_init(void) {
    menu_add("Prefs", zebra_menu, 3);
    printf("zebra: ready, level %d %%\n", zebra_level);
    return 0;
}

extern "C" int zebra_deinit(void) {
    // The task reads our settings and menu: let it end before the module goes.
    zebra_lapse_stop = 1;
    for (int waited = 0; zebra_lapse_running && waited < 2000; waited += 50) msleep(50);
    if (zebra_raw_held) raw_lv_release();
    zebra_raw_held = 0;
    menu_remove("Prefs", zebra_menu, 3);
    return 0;
}

KX_MODULE_INFO(zebra, zebra_init, zebra_deinit);

KX_MODULE_STRINGS_START(zebra)
    KX_MODULE_STRING("Author", "The kx developers")
    KX_MODULE_STRING("License", "MIT")
    KX_MODULE_STRING("Description", "Zebra stripes from the raw live view; an intervalometer.")
KX_MODULE_STRINGS_END();

KX_MODULE_CBRS_START(zebra)
    KX_MODULE_CBR(CBR_VSYNC, zebra_frame)
KX_MODULE_CBRS_END();

KX_MODULE_CONFIGS_START(zebra)
    KX_MODULE_CONFIG(zebra, enabled)
    KX_MODULE_CONFIG(zebra, level)
    KX_MODULE_CONFIG(zebra, interval)
    KX_MODULE_CONFIG(zebra, pictures)
KX_MODULE_CONFIGS_END();
