// Operators, ordering, truth and length.
#include "internal.h"

extern "C" {

// NaN gives 0; beyond the 32-bit range the result saturates, as the camera's
// soft-float conversion does.
int32_t sn_trunc(double x) {
    // |x| < 2^31 (biased exponent below 1023 + 31) converts as it is: one
    // integer test rather than three soft-float comparisons on the camera.
    uint64_t bits;
    __builtin_memcpy(&bits, &x, sizeof bits);
    // The mask drops the sign. 5.7 has biased exponent 1025 and gives 5; 2^31 has 1054, and
    // infinities and NaN have 2047, so these go on to the checks below.
    if (((bits >> 52) & 0x7FF) < 1023 + 31) return (int32_t)x;
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483648.0) return (int32_t)(-2147483647 - 1);
    return (int32_t)x;
}

static sn_obj sn_concat_(sn_vm* tp, sn_obj a, sn_obj b) {
    int64_t n = (int64_t)a.string.len + b.string.len;
    // The sum is taken in 64 bits, so two lengths near the int32_t limit are caught rather than
    // wrapping.
    if (n > 0x7FFFFFF0) sn_out_of_memory_(tp);
    sn_obj r = sn_string_t(tp, (int32_t)n);
    char* s = r.string.info->chars;
    memcpy(s, a.string.val, (size_t)a.string.len);
    memcpy(s + a.string.len, b.string.val, (size_t)b.string.len);
    return sn_track(tp, r);
}

sn_obj sn_add(sn_vm* tp, sn_obj a, sn_obj b) {
    if (a.type == b.type) {
        if (a.type == SN_NUMBER) return sn_num_(a.number.val + b.number.val);
        if (a.type == SN_STRING) return sn_concat_(tp, a, b);
        if (a.type == SN_LIST) {
            // copy and extend as the list builtins do them, without reusing the
            // argument list (the caller may be reading its arguments from it).
            sn_obj r = _sn_list_copy(tp, a);
            sn_list_extend_(tp, r, b);
            return r;
        }
    }
    sn_raise(tp, "(sn_add) TypeError: ?");
}

sn_obj sn_sub(sn_vm* tp, sn_obj a, sn_obj b) {
    if (!sn_is_num2(a, b)) sn_raise(tp, "(sn_sub) TypeError: unsupported operand type(s)");
    return sn_num_(a.number.val - b.number.val);
}

static sn_obj sn_repeat_(sn_vm* tp, sn_obj s, double times) {
    // The count is truncated: 2.9 repeats twice, while zero, negative and NaN counts give an empty
    // string.
    int32_t n = sn_trunc(times), l = s.string.len;
    if (n <= 0 || l == 0) return sn_track(tp, sn_string_t(tp, 0));
    // 65536 * 65536 would wrap to 0 in 32 bits; the 64-bit product is over the limit and raises.
    if ((int64_t)n * l > 0x7FFFFFF0) sn_out_of_memory_(tp);
    sn_obj r = sn_string_t(tp, n * l);
    char* p = r.string.info->chars;
    for (int32_t i = 0; i < n; i++) memcpy(p + (size_t)i * (size_t)l, s.string.val, (size_t)l);
    return sn_track(tp, r);
}

sn_obj sn_mul(sn_vm* tp, sn_obj a, sn_obj b) {
    if (sn_is_num2(a, b)) return sn_num_(a.number.val * b.number.val);
    if (a.type == SN_STRING && b.type == SN_NUMBER) return sn_repeat_(tp, a, b.number.val);
    if (a.type == SN_NUMBER && b.type == SN_STRING) return sn_repeat_(tp, b, a.number.val);
    sn_raise(tp, "(sn_mul) TypeError: ?");
}

sn_obj sn_div(sn_vm* tp, sn_obj a, sn_obj b) {
    if (!sn_is_num2(a, b)) sn_raise(tp, "(sn_div) TypeError: unsupported operand type(s)");
    // A zero divisor is not an error: the result is an infinity or NaN, as IEEE doubles define it.
    return sn_num_(a.number.val / b.number.val);
}

sn_obj sn_pow(sn_vm* tp, sn_obj a, sn_obj b) {
    if (!sn_is_num2(a, b)) sn_raise(tp, "(sn_pow) TypeError: unsupported operand type(s)");
    return sn_num_(pow(a.number.val, b.number.val));
}

