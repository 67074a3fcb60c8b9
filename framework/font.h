// The font word and the host's font records.
#pragma once

#include "types.h"

// Font word: bits 0-7 foreground, 8-15 background, 16-19 size, bit 20 a style flag.
#define KX_FONT_SMALL 1
#define KX_FONT_MED 2
#define KX_FONT_LARGE 3
#define KX_FONT_STYLE 0x100000u
#define KX_FONT(fg, bg, size) ((unsigned)(fg) | ((unsigned)(bg) << 8) | ((unsigned)(size) << 16))
#define KX_FONT_FG(w) ((w) & 0xFF)
#define KX_FONT_BG(w) (((w) >> 8) & 0xFF)
#define KX_FONT_SIZE(w) (((w) >> 16) & 0xF)

extern "C" {

struct kx_font {
    kx_word height;  // line height in pixels
    kx_word width;   // character width
};

extern struct kx_font font_small;
extern struct kx_font font_med;
extern struct kx_font font_large;

}
