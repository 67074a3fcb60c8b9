// The camera's side of TinyCC inside tcc.mo, beside tcc_host.cpp: the C library
// names the compiler uses that the host firmware does not export (tcc/arm/
// renames.txt points them here). Its output goes to the host console; it writes
// no files and reads no clock.
#include <stdarg.h>

#include "framework/host.h"

namespace {

int tcc_errno;
// Newlib's per-task record, of which TinyCC reads only the stdout and stderr
// pointers: all null here, and the stream functions below take no stream.
alignas(8) char tcc_reent[2048];

bool tcc_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int tcc_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// strtoull's reading of text: sign, base prefix, digits; true when it overflowed.
bool tcc_parse(const char* s, char** end, int base, unsigned long long* out, bool* negative) {
    const char* p = s;
    while (tcc_space(*p)) p++;
    *negative = false;
    if (*p == '+' || *p == '-') *negative = *p++ == '-';
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && tcc_digit(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    unsigned long long v = 0;
    bool over = false, any = false;
    for (int d; (d = tcc_digit(*p)) < base; p++) {
        any = true;
        if (v > (~0ULL - (unsigned)d) / (unsigned)base) over = true;
        v = v * (unsigned)base + (unsigned)d;
    }
    if (end) *end = (char*)(any ? p : s);
    *out = v;
    return over;
}

}  // namespace

extern "C" {

void* kx_tcc_impure_ptr = tcc_reent;
char** kx_tcc_environ = nullptr;

int* kx_tcc_errno(void) { return &tcc_errno; }

int kx_tcc_fprintf(void* stream, const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    printf("%s", buf);
    return n;
}

int kx_tcc_fputs(const char* text, void* stream) { return printf("%s", text); }
int kx_tcc_fputc(int c, void* stream) { return putchar(c); }
int kx_tcc_fflush(void* stream) { return 0; }

int kx_tcc_sprintf(char* buf, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, 0x7fffffff, fmt, ap);
    va_end(ap);
    return n;
}

unsigned long long kx_tcc_strtoull(const char* s, char** end, int base) {
    unsigned long long v;
    bool negative;
    if (tcc_parse(s, end, base, &v, &negative)) {
        tcc_errno = 34;  // ERANGE
        return ~0ULL;
    }
    return negative ? 0 - v : v;
}

long long kx_tcc_strtoll(const char* s, char** end, int base) {
    unsigned long long v;
    bool negative;
    bool over = tcc_parse(s, end, base, &v, &negative);
    unsigned long long limit = negative ? 0x8000000000000000ULL : 0x7fffffffffffffffULL;
    if (over || v > limit) {
        tcc_errno = 34;
        v = limit;
    }
    return negative ? (long long)(0 - v) : (long long)v;
}

unsigned long kx_tcc_strtoul(const char* s, char** end, int base) {
    unsigned long long v;
    bool negative;
    if (tcc_parse(s, end, base, &v, &negative) || v > 0xffffffffULL) {
        tcc_errno = 34;
        return 0xffffffffUL;
    }
    return (unsigned long)(negative ? 0 - v : v);
}

int kx_tcc_atoi(const char* s) { return (int)strtol(s, nullptr, 10); }
float kx_tcc_strtof(const char* s, char** end) { return (float)strtod(s, end); }
long double kx_tcc_strtold(const char* s, char** end) { return strtod(s, end); }

// x times 2 to the e: exact steps by two while the result is a normal number.
double kx_tcc_ldexp(double x, int e) {
    for (; e > 0; e--) x *= 2.0;
    for (; e < 0; e++) x *= 0.5;
    return x;
}

// No clock on the compiler's side: __DATE__ and __TIME__ read the epoch.
// newlib's time_t has 64 bits
long long kx_tcc_time(long long* t) {
    if (t) *t = 0;
    return 0;
}

struct kx_tcc_tm {
    int tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
};
kx_tcc_tm* kx_tcc_localtime(const long long* t) {
    static kx_tcc_tm tm = {0, 0, 0, 1, 0, 70, 4, 0, 0};
    return &tm;
}

char* kx_tcc_getcwd(char* buf, unsigned long size) {
    if (!buf || size == 0) return nullptr;
    buf[0] = 0;
    return buf;
}

int kx_tcc_mprotect(void* addr, unsigned long len, int prot) { return 0; }

// The runner cleans and invalidates the whole data cache before it calls the
// script (the linked image is written through the cache), so linking needs none.
void kx_tcc_clear_cache(char* begin, char* end) {}

}  // extern "C"
