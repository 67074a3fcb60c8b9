// The registration table and the core builtins: printing, ranges, min and max,
// binding, copying, length, assertion, text and number conversion, rounding,
// kind tests, characters, number packing, dict merging and truth.
#include "interpreter/library/library.h"

#include "framework/ops/libc.h"

// Registered in this order; "float" and "number" share one native.
extern "C" const sn_builtin_entry sn_builtin_table[] = {
    {"print", sn_print},
    {"range", sn_range},
    {"min", sn_min},
    {"max", sn_max},
    {"bind", sn_bind},
    {"copy", sn_copy},
    {"import", sn_import_},
    {"len", sn_len_},
    {"assert", sn_assert},
    {"str", sn_str2},
    {"float", sn_float},
    {"system", sn_system},
    {"istype", sn_istype},
    {"chr", sn_chr},
    {"save", sn_save},
    {"load", sn_load},
    {"fpack", sn_fpack},
    {"abs", sn_abs},
    {"int", sn_int},
    {"exec", sn_exec_},
    {"exists", sn_exists},
    {"mtime", sn_mtime},
    {"number", sn_float},
    {"round", sn_round},
    {"ord", sn_ord},
    {"merge", sn_merge},
    {"getraw", sn_getraw},
    {"setmeta", sn_setmeta},
    {"getmeta", sn_getmeta},
    {"bool", sn_builtins_bool},
    {nullptr, nullptr},
};

static_assert(sizeof sn_builtin_table / sizeof sn_builtin_table[0] == SN_BUILTIN_COUNT + 1,
              "30 entries and the end marker");

extern "C" void sn_builtins(sn_vm* tp) {
    sn_dict_rec* b = tp->builtins.dict.val;
    for (const sn_builtin_entry* e = sn_builtin_table; e->name; e++)
        _sn_dict_set(tp, b, sn_string(e->name), sn_fnc(tp, e->fnc));
    // Reachable from the builtins before it is filled, so no collection in
    // between can take it.
    sn_obj object = sn_object(tp);
    _sn_dict_set(tp, b, sn_string("object"), object);
    _sn_dict_set(tp, object.dict.val, sn_string("__call__"), sn_fnc(tp, sn_object_call));
    _sn_dict_set(tp, object.dict.val, sn_string("__new__"), sn_fnc(tp, sn_object_new));
}

// ---------------------------------------------------------------------------
// Output

extern "C" sn_obj sn_print(sn_vm* tp) {
    int32_t n = sn_arg_count(tp);
    for (int32_t i = 0; i < n; i++) {
        if (i) putchar(' ');
        sn_print_value(tp, sn_arg(tp));
    }
    putchar('\n');
    return sn_None;
}

extern "C" sn_obj sn_str2(sn_vm* tp) { return sn_str(tp, sn_arg(tp)); }

// ---------------------------------------------------------------------------
// Sequences and containers

extern "C" sn_obj sn_range(sn_vm* tp) {
    int32_t n = sn_arg_count(tp);
    sn_obj r = sn_list(tp);
    if (n < 1 || n > 3) return r;
    int64_t start = 0, stop, step = 1;
    if (n == 1) {
        stop = sn_trunc(sn_arg_number(tp));
    } else {
        start = sn_trunc(sn_arg_number(tp));
        stop = sn_trunc(sn_arg_number(tp));
        if (n == 3) step = sn_trunc(sn_arg_number(tp));
    }
    // 64-bit counting: start + step never wraps past a 32-bit bound. The
    // items are allocated at once, at the exact count (numbers need no barrier).
    int64_t count = 0;
    if (step > 0 && stop > start) count = (stop - start + step - 1) / step;
    if (step < 0 && stop < start) count = (start - stop - step - 1) / -step;
    if (count == 0) return r;
    if (count > 0x3FFFFFFF) sn_raise(tp, "(sn_alloc) MemoryError: out of memory");
    sn_list_rec* l = r.list.val;
    _sn_list_realloc(tp, l, (int32_t)count);
    for (int32_t k = 0; k < (int32_t)count; k++) l->items[k] = sn_number((double)(start + k * step));
    l->len = (int32_t)count;
    return r;
}

// The earliest of equal candidates wins: only a strict improvement replaces it.
static sn_obj sn_pick(sn_vm* tp, int sign) {
    sn_obj best = sn_arg(tp);
    while (sn_arg_count(tp) > 0) {
        sn_obj v = sn_arg(tp);
        if (sign * sn_cmp(tp, v, best) > 0) best = v;
    }
    return best;
}

extern "C" sn_obj sn_min(sn_vm* tp) { return sn_pick(tp, -1); }
extern "C" sn_obj sn_max(sn_vm* tp) { return sn_pick(tp, 1); }

extern "C" sn_obj sn_bind(sn_vm* tp) {
    sn_obj f = sn_arg_kind(tp, SN_FNC);
    sn_obj self = sn_arg(tp);
    sn_fnc_rec* r = f.fnc.info;
    return sn_fnc_new(tp, f.fnc.ftype | SN_FNC_METHOD, f.fnc.cfnc, r ? r->code : sn_None, self,
                      r ? r->globals : sn_None);
}

extern "C" sn_obj sn_copy(sn_vm* tp) {
    sn_obj v = sn_arg(tp);
    if (v.type == SN_LIST) return _sn_list_copy(tp, v);
    if (v.type == SN_DICT) return _sn_dict_copy(tp, v);
    sn_raise(tp, "(sn_copy) TypeError: ?");
}

extern "C" sn_obj sn_len_(sn_vm* tp) { return sn_len(tp, sn_arg(tp)); }

