// Values, constructors, allocation, and the life of a state.
#include "internal.h"

extern "C" {

// Builds the tagged values the interpreter works with, and sets up and tears down its state.
// Constructors that need a record fill an sn_obj around it and hand it to the collector with
// sn_track; sn_string_t and sn_list_nt leave that step to the caller. The argument helpers consume
// tp->params from the front, so native functions must read their arguments in order. _sn_init
// builds the root list that keeps the registers, builtins, modules and argument lists alive, and
// sn_deinit empties it before the final collections.
const sn_obj sn_None = {};
const int sn_gc_stress = SN_STRESS;

void sn_out_of_memory_(sn_vm* tp) { sn_raise(tp, "(sn_alloc) MemoryError: out of memory"); }

void* sn_alloc(sn_vm* tp, size_t n) {
    // Zeroed memory; a request for 0 asks for 1 byte, so null means failure alone.
    void* p = tcc_mallocz(n ? n : 1);
    if (!p) sn_out_of_memory_(tp);
    return p;
}

void* sn_realloc(sn_vm* tp, void* p, size_t n) {
    void* q = tcc_realloc(p, n ? n : 1);
    if (!q) sn_out_of_memory_(tp);  // p is still valid and still owned by the caller
    return q;
}

sn_obj sn_number(double v) { return sn_num_(v); }

// Wraps p without copying: info stays null and the bytes must outlive the value.
sn_obj sn_string_n(const char* p, int32_t n) {
    sn_obj r = {};
    r.string.type = SN_STRING;
    r.string.val = p;
    r.string.len = n;
    return r;
}

sn_obj sn_string(const char* text) { return sn_string_n(text, (int32_t)strlen(text)); }

// Fresh writable string, not yet tracked. The caller fills info->chars first and then calls
// sn_track, as sn_string_copy does.
sn_obj sn_string_t(sn_vm* tp, int32_t n) {
    if (n < 0) n = 0;
    size_t size = sn_string_rec_size_(n);
    sn_string_rec* s = (sn_string_rec*)sn_rec_alloc_(tp, size);
    s->len = n;
    sn_obj r = sn_string_n(s->chars, n);
    r.string.info = s;
    return r;
}

sn_obj sn_string_copy(sn_vm* tp, const char* p, int32_t n) {
    sn_obj r = sn_string_t(tp, n);
    if (n > 0) memcpy(r.string.info->chars, p, (size_t)n);
    return sn_track(tp, r);
}

sn_obj sn_list_nt(sn_vm* tp) {
    sn_obj r = {};
    r.list.type = SN_LIST;
    r.list.val = _sn_list_new(tp);
    return r;
}

sn_obj sn_list(sn_vm* tp) { return sn_track(tp, sn_list_nt(tp)); }

sn_obj sn_dict(sn_vm* tp) {
    sn_obj r = {};
    r.dict.type = SN_DICT;
    r.dict.val = _sn_dict_new(tp);
    r.dict.dtype = SN_DICT_PLAIN;
    // Without a state there is no collector to hand the dict to, so it comes back untracked.
    return tp ? sn_track(tp, r) : r;
}

sn_obj sn_object(sn_vm* tp) {
    sn_obj r = sn_dict(tp);
    r.dict.dtype = SN_DICT_OBJECT;
    return r;
}

sn_obj sn_fnc_new(sn_vm* tp, int32_t flags, sn_native native, sn_obj code, sn_obj self, sn_obj globals) {
    sn_fnc_rec* f = (sn_fnc_rec*)sn_rec_alloc_(tp, sizeof(sn_fnc_rec));
    f->self = self;
    f->globals = globals;
    f->code = code;
    sn_obj r = {};
    r.fnc.type = SN_FNC;
    r.fnc.info = f;
    r.fnc.ftype = flags;
    r.fnc.cfnc = native;
    return sn_track(tp, r);
}

// self starts as None; a method gets its self when a lookup through a class binds it.
sn_obj sn_def(sn_vm* tp, sn_obj code, sn_obj globals) {
    return sn_fnc_new(tp, SN_FNC_BYTECODE, 0, code, sn_None, globals);
}

sn_obj sn_fnc(sn_vm* tp, sn_native native) { return sn_fnc_new(tp, 0, native, sn_None, sn_None, sn_None); }

sn_obj sn_method(sn_vm* tp, sn_obj self, sn_native native) {
    return sn_fnc_new(tp, SN_FNC_METHOD, native, sn_None, self, sn_None);
}

sn_obj sn_data(sn_vm* tp, int32_t magic, void* p) {
    sn_data_rec* d = (sn_data_rec*)sn_rec_alloc_(tp, sizeof(sn_data_rec));
    sn_obj r = {};
    r.data.type = SN_DATA;
    r.data.info = d;
    r.data.val = p;
    r.data.magic = magic;
    return sn_track(tp, r);
}

sn_obj sn_type(sn_vm* tp, int32_t kind, sn_obj v) {
    if (v.type != kind) sn_raise(tp, "(sn_type) TypeError: unexpected type");
    return v;
}

// --- argument helpers -------------------------------------------------------

sn_obj sn_arg(sn_vm* tp) {
    // The front of the argument list, taken off as sn_get does; a missing
    // argument goes there for its error.
    const sn_obj* p = &tp->params;
    if (p->type == SN_LIST && p->list.val->len > 0) {
        sn_list_rec* l = p->list.val;
        sn_obj* items = l->items;
        sn_obj v = items[0];
        int32_t n = l->len - 1;
        // The shift happens in the shared list: [a, b, c] becomes [b, c], so the next call returns
        // b.
        for (int32_t i = 0; i < n; i++) items[i] = items[i + 1];
        l->len = n;
        return v;
    }
    return sn_get(tp, tp->params, sn_None);
}

sn_obj sn_arg_or(sn_vm* tp, sn_obj dflt) {
    sn_obj r = dflt;
    sn_iget(tp, &r, tp->params, sn_None);
    return r;
}

sn_obj sn_arg_kind(sn_vm* tp, int32_t kind) { return sn_type(tp, kind, sn_arg(tp)); }

double sn_arg_number(sn_vm* tp) { return sn_arg_kind(tp, SN_NUMBER).number.val; }

int32_t sn_arg_count(sn_vm* tp) {
    return tp->params.type == SN_LIST ? tp->params.list.val->len : 0;
}

// --- the state --------------------------------------------------------------

sn_vm* _sn_init(void) {
    sn_vm* tp = (sn_vm*)tcc_mallocz(sizeof(sn_vm));
    if (!tp) return 0;
    tp->cur = 0;
    tp->handler_depth = 0;
    tp->exception = sn_None;
    tp->root = sn_list_nt(tp);
    for (int i = 0; i < 256; i++) tp->chars[i][0] = (char)i;
    sn_gc_init(tp);
    // The collect-every-allocation build holds off until the state is rooted: the
    // steps below keep their values alive only by the normal cycle's length.
    tp->gc_busy = SN_STRESS;

    // The register file, SN_REGS Nones, in one allocation (appending them one
    // by one was a quarter of the start-up on the camera).
    tp->regs_list = sn_list(tp);
    sn_list_rec* regs = tp->regs_list.list.val;
    _sn_list_realloc(tp, regs, SN_REGS);
    for (int i = 0; i < SN_REGS; i++) regs->items[i] = sn_None;
    regs->len = SN_REGS;
    tp->builtins = sn_dict(tp);
    tp->modules = sn_dict(tp);
    tp->params_lists = sn_list(tp);
    for (int i = 0; i < SN_FRAMES; i++) _sn_list_append(tp, tp->params_lists.list.val, sn_list(tp));
    tp->method_natives = sn_method_natives_(tp);

    sn_list_rec* root = tp->root.list.val;
    _sn_list_append(tp, root, tp->builtins);
    _sn_list_append(tp, root, tp->modules);
    _sn_list_append(tp, root, tp->regs_list);
    _sn_list_append(tp, root, tp->params_lists);
    _sn_list_append(tp, root, tp->method_natives);

    sn_set(tp, tp->builtins, SN_LIT("MODULES"), tp->modules);
    sn_set(tp, tp->modules, SN_LIT("BUILTINS"), tp->builtins);
    sn_set(tp, tp->builtins, SN_LIT("BUILTINS"), tp->builtins);
    sn_obj sys = sn_dict(tp);
    sn_set(tp, sys, SN_LIT("version"), SN_LIT("snakelet 1.2+SVN"));
    sn_set(tp, tp->modules, SN_LIT("sys"), sys);

    tp->regs = tp->regs_list.list.val->items;
    tp->gc_busy = 0;
    sn_full(tp);
    return tp;
}

void sn_deinit(sn_vm* tp) {
    if (!tp) return;
    sn_list_rec* root = tp->root.list.val;
    while (root->len) _sn_list_pop(tp, root, 0);
    for (int i = 0; i < SN_GC_PINS; i++) tp->gc_pins[i] = sn_None;
    tp->params = sn_None;
    tp->exception = sn_None;
    tp->method_natives = sn_None;
    // Everything goes from here on: the chunks are given back whole at the end.
    tp->pool_closed = 1;
    sn_full(tp);
    sn_full(tp);
    _sn_list_free(tp, root);
    sn_gc_deinit(tp);
    sn_pool_drain_(tp);
    tcc_free(tp);
}

}  // extern "C"
