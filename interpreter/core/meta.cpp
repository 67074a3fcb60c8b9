// Meta chains: classes and instances are dicts linked through their meta field.
#include "internal.h"

extern "C" {

// The key's hash is computed once, when the first table with slots is reached,
// and reused along the chain.
static int sn_lookup_at_(sn_vm* tp, const sn_obj* self, const sn_obj* k, int32_t* hash, int* hashed, sn_obj* out,
                         int depth) {
    sn_dict_rec* d = self->dict.val;
    // A table without slots is passed over before any hashing.
    if (d->cap) {
        if (!*hashed) {
            *hash = sn_hash_p_(tp, k);
            *hashed = 1;
        }
        int32_t n = sn_dict_find_p_(tp, d, *hash, k);
        if (n != -1) {
            *out = d->slots[n].val;
            return 1;
        }
    }
    depth -= 1;
    // Starting from 8, eight tables can be searched; a miss in the eighth raises, even if the
    // chain ends there. A cycle of metas ends here too.
    if (depth == 0) sn_raise(tp, "(sn_lookup) RuntimeError: maximum lookup depth exceeded");
    if (self->dict.dtype == SN_DICT_RAW || d->meta.type != SN_DICT) return 0;
    if (!sn_lookup_at_(tp, &d->meta, k, hash, hashed, out, depth)) return 0;
    // A function found through the chain is bound to self; one in self's own table was returned
    // above unbound. As the recursion unwinds, outer levels bind last, so the object the lookup
    // began with wins if it is an SN_DICT_OBJECT.
    if (self->dict.dtype == SN_DICT_OBJECT && out->type == SN_FNC) {
        sn_obj f = *out;
        *out = sn_fnc_new(tp, f.fnc.ftype | SN_FNC_METHOD, f.fnc.cfnc, f.fnc.info->code, *self, f.fnc.info->globals);
    }
    return 1;
}

int _sn_lookup_(sn_vm* tp, sn_obj self, sn_obj k, sn_obj* out, int depth) {
    int32_t hash = 0;
    int hashed = 0;
    return sn_lookup_at_(tp, &self, &k, &hash, &hashed, out, depth);
}

int sn_lookup_p_(sn_vm* tp, const sn_obj* self, const sn_obj* k, sn_obj* out) {
    int32_t hash = 0;
    int hashed = 0;
    return sn_lookup_at_(tp, self, k, &hash, &hashed, out, 8);
}

// sn_lookup_at_ at depth 8, but the object's own binding is left to the call.
static int sn_lookup_method_at_(sn_vm* tp, const sn_obj* self, const sn_obj* k, int32_t hash, int hashed,
                                sn_obj* out) {
    sn_dict_rec* d = self->dict.val;
    if (d->cap) {
        if (!hashed) hash = sn_hash_p_(tp, k);
        hashed = 1;
        int32_t n = sn_dict_find_p_(tp, d, hash, k);
        if (n != -1) {
            *out = d->slots[n].val;
            return 1;
        }
    }
    if (self->dict.dtype == SN_DICT_RAW || d->meta.type != SN_DICT) return 0;
    if (!sn_lookup_at_(tp, &d->meta, k, &hash, &hashed, out, 7)) return 0;
    if (self->dict.dtype == SN_DICT_OBJECT && out->type == SN_FNC) {
        out->fnc.ftype &= ~SN_FNC_METHOD;
        return 2;
    }
    return 1;
}

int sn_lookup_method_p_(sn_vm* tp, const sn_obj* self, const sn_obj* k, sn_obj* out) {
    return sn_lookup_method_at_(tp, self, k, 0, 0, out);
}

int sn_lookup_text_(sn_vm* tp, const sn_obj* self, const char* text, int32_t n, int32_t hash, sn_obj* out) {
    sn_obj k = sn_lit_(text, n);
    // The caller supplies the hash, which must equal what sn_hash_p_ gives for the same text.
    int hashed = 1;
    return sn_lookup_at_(tp, self, &k, &hash, &hashed, out, 8);
}

int _sn_lookup(sn_vm* tp, sn_obj self, sn_obj k, sn_obj* out) { return _sn_lookup_(tp, self, k, out, 8); }

sn_obj sn_getraw(sn_vm* tp) {
    sn_obj d = sn_arg_kind(tp, SN_DICT);
    // The flag sits in this value, not in the shared record: other values for the same dict can
    // still follow meta.
    d.dict.dtype = SN_DICT_RAW;
    return d;
}

sn_obj sn_setmeta(sn_vm* tp) {
    sn_obj d = sn_arg_kind(tp, SN_DICT);
    sn_obj m = sn_arg_kind(tp, SN_DICT);
    d.dict.val->meta = m;
    sn_grey_(tp, m);  // d may be traced already
    return sn_None;
}

sn_obj sn_getmeta(sn_vm* tp) {
    sn_obj d = sn_arg_kind(tp, SN_DICT);
    return d.dict.val->meta;
}

int sn_init_of_(sn_vm* tp, const sn_obj* cls, sn_obj* out) {
    // A new object's own dict is empty: the lookup goes on in its class.
    const sn_obj name = SN_LIT("__init__");
    int32_t hash = sn_text_hash_lit_<sn_text_hash_("__init__", 8)>();
    int hashed = 1;
    if (!sn_lookup_at_(tp, cls, &name, &hash, &hashed, out, 7)) return 0;
    if (out->type != SN_FNC) return 1;
    out->fnc.ftype &= ~SN_FNC_METHOD;
    return 2;
}

sn_obj sn_object_new(sn_vm* tp) {
    sn_obj c = sn_arg_kind(tp, SN_DICT);
    sn_obj o = sn_object(tp);
    o.dict.val->meta = c;
    sn_grey_(tp, c);
    // "__init__" is called as the method bound to o would be, o first, but
    // without making that bound method.
    sn_obj init;
    const sn_obj name = SN_LIT("__init__");
    int found = sn_lookup_method_at_(tp, &o, &name, sn_text_hash_lit_<sn_text_hash_("__init__", 8)>(), 1, &init);
    if (found == 2) _sn_list_insert(tp, tp->params.list.val, 0, o);
    if (found) sn_call(tp, init, tp->params);
    return o;
}

sn_obj sn_object_call(sn_vm* tp) {
    if (sn_arg_count(tp) > 0) {
        sn_obj d = sn_arg_kind(tp, SN_DICT);
        d.dict.dtype = SN_DICT_OBJECT;
        return d;
    }
    return sn_object(tp);
}

}  // extern "C"