extern "C" sn_obj sn_merge(sn_vm* tp) {
    sn_dict_rec* a = sn_arg_kind(tp, SN_DICT).dict.val;
    sn_dict_rec* b = sn_arg_kind(tp, SN_DICT).dict.val;
    // b's length is fixed while we walk it (only a is written; merge(a, a)
    // replaces values in place and never grows the table).
    int32_t n = b->len;
    for (int32_t i = 0; i < n; i++) {
        int32_t k = _sn_dict_next(tp, b);
        _sn_dict_set(tp, a, b->slots[k].key, b->slots[k].val);
    }
    return sn_None;
}

// ---------------------------------------------------------------------------
// Truth and kinds

extern "C" sn_obj sn_assert(sn_vm* tp) {
    if (sn_trunc(sn_arg_number(tp)) == 0) sn_raise(tp, "(sn_assert) AssertionError");
    return sn_None;
}

extern "C" sn_obj sn_builtins_bool(sn_vm* tp) { return sn_number(sn_bool(tp, sn_arg(tp)) ? 1 : 0); }

static bool sn_name_is(sn_obj s, const char* name) {
    int32_t n = (int32_t)strlen(name);
    return s.string.len == n && memcmp(s.string.val, name, (size_t)n) == 0;
}

extern "C" sn_obj sn_istype(sn_vm* tp) {
    sn_obj v = sn_arg(tp);
    sn_obj k = sn_arg_kind(tp, SN_STRING);
    int yes;
    if (sn_name_is(k, "string")) yes = v.type == SN_STRING;
    else if (sn_name_is(k, "list")) yes = v.type == SN_LIST;
    else if (sn_name_is(k, "dict")) yes = v.type == SN_DICT;
    else if (sn_name_is(k, "number")) yes = v.type == SN_NUMBER;
    else if (sn_name_is(k, "fnc")) yes = v.type == SN_FNC && !(v.fnc.ftype & SN_FNC_METHOD);
    else if (sn_name_is(k, "method")) yes = v.type == SN_FNC && (v.fnc.ftype & SN_FNC_METHOD);
    else sn_raise(tp, "(is_type) TypeError: ?");
    return sn_number(yes ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Characters and packing

extern "C" sn_obj sn_chr(sn_vm* tp) {
    uint8_t c = (uint8_t)(sn_trunc(sn_arg_number(tp)) & 0xff);
    return sn_string_n(tp->chars[c], 1);
}

extern "C" sn_obj sn_ord(sn_vm* tp) {
    sn_obj s = sn_arg_kind(tp, SN_STRING);
    if (s.string.len != 1) sn_raise(tp, "(sn_ord) TypeError: ord() expected a character");
    return sn_number((unsigned char)s.string.val[0]);
}

extern "C" sn_obj sn_fpack(sn_vm* tp) {
    double x = sn_arg_number(tp);
    uint64_t u;
    memcpy(&u, &x, sizeof u);
    sn_obj s = sn_string_t(tp, 8);
    char* p = s.string.info->chars;
    for (int i = 0; i < 8; i++) p[i] = (char)(u >> (8 * i));  // little-endian on every target
    return sn_track(tp, s);
}

// ---------------------------------------------------------------------------
// Number conversion

// Texts of up to 31 characters convert; the buffer keeps room for the terminator.
enum { SN_NUMBER_TEXT = 32 };

static double sn_text_number(sn_vm* tp, sn_obj s, int32_t base) {
    if (s.string.len >= SN_NUMBER_TEXT) sn_raise(tp, "(sn_float) TypeError: ?");
    char buf[SN_NUMBER_TEXT];
    memset(buf, 0, sizeof buf);
    if (s.string.len > 0) memcpy(buf, s.string.val, (size_t)s.string.len);
    for (int32_t i = 0; i < s.string.len; i++)
        if (buf[i] == '.') return strtod(buf, nullptr);
    // strtol's bases are 0 and 2 to 36; any other base converts no digits.
    if (base != 0 && (base < 2 || base > 36)) return 0;
    long v = strtol(buf, nullptr, base);
    // The integer is 32 bits wide: saturate where a wider long went further.
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return (double)v;
}

// The value "float" gives for the state's arguments: the value, then an optional
// base (a number, default 0) that only a string conversion uses.
static double sn_float_value(sn_vm* tp) {
    sn_obj v = sn_arg(tp);
    int32_t base = 0;
    if (sn_arg_count(tp) > 0) base = sn_trunc(sn_arg_number(tp));
    if (v.type == SN_NUMBER) return v.number.val;
    if (v.type == SN_STRING) return sn_text_number(tp, v, base);
    sn_raise(tp, "(sn_float) TypeError: ?");
}

extern "C" sn_obj sn_float(sn_vm* tp) { return sn_number(sn_float_value(tp)); }

extern "C" sn_obj sn_int(sn_vm* tp) { return sn_number(sn_trunc(sn_float_value(tp))); }

static double sn_fabs(double x) {
    uint64_t u;
    memcpy(&u, &x, sizeof u);
    u &= ~((uint64_t)1 << 63);
    memcpy(&x, &u, sizeof u);
    return x;
}

extern "C" sn_obj sn_abs(sn_vm* tp) { return sn_number(sn_fabs(sn_float_value(tp))); }

extern "C" double _sn_roundf(double x) {
    if (x != x) return x;  // NaN stays NaN
    double m = sn_fabs(x);
    double i = sn_trunc(m);
    double r = m - i < 0.5 ? i : i + 1;
    return x < 0 ? -r : r;
}

extern "C" sn_obj sn_round(sn_vm* tp) { return sn_number(_sn_roundf(sn_float_value(tp))); }
