// Raw live view: the live sensor frames in the camera's 14-bit packed layout.
//
// Packed layout: every row is `pitch` bytes; each run of 8 pixels takes 14 bytes,
// seen as seven little-endian 16-bit words w0..w6 that, read w0 first and most
// significant bit first, hold the 8 pixels' 14-bit values one after another
// (pixel 0 is the top 14 bits of w0). Row width is a multiple of 8.
#pragma once
#include "../types.h"

extern "C" {

// Refreshed by raw_update_params(). Read only for plug-ins. Every field is one
// word; byte offsets below hold on the camera.
struct kx_raw_info {
    kx_word api_version;   // 0
    void* buffer;          // 4: current live frame, null while there is none
    kx_sword height;       // 8: rows
    kx_sword width;        // 12: pixels per row
    kx_sword pitch;        // 16: bytes per row
    kx_sword frame_size;   // 20: bytes per frame
    kx_sword bits_per_pixel;  // 24: 14
    kx_sword black_level;  // 28
    kx_sword white_level;  // 32
    kx_sword reserved[4];  // 36..48
    kx_sword active_y1;    // 52: image area, first row
    kx_sword active_x1;    // 56: image area, first column
    kx_sword active_y2;    // 60: row where the image area ends
    kx_sword active_x2;    // 64: column where the image area ends
};

#if KX_ON_ARM
static_assert(__builtin_offsetof(kx_raw_info, buffer) == 4, "raw_info layout");
static_assert(__builtin_offsetof(kx_raw_info, height) == 8, "raw_info layout");
static_assert(__builtin_offsetof(kx_raw_info, active_x1) == 56, "raw_info layout");
static_assert(__builtin_offsetof(kx_raw_info, active_x2) == 64, "raw_info layout");
#endif

extern struct kx_raw_info raw_info;

// Keeps raw frames of the live view available; calls nest, each one released once.
void raw_lv_request(void);
void raw_lv_release(void);
// Refreshes raw_info from the current live frame; 1 when there is a frame, else 0.
int raw_update_params(void);
// Raw value of one pixel of `frame` (a frame laid out as raw_info describes);
// 0 for a null frame or a position outside it.
int raw_get_pixel_ex(void* frame, int x, int y);

}  // extern "C"
