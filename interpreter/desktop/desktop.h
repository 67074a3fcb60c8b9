// The libc host layer of the desktop snakelet command and of the tests: the host
// allocator (tcc_malloc & co.) over malloc, with a count of live blocks and a
// failure switch for tests.
#pragma once
#include <stddef.h>

extern "C" {
// Blocks handed out by the host allocator and not yet freed.
long snakelet_desktop_live(void);
// Makes the allocation after the next n succeed-or-fail ones fail: n = 0 fails the
// very next allocation; a negative n turns failures off again.
void snakelet_desktop_fail_after(long n);
}
