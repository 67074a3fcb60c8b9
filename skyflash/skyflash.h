// skyflash's names: its limits, its state and the functions the raw recorder and
// the host call. The plug-in defines them (skyflash.cpp); the tests and the
// benchmark read and set them through this header.
#pragma once

#include "framework/menu.h"
#include "framework/module.h"
#include "framework/types.h"

#define SKYFLASH_MAX_ROWS 20
#define SKYFLASH_MAX_COLS 6000
#define SKYFLASH_LOG_LEN 100

extern "C" {
// Saved settings (KX_CONFIG_INT).
extern int skyflash_enabled, skyflash_post_frames, skyflash_plot_height, skyflash_scanlines;
extern int skyflash_rel_enabled, skyflash_rel_trigger, skyflash_abs_enabled, skyflash_abs_trigger;

// Graph full scales: the largest peak seen by each trigger.
extern uint16_t skyflash_abs_max, skyflash_rel_max;
// History rings; a log position is the next slot to write, i.e. the oldest value.
extern uint16_t skyflash_abs_peak[SKYFLASH_LOG_LEN], skyflash_abs_avg[SKYFLASH_LOG_LEN];
extern uint16_t skyflash_rel_peak[SKYFLASH_LOG_LEN];
extern int skyflash_abs_log_pos, skyflash_rel_log_pos;
// Samples of the previously analysed frame; row k at value SKYFLASH_MAX_COLS * k.
extern uint16_t skyflash_rel_scanline_buf[SKYFLASH_MAX_ROWS * SKYFLASH_MAX_COLS];
extern uint16_t* skyflash_rel_scanlines[SKYFLASH_MAX_ROWS];
// Geometry: row spacing and the sampled columns [x_start, x_end).
extern int skyflash_y_step, skyflash_x_start, skyflash_x_end;
// Recording decision.
extern int skyflash_recording, skyflash_buffered, skyflash_save_count, skyflash_saved;
extern int skyflash_post_frames_recorded, skyflash_vsync_calls;

// Called by the raw recorder, by name.
int framevault_cbr_starting(void);
int framevault_cbr_stopping(void);
int framevault_cbr_skip_frame(void* frame);
int framevault_cbr_save_buffer(kx_word, kx_word, int n);
int framevault_cbr_skip_buffer(kx_word, int n);

kx_word skyflash_vsync_cbr(kx_word);
void skyflash_draw_graphs(int x, int y);
int skyflash_init(void);
int skyflash_deinit(void);

extern kx_menu_entry skyflash_menu[];
extern const kx_module_info __module_info_skyflash;
extern const kx_module_string __module_strings_skyflash[];
extern const kx_module_cbr __module_cbr_skyflash[];
extern const kx_module_config __module_config_skyflash[];
}
