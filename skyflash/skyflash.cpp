// skyflash: lightning trigger for raw video.
//
// The raw recorder captures frames into buffers and asks, through the five
// framevault_cbr_ functions, which buffers to write. Every captured frame is
// analysed here (a few sampled rows: peak brightness and largest change since
// the previous frame); a trigger makes every frame still buffered due, plus the
// triggering frame and skyflash_post_frames after the last trigger.
//
// No locks: each shared value is one aligned word or half-word, written by one
// side (recorder / frame callback) and read by the others (plot task, menu).
#include "skyflash/skyflash.h"

#include "framework/host.h"
#include "framework/ops/raw.h"

#define SKYFLASH_LABEL_FONT 0x110000u
#define SKYFLASH_SCALE_MAX 16384

// -- saved settings -------------------------------------------------------------
KX_CONFIG_INT(skyflash, enabled, 0);
KX_CONFIG_INT(skyflash, post_frames, 10);
KX_CONFIG_INT(skyflash, plot_height, 50);
KX_CONFIG_INT(skyflash, scanlines, 1);
KX_CONFIG_INT(skyflash, rel_enabled, 1);
KX_CONFIG_INT(skyflash, rel_trigger, 1000);
KX_CONFIG_INT(skyflash, abs_enabled, 0);
KX_CONFIG_INT(skyflash, abs_trigger, 10000);

// -- working state ----------------------------------------------------------------
extern "C" {
// Graph full scales: the largest peak seen by each trigger.
uint16_t skyflash_abs_max = 800;
uint16_t skyflash_rel_max = 800;
// History rings; a log position is the next slot to write, i.e. the oldest value.
uint16_t skyflash_abs_peak[SKYFLASH_LOG_LEN];
uint16_t skyflash_abs_avg[SKYFLASH_LOG_LEN];
uint16_t skyflash_rel_peak[SKYFLASH_LOG_LEN];
int skyflash_abs_log_pos = 0;
int skyflash_rel_log_pos = 0;
// Samples of the previously analysed frame; row k at value 6000 * k.
uint16_t skyflash_rel_scanline_buf[SKYFLASH_MAX_ROWS * SKYFLASH_MAX_COLS];
uint16_t* skyflash_rel_scanlines[SKYFLASH_MAX_ROWS];
// Geometry: row spacing and the sampled columns [x_start, x_end).
int skyflash_y_step = 0;
int skyflash_x_start = 0;
int skyflash_x_end = 0;
// Recording decision.
int skyflash_recording = 0;
int skyflash_buffered = 0;
int skyflash_save_count = 0;
int skyflash_saved = 0;
int skyflash_post_frames_recorded = 0;
int skyflash_vsync_calls = 0;
}

// Saved settings come from the card: keep the values that index memory in range.
static int skyflash_rows(void) {
    int n = skyflash_scanlines;
    if (n < 1) return 1;
    if (n > SKYFLASH_MAX_ROWS) return SKYFLASH_MAX_ROWS;
    return n;
}

static int skyflash_height(void) {
    int h = skyflash_plot_height;
    if (h < 20) return 20;
    if (h > 100) return 100;
    return h;
}

// A frame count never goes below zero, whatever the recorder reports.
static void skyflash_unbuffer(int n) {
    skyflash_buffered -= n;
    if (skyflash_buffered < 0) skyflash_buffered = 0;
}

// sum / count without a 64-bit division helper; count > 0.
static uint32_t skyflash_average(uint64_t sum, uint32_t count) {
    if ((sum >> 32) == 0) return (uint32_t)sum / count;
    uint64_t q = 0, r = 0;
    for (int bit = 63; bit >= 0; bit--) {
        r = (r << 1) | ((sum >> bit) & 1);
        if (r >= count) {
            r -= count;
            q |= (uint64_t)1 << bit;
        }
    }
    return q > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)q;
}

static void skyflash_update_geometry(void) {
    skyflash_y_step = (int)raw_info.height / (skyflash_rows() + 1);
    skyflash_x_start = (int)raw_info.active_x1;
    skyflash_x_end = (int)raw_info.active_x2;
}

static void skyflash_log(uint16_t* ring, int* pos, uint32_t value) {
    ring[*pos] = (uint16_t)(value > 0xFFFF ? 0xFFFF : value);
}

