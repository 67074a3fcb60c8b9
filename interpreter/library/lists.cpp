// The list methods: append, pop, index, sort, extend. The bound list is the
// first argument; every method works on it in place, and a failed one leaves it
// as it was.
#include "interpreter/library/library.h"

#include "framework/ops/libc.h"
#include "framework/ops/memory.h"

extern "C" sn_obj sn_append(sn_vm* tp) {
    sn_list_rec* l = sn_arg_kind(tp, SN_LIST).list.val;
    _sn_list_append(tp, l, sn_arg(tp));
    return sn_None;
}

// Takes no position: l.pop(0) removes the last item too.
extern "C" sn_obj sn_pop(sn_vm* tp) {
    sn_list_rec* l = sn_arg_kind(tp, SN_LIST).list.val;
    return _sn_list_pop(tp, l, l->len - 1);
}

extern "C" sn_obj sn_index(sn_vm* tp) {
    sn_list_rec* l = sn_arg_kind(tp, SN_LIST).list.val;
    int32_t i = _sn_list_find(tp, l, sn_arg(tp));
    if (i < 0) sn_raise(tp, "(sn_index) ValueError: list.index(x): x not in list");
    return sn_number(i);
}

// A list of numbers only, none a NaN, sorted by value: a stable merge sort
// over the doubles gives what qsort with the values' comparison gives (equal
// numbers differ at most in the sign of a zero, and keep their order) without
// a call per comparison. 0, with the list as it was, for any other list or
// when the host has no scratch space.
static int sn_sort_numbers_(sn_list_rec* l) {
    int32_t n = l->len;
    sn_obj* items = l->items;
    for (int32_t i = 0; i < n; i++)
        if (items[i].type != SN_NUMBER || items[i].number.val != items[i].number.val) return 0;
    double* a = (double*)tcc_malloc(2 * sizeof(double) * (size_t)n);
    if (!a) return 0;
    double* b = a + n;
    for (int32_t i = 0; i < n; i++) a[i] = items[i].number.val;
    for (int32_t w = 1; w < n; w *= 2) {
        for (int32_t lo = 0; lo < n; lo += 2 * w) {
            int32_t mid = n - lo > w ? lo + w : n;
            int32_t hi = n - mid > w ? mid + w : n;
            int32_t i = lo, j = mid, k = lo;
            // the right run's item goes first only when it is smaller
            while (i < mid && j < hi) b[k++] = a[j] < a[i] ? a[j++] : a[i++];
            while (i < mid) b[k++] = a[i++];
            while (j < hi) b[k++] = a[j++];
        }
        double* t = a;
        a = b;
        b = t;
    }
    for (int32_t i = 0; i < n; i++) {
        items[i] = sn_None;
        items[i].type = SN_NUMBER;
        items[i].number.val = a[i];
    }
    tcc_free(a < b ? a : b);
    return 1;
}

extern "C" sn_obj sn_sort(sn_vm* tp) {
    sn_list_rec* l = sn_arg_kind(tp, SN_LIST).list.val;
    if (l->len > 1 && !sn_sort_numbers_(l)) qsort(l->items, (size_t)l->len, sizeof(sn_obj), _sn_sort_cmp);
    return sn_None;
}

// The count is taken once, so l.extend(l) doubles l once; items are re-read
// each time because appending may move l's array.
extern "C" sn_obj sn_extend(sn_vm* tp) {
    sn_list_rec* l = sn_arg_kind(tp, SN_LIST).list.val;
    sn_list_rec* o = sn_arg_kind(tp, SN_LIST).list.val;
    int32_t n = o->len;
    for (int32_t i = 0; i < n; i++) _sn_list_append(tp, l, o->items[i]);
    return sn_None;
}
