// The skyflash plug-in's own names, as the tests see them.
#pragma once
#include <cstdint>

#include "framework/menu.h"
#include "framework/module.h"
#include "framework/types.h"

extern "C" {
extern int skyflash_enabled, skyflash_post_frames, skyflash_plot_height, skyflash_scanlines;
extern int skyflash_rel_enabled, skyflash_rel_trigger, skyflash_abs_enabled, skyflash_abs_trigger;
extern uint16_t skyflash_abs_max, skyflash_rel_max;
extern uint16_t skyflash_abs_peak[100], skyflash_abs_avg[100], skyflash_rel_peak[100];
extern int skyflash_abs_log_pos, skyflash_rel_log_pos;
extern uint16_t skyflash_rel_scanline_buf[20 * 6000];
extern uint16_t* skyflash_rel_scanlines[20];
extern int skyflash_y_step, skyflash_x_start, skyflash_x_end;
extern int skyflash_recording, skyflash_buffered, skyflash_save_count, skyflash_saved;
extern int skyflash_post_frames_recorded, skyflash_vsync_calls;

int framevault_cbr_starting(void);
int framevault_cbr_stopping(void);
int framevault_cbr_skip_frame(void* frame);
int framevault_cbr_save_buffer(kx_word, kx_word, int n);
int framevault_cbr_skip_buffer(kx_word, int n);
kx_word skyflash_vsync_cbr(kx_word);
void skyflash_draw_graphs(int x, int y);
int skyflash_init(void);
int skyflash_deinit(void);

extern const kx_module_info __module_info_skyflash;
extern const kx_module_string __module_strings_skyflash[];
extern const kx_module_cbr __module_cbr_skyflash[];
extern const kx_module_config __module_config_skyflash[];
extern kx_menu_entry skyflash_menu[];
}

// Back to the state the plug-in has right after loading, with its defaults.
inline void skyflash_reset_state() {
    skyflash_enabled = 0;
    skyflash_post_frames = 10;
    skyflash_plot_height = 50;
    skyflash_scanlines = 1;
    skyflash_rel_enabled = 1;
    skyflash_rel_trigger = 1000;
    skyflash_abs_enabled = 0;
    skyflash_abs_trigger = 10000;
    skyflash_abs_max = skyflash_rel_max = 800;
    for (int i = 0; i < 100; i++) skyflash_abs_peak[i] = skyflash_abs_avg[i] = skyflash_rel_peak[i] = 0;
    skyflash_abs_log_pos = skyflash_rel_log_pos = 0;
    for (auto& v : skyflash_rel_scanline_buf) v = 0;
    skyflash_y_step = skyflash_x_start = skyflash_x_end = 0;
    skyflash_recording = skyflash_buffered = skyflash_save_count = skyflash_saved = 0;
    skyflash_post_frames_recorded = skyflash_vsync_calls = 0;
}
