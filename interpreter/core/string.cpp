// Byte strings: substrings, search, string forms, formatting, printing.
#include "internal.h"

extern "C" {

// Negative positions count from the end: with length 5, a = -3 and b = -1 become 2 and 4, giving
// two bytes. The result shares s's record and copies nothing, so its bytes need not be followed by
// a zero.
sn_obj sn_string_sub(sn_vm* tp, sn_obj s, int32_t a, int32_t b) {
    int32_t l = s.string.len;
    if (a < 0) a += l;
    if (a < 0) a = 0;
    if (b < 0) b += l;
    if (b > l) b = l;
    sn_obj r = s;
    if (b <= a) {
        r.string.len = 0;  // keeps s's record; no byte of s is addressed
        return r;
    }
    r.string.val = s.string.val + a;
    r.string.len = b - a;
    return r;
}

int32_t _sn_str_index(sn_obj s, sn_obj k) {
    int32_t ls = s.string.len, lk = k.string.len;
    // An empty k is found at 0, even in an empty s; returning here also keeps q[0] from being
    // read.
    if (lk <= 0) return ls >= lk ? 0 : -1;
    // Candidates are found by the first byte; only they are compared whole.
    const char *p = s.string.val, *q = k.string.val;
    const char first = q[0];
    // When k is longer than s, last is negative and the loop never runs.
    for (int32_t i = 0, last = ls - lk; i <= last; i++)
        if (p[i] == first && (lk == 1 || memcmp(p + i + 1, q + 1, (size_t)(lk - 1)) == 0)) return i;
    return -1;
}

static sn_obj sn_vprintf_(sn_vm* tp, const char* fmt, va_list ap) {
    char scratch[256];
    va_list again;
    va_copy(again, ap);
    // This pass only measures: vsnprintf returns the full length even when scratch cuts the text
    // short. It uses up ap, hence the copy for the second pass.
    int n = vsnprintf(scratch, 255, fmt, ap);
    if (n < 0) n = 0;
    sn_obj r = sn_string_t(tp, n);
    vsnprintf(r.string.info->chars, (size_t)n + 1, fmt, again);
    va_end(again);
    // Tracked only once filled, as sn_string_t requires.
    return sn_track(tp, r);
}

sn_obj sn_printf(sn_vm* tp, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    sn_obj r = sn_vprintf_(tp, fmt, ap);
    va_end(ap);
    return r;
}

// The "%ld" form of an integer, written without the formatter.
static sn_obj sn_int_str_(sn_vm* tp, int32_t t) {
    // The longest form, "-2147483648", takes 11 characters.
    char digits[12];
    int32_t n = 0;
    // Negated as unsigned, because -INT32_MIN overflows int32_t.
    uint32_t u = t < 0 ? 0u - (uint32_t)t : (uint32_t)t;
    do {
        digits[n++] = (char)('0' + u % 10u);
        u /= 10u;
    } while (u);
    if (t < 0) digits[n++] = '-';
    sn_obj r = sn_string_t(tp, n);
    char* out = r.string.info->chars;
    // Digits were produced lowest first: -120 is held as "021-".
    for (int32_t i = 0; i < n; i++) out[i] = digits[n - 1 - i];
    return sn_track(tp, r);
}

sn_obj sn_str(sn_vm* tp, sn_obj v) {
    switch (v.type) {
        case SN_STRING: return v;
        case SN_NUMBER: {
            double x = v.number.val;
            int32_t t = sn_trunc(x);
            double ax = x < 0 ? -x : x, at = t < 0 ? -(double)t : (double)t;
            // 3.0000001 gives "3", but 2.9999999 truncates to 2 and goes to "%f". NaN fails the
            // comparison, and values beyond the int32_t range differ too much from the saturated
            // t, so both also take "%f".
            if (ax - at < (double)0.000001f) return sn_int_str_(tp, t);
            return sn_printf(tp, "%f", x);
        }
        case SN_DICT: return sn_printf(tp, "<dict 0x%lx>", (unsigned long)(uintptr_t)v.dict.val);
        case SN_LIST: return sn_printf(tp, "<list 0x%lx>", (unsigned long)(uintptr_t)v.list.val);
        case SN_NONE: return SN_LIT("None");
        case SN_DATA: return sn_printf(tp, "<data 0x%lx>", (unsigned long)(uintptr_t)v.data.val);
        case SN_FNC: return sn_printf(tp, "<fnc 0x%lx>", (unsigned long)(uintptr_t)v.fnc.info);
        default: return SN_LIT("<?>");
    }
}

void sn_cstr(sn_vm* tp, sn_obj v, char* buf) {
    if (v.type != SN_STRING) sn_raise(tp, "(sn_cstr) TypeError: value not a string");
    if (v.string.len > 255) sn_raise(tp, "(sn_cstr) TypeError: value too long");
    // At most 255 bytes are copied over these zeros, so a terminator remains.
    memset(buf, 0, 256);
    memcpy(buf, v.string.val, (size_t)v.string.len);
}

void sn_print_value(sn_vm* tp, sn_obj v) {
    sn_obj s = sn_str(tp, v);
    // The precision bounds the read, since a substring may have no terminator.
    printf("%.*s", (int)s.string.len, s.string.val);
}

}  // extern "C"
