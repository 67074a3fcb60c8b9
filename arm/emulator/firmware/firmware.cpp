// Firmware: the host operations that are plain C on the camera (console
// and text formatting, the C library from newlib, the compiler's helpers from
// libgcc, the cpu interface as real instructions) and the data the host exports.
// Everything with a device behind it is a trap into the emulator (traps.h).
#include <errno.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "arm/emulator/traps.h"

#define TRAP(n, type) ((type)(uintptr_t)KXB_TRAP(n))

typedef void (*write_fn)(const char* text, int length);
typedef void (*text_fn)(unsigned font, int x, int y, const char* text);
typedef void (*notify_fn)(int ms, const char* text);
typedef void (*exit_fn)(int status);

extern "C" {

// Font records; the emulator writes the metrics of its fonts at boot.
struct kxfw_font {
    uint32_t height, width;
};
kxfw_font font_small = {12, 6};
kxfw_font font_med = {20, 10};
kxfw_font font_large = {30, 15};
int lv = 1;
int kx_started = 0;
const char* module_card_drive = "A:/";

// The coprocessor needs no set-up: the emulator's model of it starts as a camera's
// firmware leaves it (regions, cacheable and bufferable bits, permissions).
void kxfw_boot(void) {}

// Formats into a stack buffer, or into a heap one for long texts.
static int kxfw_vformat(char* small, size_t size, char** out, const char* fmt, va_list ap) {
    va_list again;
    va_copy(again, ap);
    int n = vsnprintf(small, size, fmt, ap);
    *out = small;
    if (n >= (int)size) {
        char* big = (char*)malloc((size_t)n + 1);
        if (big) {
            vsnprintf(big, (size_t)n + 1, fmt, again);
            *out = big;
        } else {
            n = (int)size - 1;  // truncated rather than lost
        }
    }
    va_end(again);
    return n < 0 ? 0 : n;
}

static void kxfw_release(char* small, char* text) {
    if (text != small)
        free(text);
}

int vprintf(const char* fmt, va_list ap) {
    char small[256];
    char* text;
    int n = kxfw_vformat(small, sizeof small, &text, fmt, ap);
    TRAP(KXB_T_WRITE, write_fn)(text, n);
    kxfw_release(small, text);
    return n;
}

int printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vprintf(fmt, ap);
    va_end(ap);
    return n;
}

int console_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vprintf(fmt, ap);
    va_end(ap);
    return n;
}

// One write for the line and its end, as printf's: another task printing
// meanwhile cannot land between the two.
int puts(const char* text) {
    size_t n = strlen(text);
    char small[256];
    char* line = n < sizeof small ? small : (char*)malloc(n + 1);
    if (!line) {
        TRAP(KXB_T_WRITE, write_fn)(text, (int)n);
        TRAP(KXB_T_WRITE, write_fn)("\n", 1);
        return 1;
    }
    memcpy(line, text, n);
    line[n] = '\n';
    TRAP(KXB_T_WRITE, write_fn)(line, (int)n + 1);
    kxfw_release(small, line);
    return 1;
}

int console_puts(const char* text) {
    TRAP(KXB_T_WRITE, write_fn)(text, (int)strlen(text));
    return 1;
}

int putchar(int c) {
    char ch = (char)c;
    TRAP(KXB_T_WRITE, write_fn)(&ch, 1);
    return c & 0xFF;
}

static void kxfw_draw(int trap, unsigned font, int x, int y, const char* fmt, va_list ap) {
    char small[256];
    char* text;
    kxfw_vformat(small, sizeof small, &text, fmt, ap);
    TRAP(trap, text_fn)(font, x, y, text);
    kxfw_release(small, text);
}

void bmp_printf(unsigned font, int x, int y, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    kxfw_draw(KXB_T_TEXT, font, x, y, fmt, ap);
    va_end(ap);
}

void big_bmp_printf(unsigned font, int x, int y, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    kxfw_draw(KXB_T_BIG_TEXT, font, x, y, fmt, ap);
    va_end(ap);
}

