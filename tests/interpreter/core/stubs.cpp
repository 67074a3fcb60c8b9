// Stand-ins for the library natives the core calls or hands out, so the core is
// tested alone. print, copy, extend and append behave as the library's do;
// the other methods only need to exist (the core hands them out bound).
#include <cstdio>

#include "interpreter/core/snakelet.h"

extern "C" {

sn_obj sn_print(sn_vm* tp) {
    int32_t n = sn_arg_count(tp);
    for (int32_t i = 0; i < n; i++) {
        if (i) std::putchar(' ');
        sn_print_value(tp, sn_arg(tp));
    }
    std::putchar('\n');
    return sn_None;
}

sn_obj sn_copy(sn_vm* tp) {
    sn_obj v = sn_arg(tp);
    if (v.type == SN_LIST) return _sn_list_copy(tp, v);
    if (v.type == SN_DICT) return _sn_dict_copy(tp, v);
    sn_raise(tp, "(sn_copy) TypeError: ?");
}

sn_obj sn_extend(sn_vm* tp) {
    sn_obj self = sn_arg_kind(tp, SN_LIST);
    sn_obj v = sn_arg_kind(tp, SN_LIST);
    for (int32_t i = 0; i < v.list.val->len; i++) _sn_list_append(tp, self.list.val, v.list.val->items[i]);
    return sn_None;
}

sn_obj sn_append(sn_vm* tp) {
    sn_obj self = sn_arg_kind(tp, SN_LIST);
    _sn_list_append(tp, self.list.val, sn_arg(tp));
    return sn_None;
}

sn_obj sn_pop(sn_vm* tp) { return sn_None; }
sn_obj sn_index(sn_vm* tp) { return sn_None; }
sn_obj sn_sort(sn_vm* tp) { return sn_None; }
sn_obj sn_join(sn_vm* tp) { return sn_None; }
sn_obj sn_split(sn_vm* tp) { return sn_None; }
sn_obj sn_str_index(sn_vm* tp) { return sn_None; }
sn_obj sn_strip(sn_vm* tp) { return sn_None; }
sn_obj sn_replace(sn_vm* tp) { return sn_None; }

}  // extern "C"
