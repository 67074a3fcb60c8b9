// The list methods: append, pop, index, sort, extend. The bound list is the
// first argument; every method works on it in place, and a failed one leaves it
// as it was.
#include "interpreter/library/library.h"

#include "framework/ops/libc.h"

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

extern "C" sn_obj sn_sort(sn_vm* tp) {
    sn_list_rec* l = sn_arg_kind(tp, SN_LIST).list.val;
    if (l->len > 1) qsort(l->items, (size_t)l->len, sizeof(sn_obj), _sn_sort_cmp);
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
