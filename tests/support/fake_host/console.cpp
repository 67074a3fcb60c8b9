/*
 * Turns console output into records. Formatted and plain text take the same path through line(),
 * so a test can't tell them apart.
 */
#include "fake_host.h"
#include "format.h"
#include "framework/ops/console.h"

using fake::host;

static void line(std::string text) {
    // The record takes a copy first; the move below empties text.
    fake::record({"console", 0, 0, 0, 0, 0, text});
    host.console.push_back(std::move(text));
}

extern "C" {
int console_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    line(fake::vformat(fmt, ap));
    va_end(ap);
    return 0;
}
int console_puts(const char* text) {
    line(text);
    return 0;
}
void console_show(void) { fake::record({"console_show", 0, 0, 0, 0, 0, ""}); }
void console_hide(void) { fake::record({"console_hide", 0, 0, 0, 0, 0, ""}); }
}
