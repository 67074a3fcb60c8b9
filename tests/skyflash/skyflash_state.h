// The skyflash plug-in as the tests start it.
#pragma once
#include "skyflash/skyflash.h"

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
    for (int i = 0; i < SKYFLASH_LOG_LEN; i++) skyflash_abs_peak[i] = skyflash_abs_avg[i] = skyflash_rel_peak[i] = 0;
    skyflash_abs_log_pos = skyflash_rel_log_pos = 0;
    for (auto& v : skyflash_rel_scanline_buf) v = 0;
    skyflash_y_step = skyflash_x_start = skyflash_x_end = 0;
    skyflash_recording = skyflash_buffered = skyflash_save_count = skyflash_saved = 0;
    skyflash_post_frames_recorded = skyflash_vsync_calls = 0;
}
