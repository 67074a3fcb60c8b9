/* Console output and text formatting for scripts: the firmware's printf, puts,
   putchar (the camera's console), snprintf, vsnprintf and sscanf. There are no
   streams: a script writes to the console. */
#ifndef _STDIO_H
#define _STDIO_H

#include <stdarg.h>
#include <stddef.h>

#define EOF (-1)

int printf(const char *fmt, ...);
int puts(const char *text);
int putchar(int c);
int snprintf(char *buf, size_t size, const char *fmt, ...);
int vsnprintf(char *buf, size_t size, const char *fmt, va_list ap);
int sscanf(const char *text, const char *fmt, ...);

#endif
