// Growable arrays of values. Invariant: 0 <= len <= cap; items[0 .. cap-1] allocated.
#include "internal.h"

extern "C" {

// Implements the growable array behind list values: creating, growing, inserting, reading,
// removing, searching, copying and comparing elements. Insert and append come in two layers: the x
// variants change the array alone, and the plain ones then hand the stored value to the collector
// with sn_grey_. Growth goes through _sn_list_realloc, which keeps items, cap and the collector's
// byte count in step. Freeing a list releases its array and record, not what the elements refer
// to.
sn_list_rec* _sn_list_new(sn_vm* tp) { return (sn_list_rec*)sn_rec_alloc_(tp, sizeof(sn_list_rec)); }

void _sn_list_free(sn_vm* tp, sn_list_rec* l) {
    sn_rec_free_(tp, l->items, sizeof(sn_obj) * (size_t)l->cap);
    sn_rec_free_(tp, l, sizeof(sn_list_rec));
}

void _sn_list_realloc(sn_vm* tp, sn_list_rec* l, int32_t n) {
    if (n <= 0) n = 1;
    if ((size_t)n > (size_t)-1 / sizeof(sn_obj)) sn_out_of_memory_(tp);
    l->items = (sn_obj*)sn_rec_realloc_(tp, l->items, sizeof(sn_obj) * (size_t)l->cap, sizeof(sn_obj) * (size_t)n);
    // Growth alone is reported: going from 4 to 8 slots adds 4 * sizeof(sn_obj), while shrinking
    // adds nothing.
    if (n > l->cap) sn_gc_grow_(tp, (uint64_t)(n - l->cap) * sizeof(sn_obj));
    l->cap = n;
}

void _sn_list_insertx(sn_vm* tp, sn_list_rec* l, int32_t n, sn_obj v) {
    if (l->len >= l->cap) {
        // Doubling 0x3FFFFFFF gives 0x7FFFFFFE, which still fits int32_t; a larger cap would
        // overflow. From empty, capacities run 1, 2, 4, 8.
        if (l->cap > 0x3FFFFFFF) sn_out_of_memory_(tp);
        _sn_list_realloc(tp, l, l->cap ? l->cap * 2 : 1);
    }
    // The caller must pass n in 0..len; n == len moves nothing.
    if (n < l->len) memmove(&l->items[n + 1], &l->items[n], sizeof(sn_obj) * (size_t)(l->len - n));
    l->items[n] = v;
    l->len += 1;
}

void _sn_list_appendx(sn_vm* tp, sn_list_rec* l, sn_obj v) {
    if (l->len < l->cap) {
        l->items[l->len++] = v;
        return;
    }
    _sn_list_insertx(tp, l, l->len, v);
}

void _sn_list_insert(sn_vm* tp, sn_list_rec* l, int32_t n, sn_obj v) {
    _sn_list_insertx(tp, l, n, v);
    sn_grey_(tp, v);
}

void _sn_list_append(sn_vm* tp, sn_list_rec* l, sn_obj v) {
    _sn_list_appendx(tp, l, v);
    sn_grey_(tp, v);
}

sn_obj _sn_list_get(sn_vm* tp, sn_list_rec* l, int32_t k) {
    if (k < 0 || k >= l->len) sn_raise(tp, "(_sn_list_set) KeyError");
    return l->items[k];
}

void _sn_list_set(sn_vm* tp, sn_list_rec* l, int32_t k, sn_obj v) {
    if (k < 0 || k >= l->len) sn_raise(tp, "(_sn_list_set) KeyError");
    l->items[k] = v;
    sn_grey_(tp, v);
}

sn_obj _sn_list_pop(sn_vm* tp, sn_list_rec* l, int32_t n) {
    sn_obj r = _sn_list_get(tp, l, n);
    if (n != l->len - 1) memmove(&l->items[n], &l->items[n + 1], sizeof(sn_obj) * (size_t)(l->len - (n + 1)));
    l->len -= 1;
    return r;
}

int32_t _sn_list_find(sn_vm* tp, sn_list_rec* l, sn_obj v) {
    // sn_cmp is 0 only between values of one kind; strings and numbers are
    // compared here rather than through it.
    for (int32_t n = 0; n < l->len; n++) {
        const sn_obj* x = &l->items[n];
        if (x->type != v.type) continue;
        if (v.type == SN_STRING || v.type == SN_NUMBER ? sn_key_eq_(tp, &v, x) : sn_cmp(tp, v, *x) == 0) return n;
    }
    return -1;
}

sn_obj _sn_list_copy(sn_vm* tp, sn_obj v) {
    sn_list_rec* o = v.list.val;
    sn_list_rec* l = _sn_list_new(tp);
    if (o->len > 0) {
        // The non-raising allocator is used so that the new record, not yet tracked, can be
        // released before the error is raised.
        l->items = (sn_obj*)sn_rec_try_alloc_(tp, sizeof(sn_obj) * (size_t)o->len);
        if (!l->items) {
            sn_rec_free_(tp, l, sizeof(sn_list_rec));
            sn_out_of_memory_(tp);
        }
        memcpy(l->items, o->items, sizeof(sn_obj) * (size_t)o->len);
    }
    l->len = l->cap = o->len;
    sn_obj r = {};
    r.list.type = SN_LIST;
    r.list.val = l;
    return sn_track(tp, r);
}

sn_obj sn_list_n(sn_vm* tp, int32_t n, const sn_obj* values) {
    sn_obj r = sn_list(tp);
    _sn_list_realloc(tp, r.list.val, n);
    for (int32_t i = 0; i < n; i++) _sn_list_append(tp, r.list.val, values[i]);
    return r;
}

void sn_list_extend_(sn_vm* tp, sn_obj self, sn_obj v) {
    sn_type(tp, SN_LIST, v);
    sn_list_rec* l = self.list.val;
    sn_list_rec* src = v.list.val;
    int32_t n = src->len;  // a list extended by itself doubles once
    // src->items is read afresh each round, since an append may move the array when src and l are
    // the same list.
    for (int32_t i = 0; i < n; i++) _sn_list_append(tp, l, src->items[i]);
}

int _sn_sort_cmp(const void* a, const void* b) { return sn_cmp(0, *(const sn_obj*)a, *(const sn_obj*)b); }

}  // extern "C"