// The relative trigger alone, for one row: each sample against the previous
// frame's, which it replaces. Returns the largest change, at least `change`.
static uint32_t skyflash_rel_row(void* frame, int x, int y, uint16_t* prev, int n, uint32_t change) {
    // k counts up to zero, so the end test is the increment's own flags: one
    // instruction less a pixel on the camera, where this loop is most of the frame.
    const int x_end = x + n;
    for (int k = -n; k != 0; k++, prev++) {
        const int v = raw_get_pixel_ex(frame, x_end + k, y) & 0xFFFF;
        int d = v - *prev;
        *prev = (uint16_t)v;
        if (d < 0) d = -d;
        if ((uint32_t)d > change) change = (uint32_t)d;
    }
    return change;
}

static void skyflash_analyse(void* frame) {
    const int rows = skyflash_rows();
    const int abs_on = skyflash_abs_enabled != 0;
    const int rel_on = skyflash_rel_enabled != 0;
    const int x0 = skyflash_x_start;
    int width = skyflash_x_end - skyflash_x_start;
    if (width < 0) width = 0;
    const int rel_width = width < SKYFLASH_MAX_COLS ? width : SKYFLASH_MAX_COLS;

    uint64_t sum = 0;
    uint32_t count = 0, peak = 0, change = 0;

    // One read per pixel feeds both triggers: the relative one sees the first
    // rel_width columns, the absolute one every column.
    for (int k = 1; k <= rows; k++) {
        const int y = skyflash_y_step * k;
        uint16_t* prev = skyflash_rel_scanlines[k - 1];
        int j = 0;
        if (rel_on && abs_on) {
            uint32_t row_sum = 0;
            for (; j < rel_width; j++) {
                uint32_t v = (uint32_t)raw_get_pixel_ex(frame, x0 + j, y) & 0xFFFF;
                uint32_t old = prev[j];
                uint32_t d = v > old ? v - old : old - v;
                prev[j] = (uint16_t)v;
                if (d > change) change = d;
                row_sum += v;
                if (v > peak) peak = v;
            }
            sum += row_sum;
        } else if (rel_on) {
            // The usual case: no absolute statistics to keep.
            change = skyflash_rel_row(frame, x0, y, prev, rel_width, change);
            j = rel_width;
        }
        if (abs_on) {
            uint32_t row_sum = 0;
            for (; j < width; j++) {
                uint32_t v = (uint32_t)raw_get_pixel_ex(frame, x0 + j, y) & 0xFFFF;
                row_sum += v;
                if (v > peak) peak = v;
            }
            sum += row_sum;
            count += (uint32_t)width;
        }
    }

    int fired = 0;
    if (abs_on) {
        if (skyflash_abs_max < peak) skyflash_abs_max = (uint16_t)peak;
        uint32_t avg = count ? skyflash_average(sum, count) : 0;
        skyflash_log(skyflash_abs_avg, &skyflash_abs_log_pos, avg);
        skyflash_log(skyflash_abs_peak, &skyflash_abs_log_pos, peak);
        skyflash_abs_log_pos = (skyflash_abs_log_pos + 1) % SKYFLASH_LOG_LEN;
        if ((int)peak > skyflash_abs_trigger) fired = 1;
    }
    if (rel_on) {
        if (skyflash_rel_max < change) skyflash_rel_max = (uint16_t)change;
        skyflash_log(skyflash_rel_peak, &skyflash_rel_log_pos, change);
        skyflash_rel_log_pos = (skyflash_rel_log_pos + 1) % SKYFLASH_LOG_LEN;
        if ((int)change > skyflash_rel_trigger) fired = 1;
    }

    if (fired) {
        if (!skyflash_recording) {
            // Every frame still in memory is from before the bolt: keep them all.
            skyflash_save_count = skyflash_buffered;
            skyflash_saved = 0;
        }
        skyflash_save_count++;
        skyflash_recording = 1;
        skyflash_post_frames_recorded = 0;
    } else if (skyflash_recording) {
        if (skyflash_post_frames_recorded < skyflash_post_frames) {
            skyflash_post_frames_recorded++;
            skyflash_save_count++;
        } else {
            skyflash_recording = 0;
        }
    }
}

// -- the recorder's callbacks ------------------------------------------------------
extern "C" int framevault_cbr_starting(void) {
    skyflash_vsync_calls = 0;
    skyflash_buffered = 0;
    skyflash_saved = 0;
    skyflash_save_count = 0;
    skyflash_recording = 0;
    return 0;
}

