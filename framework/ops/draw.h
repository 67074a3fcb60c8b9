// Drawing on the 720 x 480 palette overlay. Colours are host palette indices.
#pragma once
#include "../font.h"

#define KX_SCREEN_WIDTH 720
#define KX_SCREEN_HEIGHT 480

extern "C" {
void bmp_printf(unsigned font, int x, int y, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
void big_bmp_printf(unsigned font, int x, int y, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
void bmp_fill(int colour, int x, int y, int width, int height);
void draw_line(int x1, int y1, int x2, int y2, int colour);
}