void NotifyBox(int ms, const char* fmt, ...) {
    char small[256];
    char* text;
    va_list ap;
    va_start(ap, fmt);
    kxfw_vformat(small, sizeof small, &text, fmt, ap);
    va_end(ap);
    TRAP(KXB_T_NOTIFY, notify_fn)(ms, text);
    kxfw_release(small, text);
}

int streq(const char* a, const char* b) { return strcmp(a, b) == 0; }

void exit(int status) {
    TRAP(KXB_T_EXIT, exit_fn)(status);
    for (;;) {
    }
}

int system(const char*) { return -1; }  // the camera runs no commands

// The cpu interface: the processor's own instructions.
void cpu_clean_dcache(void) {
    // Clean and invalidate every line of the 4-segment data cache by index
    // (line offsets 0 to 992 in steps of 32), then drain the write buffer.
    for (uint32_t seg = 0; seg < 4; seg++)
        for (uint32_t offset = 0; offset <= 992; offset += 32) {
            uint32_t v = (seg << 30) | offset;
            asm volatile("mcr p15, 0, %0, c7, c14, 2" ::"r"(v));
        }
    asm volatile("mcr p15, 0, %0, c7, c10, 4" ::"r"(0));
}

void cpu_flush_icache(void) { asm volatile("mcr p15, 0, %0, c7, c5, 0" ::"r"(0)); }

uint32_t cpu_irq_disable(void) {
    uint32_t cpsr;
    asm volatile("mrs %0, cpsr" : "=r"(cpsr));
    asm volatile("msr cpsr_c, %0" ::"r"(cpsr | 0xC0) : "memory");
    return cpsr & 0xC0;
}

void cpu_irq_restore(uint32_t state) {
    uint32_t cpsr;
    asm volatile("mrs %0, cpsr" : "=r"(cpsr));
    asm volatile("msr cpsr_c, %0" ::"r"((cpsr & ~0xC0u) | (state & 0xC0)) : "memory");
}

// MRC/MCR operands are in the instruction, so the word runs from a small
// block written through the uncached alias.
static uint32_t kxfw_code[4] __attribute__((aligned(32)));

uint32_t cpu_coproc_read(uint32_t mrc_word) {
    volatile uint32_t* code = (volatile uint32_t*)((uintptr_t)kxfw_code | KXB_UNCACHED);
    code[0] = (mrc_word & ~0x0000F000u) | 0x00100000u;  // MRC into R0
    code[1] = 0xE1A0F00E;                                // MOV PC, LR
    return ((uint32_t(*)(void))(uintptr_t)code)();
}

void cpu_coproc_write(uint32_t mcr_word, uint32_t value) {
    volatile uint32_t* code = (volatile uint32_t*)((uintptr_t)kxfw_code | KXB_UNCACHED);
    code[0] = mcr_word & ~0x0010F000u;  // MCR from R0
    code[1] = 0xE1A0F00E;
    ((void (*)(uint32_t))(uintptr_t)code)(value);
}

// newlib's system layer: its heap below the mode stacks, no files of its own.
extern char end;
extern char __heap_limit;
static char* kxfw_brk = &end;

void* _sbrk(ptrdiff_t incr) {
    if (kxfw_brk + incr > &__heap_limit || kxfw_brk + incr < &end) {
        errno = ENOMEM;
        return (void*)-1;
    }
    char* old = kxfw_brk;
    kxfw_brk += incr;
    return old;
}
int _write(int, const char* buf, int n) {
    TRAP(KXB_T_WRITE, write_fn)(buf, n);
    return n;
}
int _read(int, char*, int) { return 0; }
int _close(int) { return -1; }
int _lseek(int, int, int) { return -1; }
int _fstat(int, struct stat* st) {
    st->st_mode = S_IFCHR;
    return 0;
}
int _isatty(int) { return 1; }
int _getpid(void) { return 1; }
int _kill(int, int) {
    errno = EINVAL;
    return -1;
}
void _exit(int status) { exit(status); }

}  // extern "C"
