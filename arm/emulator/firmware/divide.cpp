// Firmware: double division, as the run-time ABI names it. libgcc's
// version for the oldest ARM finds the quotient a bit at a time (about 540
// instructions); this one takes a reciprocal from a small table and three
// Newton steps, two multiplications for the quotient and an exact remainder for
// the correction, so the result is the correctly rounded quotient, as IEEE asks
// (ties to even, subnormals, infinities, NaNs).
#include <stdint.h>

namespace {

typedef uint64_t u64;
typedef uint32_t u32;

constexpr u64 kSign = 1ull << 63, kInf = 0x7FFull << 52, kFrac = (1ull << 52) - 1, kOne = 1ull << 52;
constexpr u64 kNan = 0x7FF8000000000000ull;

u64 bits_of(double d) {
    u64 u;
    __builtin_memcpy(&u, &d, sizeof u);  // inline even where the build says -fno-builtin
    return u;
}
double double_of(u64 u) {
    double d;
    __builtin_memcpy(&d, &u, sizeof d);
    return d;
}

// The 128-bit product of a and b in hi:lo.
void mul64(u64 a, u64 b, u64* hi, u64* lo) {
    u64 ll = (u64)(u32)a * (u32)b, lh = (u64)(u32)a * (u32)(b >> 32);
    u64 hl = (u64)(u32)(a >> 32) * (u32)b, hh = (u64)(u32)(a >> 32) * (u32)(b >> 32);
    u64 mid = (ll >> 32) + (u32)lh + (u32)hl;
    *lo = (mid << 32) | (u32)ll;
    *hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
}

// First guesses of 2^63 / (d + 1) for the 32-bit d with its top bits
// 1iiiiiii: from below, for the largest d of each entry.
struct Table {
    u32 v[128];
    constexpr Table() : v() {
        for (int i = 0; i < 128; i++) v[i] = (u32)((1ull << 63) / ((u64)(129 + i) << 24));
    }
};
constexpr Table kTable;

// A 53-bit significand (leading bit at 52) from a nonzero field and exponent;
// subnormals are normalised, their exponent going below 1.
u64 significand(u64 frac, int* e) {
    if (*e) return frac | kOne;
    int s = __builtin_clzll(frac) - 11;
    *e = 1 - s;
    return frac << s;
}

}  // namespace

extern "C" double __aeabi_ddiv(double dividend, double divisor) {
    u64 a = bits_of(dividend), b = bits_of(divisor);
    u64 sign = (a ^ b) & kSign;
    int ea = (int)(a >> 52) & 0x7FF, eb = (int)(b >> 52) & 0x7FF;
    u64 fa = a & kFrac, fb = b & kFrac;
    if (ea == 0x7FF) {
        if (fa) return double_of(a | (1ull << 51));  // a NaN, quietened
        if (eb == 0x7FF) return double_of(fb ? b | (1ull << 51) : kNan);
        return double_of(sign | kInf);
    }
    if (eb == 0x7FF) return double_of(fb ? b | (1ull << 51) : sign);
    if (!eb && !fb) return double_of(!ea && !fa ? kNan : sign | kInf);
    if (!ea && !fa) return double_of(sign);

    u64 ma = significand(fa, &ea), mb = significand(fb, &eb);
    int e = ea - eb + 1023;  // the biased exponent of a quotient in [1, 2)
    if (ma < mb) {
        ma <<= 1;
        e--;
    }
    // The quotient q = floor(ma 2^54 / mb), in [2^54, 2^55), and whether a
    // remainder is left. x: a reciprocal of the top 32 bits of mb, from below.
    u32 d = (u32)(mb >> 21);
    u64 x = kTable.v[(d >> 24) & 0x7F];
    for (int i = 0; i < 3; i++) {
        u64 err = (1ull << 63) - x * ((u64)d + 1);  // x stays below: err >= 0
        x += (x * (err >> 24)) >> 39;
    }
    // x < 2^84 / mb: q0 = ma x / 2^30 is at most q, short by less than 2^27
    u64 ph, pl;
    mul64(ma, x, &ph, &pl);
    u64 q = (ph << 34) | (pl >> 30);
    // the remainder ma 2^54 - q mb, below 2^80: in rh:rl
    u64 nh = ma >> 10, nl = ma << 54, th, tl;
    mul64(q, mb, &th, &tl);
    u64 rl = nl - tl, rh = nh - th - (nl < tl);
    // one more step on the top 32 bits of the remainder, then exact
    u64 top = (rh << 17) | (rl >> 47);
    u64 q1 = (top * x) >> 37;
    q += q1;
    mul64(q1, mb, &th, &tl);
    u64 r = rl - tl;  // below 3 mb now: the high words cancel
    while (r >= mb) {
        q++;
        r -= mb;
    }

    // Rounding to 53 bits (fewer for a subnormal result), ties to even.
    int shift = 2;
    if (e <= 0) {
        shift += 1 - e;
        if (shift > 60) shift = 60;  // all of q is below the smallest subnormal's half
    }
    u64 kept = q >> shift, rest = q & ((1ull << shift) - 1), half = 1ull << (shift - 1);
    if (rest > half || (rest == half && (r != 0 || (kept & 1)))) kept++;
    if (e <= 0) return double_of(sign | kept);  // a carry into bit 52 is the smallest normal
    u64 out = ((u64)(e - 1) << 52) + kept;      // kept holds the implicit bit (or its carry)
    if (out >= kInf) return double_of(sign | kInf);
    return double_of(sign | out);
}

extern "C" double __divdf3(double dividend, double divisor) __attribute__((alias("__aeabi_ddiv")));
