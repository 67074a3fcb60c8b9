// The host's text console and message boxes.
#pragma once
#include "../types.h"

extern "C" {
// The format attribute has the compiler check the arguments against fmt.
int console_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int console_puts(const char* text);
void console_show(void);
void console_hide(void);
void console_clear(void);
void console_set_help_text(const char* text);
void console_set_status_text(const char* text);
// Attribute positions count from 1: milliseconds comes first, so fmt is 2 and its arguments start
// at 3.
void NotifyBox(int milliseconds, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
}