extern "C" int framevault_cbr_stopping(void) {
    skyflash_abs_max = 0;
    skyflash_rel_max = 0;
    return 0;
}

extern "C" int framevault_cbr_skip_frame(void* frame) {
    if (skyflash_enabled) {
        skyflash_update_geometry();
        skyflash_vsync_calls = 0;
        skyflash_analyse(frame);
        skyflash_buffered++;
    } else {
        // Not analysed, but still in the recorder's memory: switched on later,
        // the trigger must know how many frames from before a bolt it can keep.
        skyflash_abs_max = 0;
        skyflash_rel_max = 0;
        skyflash_buffered++;
    }
    return 0;
}

extern "C" int framevault_cbr_save_buffer(kx_word, kx_word, int n) {
    if (!skyflash_enabled) {
        skyflash_unbuffer(n);
        return 1;
    }
    if (skyflash_recording || skyflash_saved < skyflash_save_count) {
        skyflash_saved += n;
        skyflash_unbuffer(n);
        return 1;
    }
    return 0;
}

extern "C" int framevault_cbr_skip_buffer(kx_word, int n) {
    if (!skyflash_enabled) return 0;
    skyflash_unbuffer(n);
    return 1;
}

// -- frame start -------------------------------------------------------------------
extern "C" kx_word skyflash_vsync_cbr(kx_word) {
    if (skyflash_enabled) {
        skyflash_update_geometry();
        // Only while the recorder delivers no frames: otherwise its frames are analysed.
        if (skyflash_vsync_calls > 10 && raw_info.buffer) skyflash_analyse(raw_info.buffer);
        if (skyflash_vsync_calls < 0x40000000) skyflash_vsync_calls++;
    } else {
        skyflash_abs_max = 0;
        skyflash_rel_max = 0;
    }
    return 0;
}

// -- graphs ------------------------------------------------------------------------
static void skyflash_graph(int x, int y, int h, const uint16_t* ring, const uint16_t* ring2,
                           int pos, int trigger, int scale) {
    bmp_fill(38, x, y, 100, h);
    int s = scale < 1 ? 1 : scale > SKYFLASH_SCALE_MAX ? SKYFLASH_SCALE_MAX : scale;
    for (int i = 0; i < SKYFLASH_LOG_LEN; i++) {
        int slot = (pos + i) % SKYFLASH_LOG_LEN;
        int v = ring[slot] < s ? ring[slot] : s;
        draw_line(x + i, y + h, x + i, y + h - h * v / s, 8);
        if (ring2) {
            int v2 = ring2[slot] < s ? ring2[slot] : s;
            draw_line(x + i, y + h, x + i, y + h - h * v2 / s, 6);
        }
    }
    int t = h * (trigger & 0xFFFF) / s;
    if (t > h) t = h;
    draw_line(x - 1, y + h - t, x + 101, y + h - t, 1);
}

extern "C" void skyflash_draw_graphs(int x, int y) {
    const int h = skyflash_height();
    if (y + 3 * h > 470) y = 470 - 3 * h;
    const int fh = (int)font_med.height;
    const int H = 2 * h + 2 * fh + 1;
    bmp_fill(62, x - 3, y - 3, 108, H);
    bmp_fill(62, x - 4, y - 4, 108, H);
    bmp_fill(46, x - 1, y - 1, 108, H);
    bmp_fill(46, x, y, 108, H);
    bmp_fill(50, x - 2, y - 2, 108, H);
    skyflash_graph(x, y, h, skyflash_abs_peak, skyflash_abs_avg, skyflash_abs_log_pos,
                   skyflash_abs_trigger, skyflash_abs_max);
    skyflash_graph(x, y + h + 1, h, skyflash_rel_peak, 0, skyflash_rel_log_pos,
                   skyflash_rel_trigger, skyflash_rel_max);
    bmp_printf(SKYFLASH_LABEL_FONT, x + 2, y + 2, "Abs: %s", skyflash_abs_enabled ? "   " : "OFF");
    bmp_printf(SKYFLASH_LABEL_FONT, x + 2, y + h + 3, "Rel: %s", skyflash_rel_enabled ? "   " : "OFF");
    bmp_printf(SKYFLASH_LABEL_FONT, x + 4, y + 2 * h + 2, "Rec: %s", skyflash_recording ? "ON " : "OFF");
    bmp_printf(SKYFLASH_LABEL_FONT, x + 4, y + 2 * h + fh + 2, "Buf: %d  ", skyflash_buffered);
}

