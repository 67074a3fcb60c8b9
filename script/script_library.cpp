// The C library functions a script expects that the camera's firmware does not
// export: strcat and its relatives, abs, labs, bsearch, alloca and a small maths
// library. They run in the runner's module, which stays loaded while a script
// runs; the compiler object is gone by then. The same code serves both targets,
// so a script prints the same on the camera and in kxhost.
#include "script/script_library.h"

#include "framework/ops/libc.h"

namespace {

// ---- strings and memory

char* lib_strcat(char* dst, const char* src) {
    strcpy(dst + strlen(dst), src);
    return dst;
}

char* lib_strncat(char* dst, const char* src, size_t n) {
    char* end = dst + strlen(dst);
    size_t i = 0;
    for (; i < n && src[i]; i++) end[i] = src[i];
    end[i] = 0;
    return dst;
}

void* lib_memchr(const void* s, int c, size_t n) {
    const unsigned char* p = (const unsigned char*)s;
    for (size_t i = 0; i < n; i++)
        if (p[i] == (unsigned char)c) return (void*)(p + i);
    return nullptr;
}

int lib_atoi(const char* s) { return (int)strtol(s, nullptr, 10); }

// ---- integers and searching

// INT_MIN answers itself, as the C library does, without an overflow
int lib_abs(int v) { return v < 0 ? (int)(0u - (unsigned)v) : v; }
long lib_labs(long v) { return v < 0 ? (long)(0ul - (unsigned long)v) : v; }

void* lib_bsearch(const void* key, const void* base, size_t n, size_t size,
                  int (*cmp)(const void*, const void*)) {
    const char* lo = (const char*)base;
    while (n > 0) {
        const char* mid = lo + (n / 2) * size;
        int c = cmp(key, mid);
        if (c == 0) return (void*)mid;
        if (c > 0) {
            lo = mid + size;
            n = n - n / 2 - 1;
        } else {
            n /= 2;
        }
    }
    return nullptr;
}

// alloca(size): the caller's stack grows by size, rounded up to the stack's
// alignment, and the new stack top is the block. The compiler's code addresses
// its locals through the frame pointer and restores the stack pointer from it on
// return, so the block lives until the calling function returns.
#if defined(__x86_64__)
__attribute__((naked)) void* lib_alloca(size_t) {
    asm("pop %rdx\n\t"
        "lea 15(%rdi), %rax\n\t"
        "and $-16, %rax\n\t"
        "sub %rax, %rsp\n\t"
        "mov %rsp, %rax\n\t"
        "jmp *%rdx");
}
#elif defined(__arm__)
__attribute__((naked)) void* lib_alloca(size_t) {
    asm("add r0, r0, #7\n\t"
        "bic r0, r0, #7\n\t"
        "sub sp, sp, r0\n\t"
        "mov r0, sp\n\t"
        "bx lr");
}
#else
#error "alloca: no stack adjustment for this processor"
#endif

// ---- maths: IEEE doubles by their bits, results to within an ulp or two

uint64_t bits_of(double d) {
    uint64_t u;
    memcpy(&u, &d, sizeof u);
    return u;
}
double from_bits(uint64_t u) {
    double d;
    memcpy(&d, &u, sizeof d);
    return d;
}

constexpr double lib_inf = __builtin_inf();
constexpr double lib_nan = __builtin_nan("");
const double ln2_hi = 6.93147180369123816490e-01;  // ln 2 in two parts: k * ln2_hi is exact
const double ln2_lo = 1.90821492927058770002e-10;
const double pi = 3.14159265358979311600e+00;
const double pi_lo = 1.22464679914735317720e-16;  // pi - the double pi

bool is_nan(double x) { return x != x; }
bool sign_bit(double x) { return bits_of(x) >> 63; }

double lib_fabs(double x) { return from_bits(bits_of(x) & ~(1ull << 63)); }

double lib_floor(double x) {
    if (is_nan(x) || lib_fabs(x) >= 4503599627370496.0) return x;  // 2^52 and up: integral
    double t = (double)(int64_t)x;                                 // toward zero
    if (t > x) t -= 1.0;
    return t == 0 && x == 0 ? x : t;  // floor(-0) is -0
}

double lib_ceil(double x) { return -lib_floor(-x); }

// 2^k for the exponents of normal doubles, -1022 to 1023.
double pow2(int k) { return from_bits((uint64_t)(k + 1023) << 52); }

// x * 2^k for any k, in steps that neither overflow nor underflow early.
double scale(double x, int k) {
    while (k > 1023) {
        x *= pow2(1023);
        k -= 1023;
    }
    while (k < -1022) {
        x *= pow2(-1022);
        k += 1022;
    }
    return x * pow2(k);
}

double lib_sqrt(double x) {
    if (is_nan(x) || x == 0 || x == lib_inf) return x;
    if (x < 0) return lib_nan;
    int k = 0;
    while (x < 1e-300) {  // subnormal and tiny values: scaled up by an even power
        x *= pow2(104);
        k -= 52;
    }
    // halving the exponent gives a first guess within a few per cent
    double y = from_bits((bits_of(x) >> 1) + (0x3FF0000000000000ull >> 1));
    for (int i = 0; i < 6; i++) y = 0.5 * (y + x / y);
    // the last step may land one ulp above: take the neighbour below when closer
    double below = from_bits(bits_of(y) - 1);
    if (lib_fabs(below * below - x) < lib_fabs(y * y - x)) y = below;
    return scale(y, k);
}

double lib_exp(double x) {
    if (is_nan(x)) return x;
    if (x > 709.782712893384) return lib_inf;
    if (x < -745.1332191019412) return 0;
    // x = k ln2 + r with |r| <= ln2 / 2, exp(r) by its series to r^13
    double kf = lib_floor(x * 1.4426950408889634 + 0.5);
    double r = (x - kf * ln2_hi) - kf * ln2_lo;
    double p = 1;
    for (int i = 13; i >= 1; i--) p = 1 + r * p / i;
    return scale(p, (int)kf);
}

double lib_log(double x) {
    if (is_nan(x) || x == lib_inf) return x;
    if (x < 0) return lib_nan;
    if (x == 0) return -lib_inf;
    int e = 0;
    if (x < 2.2250738585072014e-308) {  // subnormal
        x *= 18014398509481984.0;       // 2^54
        e = -54;
    }
    uint64_t u = bits_of(x);
    e += (int)((u >> 52) & 0x7FF) - 1023;
    double m = from_bits((u & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);  // [1, 2)
    if (m > 1.4142135623730951) {
        m *= 0.5;
        e++;
    }
    // log m = 2 atanh s = 2 (s + s^3/3 + s^5/5 + ...), s = (m - 1) / (m + 1), |s| < 0.172
    double s = (m - 1) / (m + 1), s2 = s * s, q = 0;
    for (int n = 11; n >= 1; n--) q = s2 * (1.0 / (2 * n + 1) + q);
    return e * ln2_hi + (2 * s + (2 * s * q + e * ln2_lo));
}

// sin and cos of r, |r| <= pi/4, by their series
double sin_core(double r) {
    double r2 = r * r, p = 0;
    for (int n = 8; n >= 1; n--) p = -r2 / ((2 * n) * (2 * n + 1)) * (1 + p);
    return r + r * p;
}
double cos_core(double r) {
    double r2 = r * r, p = 0;
    for (int n = 9; n >= 1; n--) p = -r2 / ((2 * n - 1) * (2 * n)) * (1 + p);
    return 1 + p;
}

// x = n pi/2 + r with |r| <= pi/4; pi/2 in three parts so that n times each is
// exact for |n| below 2^20, that is |x| below about a million and a half: beyond,
// the result stays within [-1, 1] but loses digits. The quadrant is n mod 4.
double reduce(double x, int* quadrant) {
    const double p1 = 1.57079632673412561417e+00, p2 = 6.07710050630396597660e-11,
                 p3 = 2.02226624879595063154e-21;
    double n = lib_floor(x * 0.63661977236758134308 + 0.5);
    *quadrant = (int)(n - 4 * lib_floor(n / 4));  // n is integral: exact at any size
    double r = ((x - n * p1) - n * p2) - n * p3;
    return lib_fabs(r) <= 0.8 ? r : 0;  // the digits are gone: a value, not garbage
}

double lib_sin(double x) {
    if (is_nan(x) || lib_fabs(x) == lib_inf) return lib_nan;
    int q;
    double r = reduce(x, &q);
    switch (q) {
    case 0: return sin_core(r);
    case 1: return cos_core(r);
    case 2: return -sin_core(r);
    default: return -cos_core(r);
    }
}

double lib_cos(double x) {
    if (is_nan(x) || lib_fabs(x) == lib_inf) return lib_nan;
    int q;
    double r = reduce(x, &q);
    switch (q) {
    case 0: return cos_core(r);
    case 1: return -sin_core(r);
    case 2: return -cos_core(r);
    default: return sin_core(r);
    }
}

// atan of u, |u| <= tan(pi/8), by its series
double atan_core(double u) {
    double u2 = u * u, p = 0;
    for (int n = 22; n >= 1; n--) p = u2 * ((n & 1 ? -1.0 : 1.0) / (2 * n + 1) + p);
    return u + u * p;
}

// atan of z >= 0 (infinity included)
double atan_positive(double z) {
    if (z == lib_inf) return pi / 2;
    bool inverted = z > 1;
    if (inverted) z = 1 / z;
    double a = z > 0.41421356237309503 ? pi / 4 + (atan_core((z - 1) / (z + 1)) + pi_lo / 4)
                                       : atan_core(z);
    return inverted ? (pi / 2 - a) + pi_lo / 2 : a;
}

double lib_atan2(double y, double x) {
    if (is_nan(x) || is_nan(y)) return lib_nan;
    double a;
    if (y == 0) {
        a = sign_bit(x) ? pi : 0;
    } else if (x == 0) {
        a = pi / 2;
    } else if (lib_fabs(x) == lib_inf) {
        a = lib_fabs(y) == lib_inf ? (x > 0 ? pi / 4 : 3 * pi / 4) : (x > 0 ? 0 : pi);
    } else {
        a = atan_positive(lib_fabs(y / x));
        if (x < 0) a = (pi - a) + pi_lo;
    }
    return sign_bit(y) ? -a : a;
}

const script_carried library[] = {
    {"strcat", (kx_word)&lib_strcat},   {"strncat", (kx_word)&lib_strncat},
    {"memchr", (kx_word)&lib_memchr},   {"atoi", (kx_word)&lib_atoi},
    {"abs", (kx_word)&lib_abs},         {"labs", (kx_word)&lib_labs},
    {"bsearch", (kx_word)&lib_bsearch}, {"alloca", (kx_word)&lib_alloca},
    {"sqrt", (kx_word)&lib_sqrt},       {"exp", (kx_word)&lib_exp},
    {"log", (kx_word)&lib_log},         {"ceil", (kx_word)&lib_ceil},
    {"fabs", (kx_word)&lib_fabs},       {"sin", (kx_word)&lib_sin},
    {"cos", (kx_word)&lib_cos},         {"atan2", (kx_word)&lib_atan2},
};

}  // namespace

const script_carried* script_library(int* count) {
    *count = (int)(sizeof library / sizeof library[0]);
    return library;
}