// Defines an integer operator: both operands go through sn_trunc, expr works on the int32_t x and
// y, and the result returns as a number. 7.9 & 3.2 becomes 7 & 3 = 3; 3e9 enters as 2147483647.
#define SN_INT_OP(name, expr)                                                           \
    sn_obj name(sn_vm* tp, sn_obj a, sn_obj b) {                                        \
        if (!sn_is_num2(a, b)) sn_raise(tp, "(" #name ") TypeError: unsupported operand type(s)"); \
        int32_t x = sn_trunc(a.number.val), y = sn_trunc(b.number.val);                 \
        return sn_num_((double)(expr));                                                 \
    }

SN_INT_OP(sn_mod, sn_imod_(x, y))
SN_INT_OP(sn_lsh, sn_ilsh_(x, y))
SN_INT_OP(sn_rsh, sn_irsh_(x, y))
SN_INT_OP(sn_bitwise_and, x & y)
SN_INT_OP(sn_bitwise_or, x | y)
SN_INT_OP(sn_bitwise_xor, x ^ y)

sn_obj sn_bitwise_not(sn_vm* tp, sn_obj a) {
    if (a.type != SN_NUMBER) sn_raise(tp, "(sn_bitwise_not) TypeError: unsupported operand type");
    // ~x is -x - 1: 5.5 becomes 5, then -6.
    return sn_num_((double)~sn_trunc(a.number.val));
}

// Orders addresses by comparison, since their difference may not fit an int. The order holds while
// the records live but says nothing about their contents.
static int sn_sign_(const void* a, const void* b) {
    uintptr_t x = (uintptr_t)a, y = (uintptr_t)b;
    return x < y ? -1 : (x > y ? 1 : 0);
}

int sn_cmp(sn_vm* tp, sn_obj a, sn_obj b) {
    // Values of different kinds are ordered by type number, so mixed lists can still be sorted.
    if (a.type != b.type) return a.type - b.type;
    switch (a.type) {
        case SN_NONE: return 0;
        case SN_NUMBER: return sn_num_cmp_(a.number.val, b.number.val);
        case SN_STRING: {
            int32_t la = a.string.len, lb = b.string.len;
            // The common prefix decides first, by unsigned bytes; if it is equal, the shorter
            // string is smaller: ab against abc gives 2 - 3 = -1.
            int v = memcmp(a.string.val, b.string.val, (size_t)(la < lb ? la : lb));
            return v ? v : la - lb;
        }
        case SN_LIST: {
            sn_list_rec *x = a.list.val, *y = b.list.val;
            for (int32_t i = 0; i < x->len && i < y->len; i++) {
                sn_obj p = x->items[i], q = y->items[i];
                // Lists inside lists compare by address, so the walk goes one level deep and ends
                // even for a list that contains itself. Two separate inner lists with equal
                // contents therefore differ.
                int v = (p.type == SN_LIST && q.type == SN_LIST) ? sn_sign_(p.list.val, q.list.val) : sn_cmp(tp, p, q);
                if (v) return v;
            }
            return x->len - y->len;
        }
        case SN_DICT: return sn_sign_(a.dict.val, b.dict.val);
        case SN_FNC: return sn_sign_(a.fnc.info, b.fnc.info);
        // Compares the wrapped pointer, not the record, so two data values around one pointer are
        // equal.
        case SN_DATA: return sn_sign_(a.data.val, b.data.val);
        default: sn_raise(tp, "(sn_cmp) TypeError: ?");
    }
}

int sn_bool(sn_vm* tp, sn_obj v) {
    switch (v.type) {
        // NaN counts as true, since NaN != 0 holds.
        case SN_NUMBER: return v.number.val != 0;
        case SN_STRING: return v.string.len != 0;
        case SN_LIST: return v.list.val->len != 0;
        case SN_DICT: return v.dict.val->len != 0;
        case SN_FNC:
        case SN_DATA: return 1;
        default: return 0;
    }
}

sn_obj sn_len(sn_vm* tp, sn_obj v) {
    switch (v.type) {
        // Length in bytes, not characters.
        case SN_STRING: return sn_num_(v.string.len);
        case SN_DICT: return sn_num_(v.dict.val->len);
        case SN_LIST: return sn_num_(v.list.val->len);
        default: sn_raise(tp, "(sn_len) TypeError: len() of unsized object");
    }
}

}  // extern "C"
