/* The firmware functions a C script may call. The C script runner binds them to
   the addresses the camera lists in KX/modules/5D3_113.sym when it links the
   script; parameters declared with @param are ints named by their letter:
       extern int a;
   Colours are palette indices: 1 white, 2 black, 3 grey, 4 red, 5 green, 6 blue,
   7 yellow, 8 cyan, 9 magenta, 10 orange. */
#ifndef KX_H
#define KX_H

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

/* camera */
void NotifyBox(int milliseconds, const char *fmt, ...);
void beep(void);
void msleep(int milliseconds);
int get_halfshutter_pressed(void);

/* C library */
int snprintf(char *buf, unsigned long size, const char *fmt, ...);
int strcmp(const char *a, const char *b);
char *strcpy(char *dst, const char *src);
unsigned long strlen(const char *s);
void *memset(void *dst, int c, unsigned long n);
void *memcpy(void *dst, const void *src, unsigned long n);

#endif