static void skyflash_plot_task(void*) {
    for (;;) {
        if (!gui_menu_shown() && skyflash_enabled && lv) skyflash_draw_graphs(20, 200);
        msleep(100);
    }
}

// -- menu --------------------------------------------------------------------------
static void skyflash_toggle(void*, int) {
    if (skyflash_enabled == 0) {
        skyflash_enabled = 1;
        raw_lv_request();
        raw_update_params();
    } else {
        skyflash_enabled = 0;
        raw_lv_release();
    }
    msleep(50);
}

static void skyflash_trigger_update(kx_menu_entry* entry, kx_menu_display*) {
    if ((entry->flags & KX_MENU_SELECTED) && skyflash_enabled && lv) skyflash_draw_graphs(595, 110);
}

// Entries in record order: links, submenu, host word, label, priv, min, max, 0,
// select, second select, update, flags, help, help2, layout, requirement.
#define SKYFLASH_INT_ENTRY(label, var, lo, hi, upd) \
    {0, 0, 0, 0, label, &var, lo, hi, 0, 0, 0, upd, 0, 0, 0, 0, 0}

static kx_menu_entry skyflash_submenu[] = {
    SKYFLASH_INT_ENTRY("Post-bolt frame count", skyflash_post_frames, 0, 1000, 0),
    SKYFLASH_INT_ENTRY("Plot height", skyflash_plot_height, 20, 100, 0),
    SKYFLASH_INT_ENTRY("Scanlines", skyflash_scanlines, 1, 20, 0),
    SKYFLASH_INT_ENTRY("Abs: trigger enabled", skyflash_abs_enabled, 0, 1, 0),
    SKYFLASH_INT_ENTRY("Rel: trigger enabled", skyflash_rel_enabled, 0, 1, 0),
    SKYFLASH_INT_ENTRY("Abs: trigger value", skyflash_abs_trigger, 0, 16384, skyflash_trigger_update),
    SKYFLASH_INT_ENTRY("Rel: trigger value", skyflash_rel_trigger, 0, 16384, skyflash_trigger_update),
    {0, 0, 0, 0, 0, KX_MENU_END_PRIV, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

extern "C" {
kx_menu_entry skyflash_menu[] = {
    {0, 0, skyflash_submenu, 0, "Bolt trigger", &skyflash_enabled, 0, 1, 0, skyflash_toggle, 0, 0, 0,
     "Record 14-bit RAW video of lightning bolts.", 0, 710, 2},
};
}

// -- life --------------------------------------------------------------------------
extern "C" int skyflash_init(void) {
    for (int k = 0; k < SKYFLASH_MAX_ROWS; k++)
        skyflash_rel_scanlines[k] = skyflash_rel_scanline_buf + SKYFLASH_MAX_COLS * k;
    menu_add("Movie", skyflash_menu, 1);
    if (skyflash_enabled) raw_lv_request();
    task_create("skyflash_plot_task", 30, 4096, skyflash_plot_task, 0);
    return 0;
}

extern "C" int skyflash_deinit(void) {
    if (skyflash_enabled) raw_lv_release();
    return 0;
}

// -- records -----------------------------------------------------------------------
KX_MODULE_INFO(skyflash, skyflash_init, skyflash_deinit);

KX_MODULE_STRINGS_START(skyflash)
    KX_MODULE_STRING("Description", "start video on lightning")
    KX_MODULE_STRING("License", "GPL")
    KX_MODULE_STRING("Author", "The kx developers")
    KX_MODULE_STRING("Credits", "The author of the framevault raw recorder")
KX_MODULE_STRINGS_END();

KX_MODULE_CBRS_START(skyflash)
    KX_MODULE_CBR(CBR_VSYNC, skyflash_vsync_cbr)
KX_MODULE_CBRS_END();

KX_MODULE_CONFIGS_START(skyflash)
    KX_MODULE_CONFIG(skyflash, enabled)
    KX_MODULE_CONFIG(skyflash, post_frames)
    KX_MODULE_CONFIG(skyflash, plot_height)
    KX_MODULE_CONFIG(skyflash, scanlines)
    KX_MODULE_CONFIG(skyflash, rel_enabled)
    KX_MODULE_CONFIG(skyflash, rel_trigger)
    KX_MODULE_CONFIG(skyflash, abs_enabled)
    KX_MODULE_CONFIG(skyflash, abs_trigger)
KX_MODULE_CONFIGS_END();
