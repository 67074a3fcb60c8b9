// Item access, slices, methods of strings and lists, iteration, membership.
#include "internal.h"

extern "C" {

// One row of a method table: the name, its length and the native that runs. A row with a null name
// ends a table, and the loops below stop on it, so a new method must go before that row.
typedef struct sn_method_entry {
    const char* name;
    int32_t len;
    sn_native fn;
} sn_method_entry;

// Takes a string literal only: sizeof counts its closing zero byte, hence the - 1, so "append" is
// stored with length 6. A char pointer here would give the pointer's size instead.
#define SN_M(name, fn) {name, (int32_t)(sizeof(name) - 1), fn}
// Row order is part of the contract: sn_method_natives_ lists the natives in this order and
// sn_method_index_ returns positions in it, so the two must keep walking the same tables.
static const sn_method_entry sn_list_methods[] = {
    SN_M("append", sn_append), SN_M("pop", sn_pop), SN_M("index", sn_index),
    SN_M("sort", sn_sort),     SN_M("extend", sn_extend), {0, 0, 0},
};
static const sn_method_entry sn_string_methods[] = {
    SN_M("join", sn_join),   SN_M("split", sn_split),     SN_M("index", sn_str_index),
    SN_M("strip", sn_strip), SN_M("replace", sn_replace), {0, 0, 0},
};
#undef SN_M

// Reads k.string without a type test, so callers must already know that k is a string. Lengths are
// compared first, which keeps memcmp within both texts.
static int sn_is_(sn_obj k, const char* text, int32_t n) {
    return k.string.len == n && memcmp(k.string.val, text, (size_t)n) == 0;
}

// The row count without the terminator: six rows give 5, which is also the index of the first
// string method.
enum { SN_LIST_METHODS = sizeof(sn_list_methods) / sizeof(sn_list_methods[0]) - 1 };

// List natives come first and string natives after them, so item i is the native for index i from
// sn_method_index_.
sn_obj sn_method_natives_(sn_vm* tp) {
    sn_obj l = sn_list(tp);
    for (const sn_method_entry* m = sn_list_methods; m->name; m++) _sn_list_append(tp, l.list.val, sn_fnc(tp, m->fn));
    for (const sn_method_entry* m = sn_string_methods; m->name; m++) _sn_list_append(tp, l.list.val, sn_fnc(tp, m->fn));
    return l;
}

// Any type other than SN_LIST is looked up among the string methods, and k must be a string.
// "index" gives 2 for a list and 5 + 2 = 7 for a string; an unknown name gives -1.
int32_t sn_method_index_(int32_t type, const sn_obj* k) {
    const sn_method_entry* table = type == SN_LIST ? sn_list_methods : sn_string_methods;
    for (int32_t i = 0; table[i].name; i++)
        if (sn_is_(*k, table[i].name, table[i].len)) return type == SN_LIST ? i : SN_LIST_METHODS + i;
    return -1;
}

// A bound method of self for the name k, or 0.
static int sn_method_of_(sn_vm* tp, const sn_method_entry* table, sn_obj self, sn_obj k, sn_obj* out) {
    for (const sn_method_entry* m = table; m->name; m++)
        if (sn_is_(k, m->name, m->len)) {
            *out = sn_method(tp, self, m->fn);
            return 1;
        }
    return 0;
}

// None stands for an open end and takes dflt; a negative number is returned as it is, for
// sn_slice_ to adjust.
static int32_t sn_bound_(sn_vm* tp, sn_obj k, int32_t dflt) {
    if (k.type == SN_NUMBER) return sn_trunc(k.number.val);
    if (k.type == SN_NONE) return dflt;
    sn_raise(tp, "(sn_get) TypeError: indices must be numbers");
}

// k is a list holding the start and the end. With length 5, [-2, None] becomes a = 3, b = 5 and
// yields two items; [-9, 2] becomes a = -4, then 0, and yields the first two.
static sn_obj sn_slice_(sn_vm* tp, sn_obj self, sn_obj k) {
    int32_t l = sn_trunc(sn_len(tp, self).number.val);
    int32_t a = sn_bound_(tp, sn_get(tp, k, sn_num_(0)), 0);
    int32_t b = sn_bound_(tp, sn_get(tp, k, sn_num_(1)), l);
    // Both bounds end up in [0, l]: sn_string_sub would otherwise add the
    // length a second time to an end still negative after the first.
    if (a < 0) a += l;
    if (a < 0) a = 0;
    if (a > l) a = l;
    if (b < 0) b += l;
    if (b < 0) b = 0;
    if (b > l) b = l;
    if (self.type == SN_LIST) {
        // An end at or before the start gives an empty list, and no pointer into items is formed
        // for it.
        int32_t n = b > a ? b - a : 0;
        return sn_list_n(tp, n, n ? self.list.val->items + a : 0);
    }
    return sn_string_sub(tp, self, a, b);
}

sn_obj sn_get(sn_vm* tp, sn_obj self, sn_obj k) {
    sn_obj r;
    switch (self.type) {
        case SN_DICT: {
            // A "__get__" hook answers the whole read: its result is returned even when the dict
            // holds k itself. Raw dicts skip both this and the lookup below.
            if (self.dict.dtype == SN_DICT_OBJECT && sn_may_hook_(tp, &self) && SN_LOOKUP_LIT(tp, self, "__get__", &r))
                return sn_call(tp, r, sn_params_v(tp, 1, k));
            if (self.dict.dtype != SN_DICT_RAW && sn_lookup_p_(tp, &self, &k, &r)) return r;
            return _sn_dict_get(tp, self.dict.val, k);
        }
        case SN_LIST: {
            sn_list_rec* l = self.list.val;
            switch (k.type) {
                case SN_NUMBER: {
                    int32_t n = sn_trunc(k.number.val);
                    // The length is added once only: with 3 items, -1 becomes 2, while -5 becomes
                    // -2 and reaches _sn_list_get still negative.
                    if (n < 0) n += l->len;
                    return _sn_list_get(tp, l, n);
                }
                case SN_STRING:
                    if (sn_method_of_(tp, sn_list_methods, self, k, &r)) return r;
                    // This read changes the list: the caller gets a copy of the items and self is
                    // left empty.
                    if (sn_is_(k, "*", 1)) {
                        // The copy builtin's list copy, made directly: going through the
                        // argument list would empty it first when self is that list.
                        r = _sn_list_copy(tp, self);
                        l->len = 0;
                        return r;
                    }
                    break;
                // Also a read with a side effect: the item at index 0 is popped. With sn_set
                // appending under None, a list works as a first-in, first-out queue.
                case SN_NONE: return _sn_list_pop(tp, l, 0);
                case SN_LIST: return sn_slice_(tp, self, k);
                default: break;
            }
            sn_raise(tp, "(sn_get) TypeError: ?");
        }
        case SN_STRING: {
            switch (k.type) {
                case SN_NUMBER: {
                    int32_t n = sn_trunc(k.number.val), l = self.string.len;
                    if (n < 0) n += l;
                    // Out of range leaves the switch for the shared raise: with length 3, -4
                    // becomes -1 and raises.
                    if (n < 0 || n >= l) break;
                    // The cast keeps bytes from 0x80 up from becoming negative indexes where char
                    // is signed.
                    return sn_string_n(tp->chars[(unsigned char)self.string.val[n]], 1);
                }
                case SN_STRING:
                    if (sn_method_of_(tp, sn_string_methods, self, k, &r)) return r;
                    break;
                case SN_LIST: return sn_slice_(tp, self, k);
                default: break;
            }
            sn_raise(tp, "(sn_get) TypeError: ?");
        }
        default:
            if (k.type == SN_LIST) return sn_slice_(tp, self, k);
            sn_raise(tp, "(sn_get) TypeError: ?");
    }
}

void sn_set(sn_vm* tp, sn_obj self, sn_obj k, sn_obj v) {
    if (self.type == SN_DICT) {
        sn_obj f;
        // A "__set__" hook replaces the store: nothing is written to the dict here, and the hook's
        // result is dropped.
        if (self.dict.dtype == SN_DICT_OBJECT && sn_may_hook_(tp, &self) && SN_LOOKUP_LIT(tp, self, "__set__", &f)) {
            sn_call(tp, f, sn_params_v(tp, 2, k, v));
            return;
        }
        _sn_dict_set(tp, self.dict.val, k, v);
        return;
    }
    if (self.type == SN_LIST) {
        switch (k.type) {
            case SN_NUMBER: _sn_list_set(tp, self.list.val, sn_trunc(k.number.val), v); return;
            // None as the key appends, and "*" below extends the list with v; other keys fall
            // through to the raise.
            case SN_NONE: _sn_list_append(tp, self.list.val, v); return;
            case SN_STRING:
                if (sn_is_(k, "*", 1)) {
                    sn_list_extend_(tp, self, v);
                    return;
                }
                break;
            default: break;
        }
    }
    sn_raise(tp, "(sn_set) TypeError: object does not support item assignment");
}

// Returns 0 with *out untouched for a missing dict key or an empty list; other misses go through
// sn_get and can raise. Dicts are searched directly, so no "__get__" hook runs.
int sn_iget(sn_vm* tp, sn_obj* out, sn_obj self, sn_obj k) {
    if (self.type == SN_DICT) {
        int32_t n = _sn_dict_find(tp, self.dict.val, k);
        if (n == -1) return 0;
        *out = self.dict.val->slots[n].val;
        sn_grey_(tp, *out);
        return 1;
    }
    if (self.type == SN_LIST && self.list.val->len == 0) return 0;
    sn_obj r = sn_get(tp, self, k);
    *out = r;
    sn_grey_(tp, r);
    return 1;
}

sn_obj sn_iter(sn_vm* tp, sn_obj self, sn_obj k) {
    if (self.type == SN_LIST || self.type == SN_STRING) return sn_get(tp, self, k);
    // The number is only checked for its type: _sn_dict_next picks the slot from the dict alone,
    // and the loop receives the key, not the value.
    if (self.type == SN_DICT && k.type == SN_NUMBER) {
        sn_dict_rec* d = self.dict.val;
        return d->slots[_sn_dict_next(tp, d)].key;
    }
    sn_raise(tp, "(sn_iter) TypeError: iteration over non-sequence");
}

sn_obj sn_has(sn_vm* tp, sn_obj self, sn_obj v) {
    switch (self.type) {
        case SN_DICT: return sn_num_(_sn_dict_find(tp, self.dict.val, v) != -1);
        case SN_STRING:
            // A value that is not a string raises here instead of counting as absent; for strings
            // the test is for a substring.
            if (v.type != SN_STRING) break;
            return sn_num_(_sn_str_index(self, v) != -1);
        case SN_LIST: return sn_num_(_sn_list_find(tp, self.list.val, v) != -1);
        default: break;
    }
    sn_raise(tp, "(sn_has) TypeError: iterable argument required");
}

void sn_del(sn_vm* tp, sn_obj self, sn_obj k) {
    if (self.type != SN_DICT) sn_raise(tp, "(sn_del) TypeError: object does not support item deletion");
    _sn_dict_del(tp, self.dict.val, k);
}

}  // extern "C"
