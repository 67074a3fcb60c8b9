// The string methods: join, split, index, strip, replace. The bound string is
// the first argument. "split" hands out views of the split string; the others
// build one new string at its final length.
#include "interpreter/library/library.h"

#include "framework/ops/libc.h"

// A new string of n bytes, raising rather than wrapping when n outgrows the
// 32-bit length.
static sn_obj sn_string_of(sn_vm* tp, int64_t n) {
    if (n > INT32_MAX - 16) sn_raise(tp, "(sn_alloc) MemoryError: out of memory");
    return sn_string_t(tp, (int32_t)n);
}

static char* sn_put(char* p, sn_obj s) {
    if (s.string.len > 0) memcpy(p, s.string.val, (size_t)s.string.len);
    return p + s.string.len;
}

extern "C" sn_obj sn_join(sn_vm* tp) {
    sn_obj sep = sn_arg_kind(tp, SN_STRING);
    sn_list_rec* l = sn_arg_kind(tp, SN_LIST).list.val;
    int64_t n = 0;
    for (int32_t i = 0; i < l->len; i++) {
        if (i) n += sep.string.len;
        n += sn_str(tp, l->items[i]).string.len;
    }
    // The string forms are made again below: the result is not tracked until
    // it is filled, and the items' forms cannot change in between.
    sn_obj r = sn_string_of(tp, n);
    char* p = r.string.info->chars;
    for (int32_t i = 0; i < l->len; i++) {
        if (i) p = sn_put(p, sep);
        p = sn_put(p, sn_str(tp, l->items[i]));
    }
    return sn_track(tp, r);
}

// An empty separator would be found at position 0 forever.
// Every piece is a view of s: s's record, greyed once, keeps them all, and
// filling the new list allocates nothing tracked (no collector step runs in
// between), so the pieces go in without a barrier each.
extern "C" sn_obj sn_split(sn_vm* tp) {
    sn_obj s = sn_arg_kind(tp, SN_STRING);
    sn_obj sep = sn_arg_kind(tp, SN_STRING);
    if (sep.string.len == 0) sn_raise(tp, "(sn_split) ValueError: empty separator");
    sn_obj r = sn_list(tp);
    sn_list_rec* l = r.list.val;
    const char* p = s.string.val;
    const int32_t n = s.string.len, m = sep.string.len;
    sn_obj piece = s;
    int32_t from = 0;
    if (m == 1) {
        const char c = sep.string.val[0];
        for (int32_t i = 0; i < n; i++) {
            if (p[i] != c) continue;
            piece.string.val = p + from;
            piece.string.len = i - from;
            _sn_list_appendx(tp, l, piece);
            from = i + 1;
        }
    } else {
        for (sn_obj rest = s;;) {
            int32_t i = _sn_str_index(rest, sep);
            if (i < 0) break;
            piece.string.val = p + from;
            piece.string.len = i;
            _sn_list_appendx(tp, l, piece);
            from += i + m;
            rest.string.val = p + from;
            rest.string.len = n - from;
        }
    }
    piece.string.val = p + from;
    piece.string.len = n - from;
    _sn_list_appendx(tp, l, piece);
    sn_grey(tp, s);
    return r;
}

extern "C" sn_obj sn_str_index(sn_vm* tp) {
    sn_obj s = sn_arg_kind(tp, SN_STRING);
    sn_obj k = sn_arg_kind(tp, SN_STRING);
    int32_t i = _sn_str_index(s, k);
    if (i < 0) sn_raise(tp, "(sn_str_index) ValueError: substring not found");
    return sn_number(i);
}

static bool sn_blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

extern "C" sn_obj sn_strip(sn_vm* tp) {
    sn_obj s = sn_arg_kind(tp, SN_STRING);
    int32_t a = 0, b = s.string.len;
    while (a < b && sn_blank(s.string.val[a])) a++;
    while (b > a && sn_blank(s.string.val[b - 1])) b--;
    return sn_string_copy(tp, s.string.val + a, b - a);
}

// With an empty sought text the replacement goes between every two bytes and
// at both ends ('ab'.replace('', '-') is '-a-b-'), which always terminates.
extern "C" sn_obj sn_replace(sn_vm* tp) {
    sn_obj s = sn_arg_kind(tp, SN_STRING);
    sn_obj old = sn_arg_kind(tp, SN_STRING);
    sn_obj rep = sn_arg_kind(tp, SN_STRING);
    int32_t ls = s.string.len, lo = old.string.len, lr = rep.string.len;

    if (lo == 0) {
        sn_obj r = sn_string_of(tp, (int64_t)ls + ((int64_t)ls + 1) * lr);
        char* p = sn_put(r.string.info->chars, rep);
        for (int32_t i = 0; i < ls; i++) {
            *p++ = s.string.val[i];
            p = sn_put(p, rep);
        }
        return sn_track(tp, r);
    }

    int64_t n = 0;
    for (sn_obj rest = s;;) {
        int32_t i = _sn_str_index(rest, old);
        if (i < 0) break;
        n++;
        rest = sn_string_sub(tp, rest, i + lo, rest.string.len);
    }
    sn_obj r = sn_string_of(tp, (int64_t)ls + n * ((int64_t)lr - lo));
    char* p = r.string.info->chars;
    sn_obj rest = s;
    for (;;) {
        int32_t i = _sn_str_index(rest, old);
        if (i < 0) break;
        p = sn_put(p, sn_string_sub(tp, rest, 0, i));
        p = sn_put(p, rep);
        rest = sn_string_sub(tp, rest, i + lo, rest.string.len);
    }
    sn_put(p, rest);
    return sn_track(tp, r);
}
