/* The functions a C script may call. The C script runner binds the firmware's
   to the addresses the camera lists in KX/modules/5D3_113.sym when it links the
   script, and the camera's functions below and the C library the firmware lacks
   to its own (<stdio.h>, <string.h>, <stdlib.h>, <math.h>, <setjmp.h> declare
   the rest);
   parameters declared with @param are ints named by their letter:
       extern int a;
   Colours are palette indices: 1 white, 2 black, 3 grey, 4 red, 5 green, 6 blue,
   7 yellow, 8 cyan, 9 magenta, 10 orange. */
#ifndef KX_H
#define KX_H

#include <stddef.h>
#include <string.h>

/* font word for bmp_printf: foreground, background, size */
#define FONT_SMALL 1
#define FONT_MED 2
#define FONT_LARGE 3
#define FONT(fg, bg, size) ((fg) | ((bg) << 8) | ((size) << 16))

#define SCREEN_WIDTH 720
#define SCREEN_HEIGHT 480

/* console */
int printf(const char *fmt, ...);
int puts(const char *text);
int putchar(int c);
int console_printf(const char *fmt, ...);
int console_puts(const char *text);
void console_show(void);
void console_hide(void);
void console_clear(void);

/* overlay */
void bmp_printf(unsigned font, int x, int y, const char *fmt, ...);
void big_bmp_printf(unsigned font, int x, int y, const char *fmt, ...);
void bmp_fill(int colour, int x, int y, int width, int height);
void draw_line(int x1, int y1, int x2, int y2, int colour);
void redraw(void);

/* camera: the same host operations as the Python camera module */
void NotifyBox(int milliseconds, const char *fmt, ...);
void beep(void);
void msleep(int milliseconds);
int get_halfshutter_pressed(void);
/* milliseconds since the camera started */
unsigned get_ms_clock(void);
/* Takes a picture as the shutter button does: 1, with the picture's card path
   ("A:/DCIM/100KXCAM/IMG_0001.JPG") in path (size bytes); 0 when no picture was
   written. */
int take_picture(char *path, int size);
/* Exposure settings: the ISO speed (100, 200, ...), the exposure time in
   microseconds (1/125 s is 8000) and the f-number times ten (f/5.6 is 56). A
   set_ function sets the camera's third-stop step nearest to the value and
   answers it (8000 for 8100); a value outside the camera's range is refused
   and answers 0, the setting unchanged. */
int get_iso(void);
int set_iso(int iso);
int get_shutter(void);
int set_shutter(int microseconds);
int get_aperture(void);
int set_aperture(int f_number_x10);
/* Buttons by name: "half", "full", "menu", "set", "play", "trash", "info",
   "up", "down", "left", "right", "record", "wheel_left", "wheel_right". 0, or -1
   for a name no button has; button_pressed answers 1 while the button is held. */
int press_button(const char *name);
int release_button(const char *name);
int click_button(const char *name);
int button_pressed(const char *name);
/* movie recording */
void movie_start(void);
void movie_stop(void);
int movie_recording(void);

/* C library: more in <stdio.h>, <string.h>, <stdlib.h>, <math.h>, <setjmp.h> */
int snprintf(char *buf, size_t size, const char *fmt, ...);

#endif
