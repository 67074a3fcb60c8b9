// The engine: frames over the shared register file, the dispatch loop, calls,
// run loops, raising and handling, tracebacks.
#include "internal.h"

extern "C" {

volatile int sn_interrupt = 0;
int sn_traceback_all = 0;
void (*sn_error_output)(int begin) = nullptr;

// Raised where a run can go on for ever: at a backward jump and when a frame
// is pushed (every call), and by natives that wait (sn_interrupted).
static void sn_interrupted_(sn_vm* tp) {
    const int show = sn_interrupt == SN_INTERRUPT_SHOW;
    sn_interrupt = 0;
    tp->exception = sn_string("KeyboardInterrupt");
    if (show) sn_print_stack(tp);
    sn_raise(tp, "KeyboardInterrupt");
}

void sn_interrupted(sn_vm* tp) {
    if (sn_interrupt) sn_interrupted_(tp);
}

// A frame of a module that keeps out of tracebacks (the compiler's).
static bool sn_frame_hidden_(sn_vm* tp, const sn_frame_rec* f) {
    sn_obj v;
    return !sn_traceback_all && f->globals.type == SN_DICT && SN_LOOKUP_LIT(tp, f->globals, "__hidden__", &v);
}

static void sn_error_output_(int begin) {
    if (sn_error_output) sn_error_output(begin);
}

// A new frame above the current one's window. Its registers hold whatever
// frames that returned left there: the frame clears them as it starts (REGS,
// or the CALLN that fills its parameters), so returning clears nothing; the
// collector never looks above the current window. Register 0 starts None
// (the argument list, where a caller has one, replaces it).
static inline sn_frame_rec* sn_frame_push_(sn_vm* tp, const sn_obj* globals, const sn_obj* code, sn_obj* result) {
    if (__builtin_expect(sn_interrupt, 0) && tp->handler_depth > 0) sn_interrupted_(tp);
    sn_obj* base = tp->cur <= 0 ? tp->regs : tp->frames[tp->cur].regs + tp->frames[tp->cur].reg_count;
    if (__builtin_expect((base - tp->regs) + SN_FRAME_RESERVE >= SN_REGS || tp->cur >= SN_FRAMES - 1, 0))
        sn_raise(tp, "(sn_frame) RuntimeError: stack overflow");
    base[0] = *globals;
    base[1] = *code;
    base[2] = sn_None;
    tp->cur += 1;
    sn_frame_rec* f = &tp->frames[tp->cur];
    f->code = *code;
    f->ip = (const unsigned char*)code->string.val;
    f->handler = 0;
    f->regs = base + 2;
    f->result = result;
    f->globals = *globals;
    f->reg_count = 0;
    f->made = sn_None;
    return f;
}

void sn_frame(sn_vm* tp, sn_obj globals, sn_obj code, sn_obj* result) { sn_frame_push_(tp, &globals, &code, result); }

static inline void sn_return_(sn_vm* tp, const sn_obj* v) {
    sn_frame_rec* f = &tp->frames[tp->cur];
    if (f->result) {
        const sn_obj* r = f->made.type == SN_NONE ? v : &f->made;
        *f->result = *r;
        sn_grey_p_(tp, r);
    }
    tp->cur -= 1;
}

void sn_return(sn_vm* tp, sn_obj v) { sn_return_(tp, &v); }

// The list record is taken from the slot, not from a copy of the value just made.
static inline const sn_obj* sn_params_slot_(sn_vm* tp) {
    const sn_obj* slot = &tp->params_lists.list.val->items[tp->cur];
    slot->list.val->len = 0;
    tp->params = *slot;
    return slot;
}

sn_obj sn_params(sn_vm* tp) { return *sn_params_slot_(tp); }

sn_obj sn_params_n(sn_vm* tp, int32_t n, const sn_obj* values) {
    const sn_obj* slot = sn_params_slot_(tp);
    sn_list_rec* l = slot->list.val;
    // The list was just emptied: arguments that fit are copied in one go.
    if (n <= l->cap) {
        sn_obj* items = l->items;
        for (int32_t i = 0; i < n; i++) items[i] = values[i];
        l->len = n;
        if (tp->gc_marking)
            for (int32_t i = 0; i < n; i++) sn_grey_p_(tp, &values[i]);
        return *slot;
    }
    for (int32_t i = 0; i < n; i++) {
        if (l->len < l->cap) {
            l->items[l->len++] = values[i];
            sn_grey_p_(tp, &values[i]);
        } else {
            _sn_list_append(tp, l, values[i]);
        }
    }
    return *slot;
}

sn_obj sn_params_v(sn_vm* tp, int32_t n, ...) {
    sn_obj l = sn_params(tp);
    va_list ap;
    va_start(ap, n);
    for (int32_t i = 0; i < n; i++) _sn_list_append(tp, l.list.val, va_arg(ap, sn_obj));
    va_end(ap);
    return l;
}

sn_obj _sn_dcall(sn_vm* tp, sn_native native) { return native(tp); }

sn_obj _sn_tcall(sn_vm* tp, sn_obj f) {
    if (f.fnc.ftype & SN_FNC_METHOD) _sn_list_insert(tp, tp->params.list.val, 0, f.fnc.info->self);
    return _sn_dcall(tp, f.fnc.cfnc);
}

sn_obj sn_call(sn_vm* tp, sn_obj f, sn_obj params) {
    // Compiled code always hands a PARAMS list; a checked unit from a file may
    // name any register, and natives and callees use params as a list.
    if (__builtin_expect(params.type != SN_LIST, 0)) sn_raise(tp, "(sn_call) TypeError: argument list expected");
    tp->params = params;
    sn_obj fn;
    if (f.type == SN_FNC) {
        if (!(f.fnc.ftype & SN_FNC_BYTECODE)) {
            sn_obj r = _sn_tcall(tp, f);
            sn_grey_(tp, r);
            return r;
        }
        sn_obj dest = sn_None;
        sn_fnc_rec* info = f.fnc.info;
        sn_frame(tp, info->globals, info->code, &dest);
        tp->frames[tp->cur].regs[0] = params;
        if (f.fnc.ftype & SN_FNC_METHOD) _sn_list_insert(tp, params.list.val, 0, info->self);
        sn_run(tp, tp->cur);
        return dest;
    }
    if (f.type == SN_DICT) {
        if (f.dict.dtype == SN_DICT_PLAIN && SN_LOOKUP_LIT(tp, f, "__new__", &fn)) {
            _sn_list_insert(tp, params.list.val, 0, f);
            return sn_call(tp, fn, params);
        }
        if (f.dict.dtype == SN_DICT_OBJECT && SN_LOOKUP_LIT(tp, f, "__call__", &fn))
            return sn_call(tp, fn, params);
    }
    sn_params_v(tp, 1, f);
    sn_print(tp);
    sn_raise(tp, "(sn_call) TypeError: object is not callable");
}

void _sn_raise(sn_vm* tp, sn_obj e) {
    if (!tp || tp->handler_depth == 0) {
        sn_error_output_(1);
        puts("\nException:");
        sn_print_value(tp, e);
        putchar('\n');
        sn_error_output_(0);
        exit(-1);
    }
    if (e.type != SN_NONE) tp->exception = e;
    sn_grey_(tp, e);
    longjmp(tp->buf, 1);
}

void sn_print_stack(sn_vm* tp) {
    sn_error_output_(1);
    putchar('\n');
    for (int32_t i = 0; i <= tp->cur; i++) {
        sn_frame_rec* f = &tp->frames[i];
        int32_t number = sn_frame_line_number(f);
        if (!number || sn_frame_hidden_(tp, f)) continue;
        printf("File \"");
        sn_print_value(tp, sn_frame_file(f));
        printf("\", line %d, in ", (int)number);
        sn_print_value(tp, sn_frame_name(f));
        printf("\n ");
        sn_print_value(tp, sn_frame_line(f));
        putchar('\n');
    }
    puts("\nException:");
    sn_print_value(tp, tp->exception);
    putchar('\n');
    sn_error_output_(0);
}

void sn_handle(sn_vm* tp) {
    for (int32_t i = tp->cur; i >= 0; i--) {
        sn_frame_rec* f = &tp->frames[i];
        if (f->handler) {
            // A call made from this frame in the same run loop is dropped like one
            // made through sn_call: its result register is written (with None)
            // only when the handler is the instruction after the CALL.
            if (i < tp->cur && f->handler == f->ip) {
                sn_obj* dest = tp->frames[i + 1].result;
                if (dest >= tp->regs && dest < tp->regs + SN_REGS) *dest = sn_None;
            }
            // The abandoned frames' registers are left as they are: the collector
            // does not look above the current window and a new frame clears its own.
            tp->cur = i;
            f->ip = f->handler;
            f->handler = 0;
            return;
        }
    }
    sn_print_stack(tp);
    exit(-1);
}

void _sn_run(sn_vm* tp, int32_t base) {
    tp->handler_depth += 1;
    if (setjmp(tp->buf)) sn_handle(tp);
    while (tp->cur >= base) sn_step(tp);
    tp->handler_depth -= 1;
}

void sn_run(sn_vm* tp, int32_t base) {
    jmp_buf saved;
    memcpy(&saved, &tp->buf, sizeof(jmp_buf));
    // This loop's settle points speak only of values born in it (gc.cpp).
    uint32_t loop_born = tp->gc_loop_born, settled = tp->gc_settled;
    tp->gc_loop_born = tp->gc_settled = tp->gc_born;
    _sn_run(tp, base);
    tp->gc_loop_born = loop_born;
    tp->gc_settled = settled;
    memcpy(&tp->buf, &saved, sizeof(jmp_buf));
}

// ---------------------------------------------------------------------------
// A value found in the meta dict: a function is bound to an object, as
// sn_lookup_at_ binds it (1). Without `bind` the function is given as it is
// called with the object first (2): no bound method is made.
static inline int sn_attr_found_(sn_vm* tp, const sn_obj* x, const sn_slot* s, sn_obj* out, int bind) {
    if (x->dict.dtype == SN_DICT_OBJECT && s->val.type == SN_FNC) {
        sn_obj fn = s->val;
        if (!bind) {
            fn.fnc.ftype &= ~SN_FNC_METHOD;
            *out = fn;
            return 2;
        }
        *out = sn_fnc_new(tp, fn.fnc.ftype | SN_FNC_METHOD, fn.fnc.cfnc, fn.fnc.info->code, *x, fn.fnc.info->globals);
    } else {
        *out = s->val;
    }
    return 1;
}

// Lookup caches: one entry per instruction address (modulo the table's size).

static inline sn_lookup_cache* sn_lookup_cache_(sn_vm* tp, const unsigned char* ip) {
    return &tp->lookups[((uintptr_t)ip >> 2) & (SN_LOOKUP_CACHE - 1)];
}

static inline void sn_lookup_cache_fill_(sn_lookup_cache* c, const unsigned char* ip, sn_dict_rec* found,
                                         sn_dict_rec* missed, uint32_t stamp, int32_t slot) {
    c->ip = ip;
    c->found = found;
    c->missed = missed;
    c->stamp = stamp;
    c->found_stamp = 0;
    c->slot = slot;
}

// The slot of d the cache names when it still holds the key k, else null: a
// live slot whose key equals k is what a search for k finds.
static inline const sn_slot* sn_cached_slot_(sn_vm* tp, sn_dict_rec* d, int32_t n, const sn_obj* k) {
    if ((uint32_t)n >= (uint32_t)d->cap) return nullptr;
    const sn_slot* s = &d->slots[n];
    return s->state == 1 && sn_key_eq_(tp, &s->key, k) ? s : nullptr;
}

// The usual case of sn_attr_get_, inline in the engine: the string key is in
// the dict itself, at the slot this instruction found it last time; out is
// written only then, after x and k are read. 0: the general sn_attr_get_
// decides (it checks the same things first).
__attribute__((always_inline)) static inline int sn_attr_get_own_(sn_vm* tp, const unsigned char* ip,
                                                                   const sn_obj* x, const sn_obj* k, sn_obj* out) {
    const sn_lookup_cache* c = sn_lookup_cache_(tp, ip);
    if (c->ip != ip || c->found) return 0;
    if (x->dict.dtype == SN_DICT_RAW || (x->dict.dtype == SN_DICT_OBJECT && sn_may_hook_(tp, x))) return 0;
    const sn_slot* s = sn_cached_slot_(tp, x->dict.val, c->slot, k);
    if (!s) return 0;
    *out = s->val;
    return 1;
}

// sn_get of a string key on a dict when the key is in the dict itself or in its
// meta dict (the class of an object), with the same result: no "__get__" can
// be in the way, and a function found in the class of an object is bound to
// it (or, without `bind`, given unbound: 2). 0 sends every other case (misses,
// deeper chains, hooks) to sn_get.
static inline int sn_attr_get_(sn_vm* tp, const unsigned char* ip, const sn_obj* x, const sn_obj* k, sn_obj* out,
                               int bind) {
    if (x->dict.dtype == SN_DICT_RAW || (x->dict.dtype == SN_DICT_OBJECT && sn_may_hook_(tp, x))) return 0;
    sn_dict_rec* d = x->dict.val;
    const sn_obj* meta = &d->meta;
    sn_dict_rec* cls = meta->type == SN_DICT ? meta->dict.val : nullptr;
    sn_lookup_cache* c = sn_lookup_cache_(tp, ip);
    int32_t h;
    if (c->ip == ip) {
        if (!c->found) {
            const sn_slot* s = sn_cached_slot_(tp, d, c->slot, k);
            if (s) {
                *out = s->val;
                return 1;
            }
        } else if (c->found == cls) {
            const sn_slot* s = sn_cached_slot_(tp, cls, c->slot, k);
            // The key's hash is the slot's; the object itself must not have it.
            if (s && (!d->cap || sn_dict_find_p_(tp, d, s->hash, k) == -1)) return sn_attr_found_(tp, x, s, out, bind);
        }
    }
    h = sn_hash_p_(tp, k);
    int32_t n = d->cap ? sn_dict_find_p_(tp, d, h, k) : -1;
    if (n != -1) {
        sn_lookup_cache_fill_(c, ip, nullptr, nullptr, 0, n);
        *out = d->slots[n].val;
        return 1;
    }
    if (!cls || !cls->cap) return 0;
    n = sn_dict_find_p_(tp, cls, h, k);
    if (n == -1) return 0;
    sn_lookup_cache_fill_(c, ip, cls, nullptr, 0, n);
    return sn_attr_found_(tp, x, &cls->slots[n], out, bind);
}

// What o.m(...) calls, for METHOD: 1 with the function that takes the object
// as its first argument where sn_get would give that function bound to it,
// 0 with sn_get's value where the call does not take the object, -1 for the
// general path (hooks, raw dicts, misses).
static inline int sn_attr_method_(sn_vm* tp, const unsigned char* ip, const sn_obj* x, const sn_obj* k, sn_obj* out) {
    int found = sn_attr_get_(tp, ip, x, k, out, 0);
    if (found) return found - 1;
    if (x->dict.dtype == SN_DICT_RAW || (x->dict.dtype == SN_DICT_OBJECT && sn_may_hook_(tp, x))) return -1;
    found = sn_lookup_method_p_(tp, x, k, out);
    return found ? found - 1 : -1;
}

// sn_set of a string key that the dict already has, with the same effect: no
// "__set__" can be in the way, the slot's value is replaced. 0 sends new keys
// and hooks to sn_set.
static inline int sn_attr_set_(sn_vm* tp, const unsigned char* ip, const sn_obj* x, const sn_obj* k,
                               const sn_obj* v) {
    if (x->dict.dtype == SN_DICT_OBJECT && sn_may_hook_(tp, x)) return 0;
    sn_dict_rec* d = x->dict.val;
    sn_lookup_cache* c = sn_lookup_cache_(tp, ip);
    sn_slot* s = nullptr;
    if (c->ip == ip && !c->found) s = (sn_slot*)sn_cached_slot_(tp, d, c->slot, k);
    if (!s) {
        int32_t n = d->cap ? sn_dict_find_p_(tp, d, sn_hash_p_(tp, k), k) : -1;
        if (n == -1) return 0;
        sn_lookup_cache_fill_(c, ip, nullptr, nullptr, 0, n);
        s = &d->slots[n];
    }
    s->val = *v;
    sn_grey_run_(tp, k);
    sn_grey_run_(tp, v);
    return 1;
}

// Whether dict d has the string key k: a remembered slot that still holds it.
// (No miss is remembered: the key is a register, it may differ each time.)
static inline int sn_dict_has_(sn_vm* tp, const unsigned char* ip, sn_dict_rec* d, const sn_obj* k) {
    sn_lookup_cache* c = sn_lookup_cache_(tp, ip);
    if (c->ip == ip && c->found == d && sn_cached_slot_(tp, d, c->slot, k)) return 1;
    int32_t n = d->cap ? sn_dict_find_p_(tp, d, sn_hash_p_(tp, k), k) : -1;
    if (n != -1) sn_lookup_cache_fill_(c, ip, d, nullptr, 0, n);
    return n != -1;
}

// ---------------------------------------------------------------------------
// Dispatch. ip and the register window stay in locals; the frame's ip is written
// back (as the word after the instruction, SN_AT) before anything that can
// raise or run bytecode: the traceback reads the line there. Numbers take the
// inline paths; everything else goes to the general operations.

#if defined(__GNUC__)
#define SN_THREADED 1
#define SN_LIKELY(x) __builtin_expect(!!(x), 1)
#else
#define SN_THREADED 0
#define SN_LIKELY(x) (x)
#endif

// Hot paths read and write registers field by field: whole-value copies of a
// register just written by narrower stores stall the store forwarding.

static inline void sn_put_num_(sn_obj* r, double v) {
    r->number.type = SN_NUMBER;
    r->number.unused = 0;
    r->number.val = v;
}

int sn_step(sn_vm* tp) {
    int32_t idx = tp->cur;
    sn_frame_rec* f = &tp->frames[idx];
    const unsigned char* ip = f->ip;
    sn_obj* regs = f->regs;
    // Frames a CALL of this step pushed and this step runs: their RETURN goes
    // on in the caller here, without going back to the run loop.
    int32_t pushed = 0;
    const sn_obj* call_fn = nullptr;    // the function register of the call running
    const sn_obj* call_list = nullptr;  // its argument list (CALL, CALLM)
    const sn_obj* argv = nullptr;       // its arguments in registers (CALLN, CALLMN)
    int32_t argc = 0;
    sn_obj made_list;                   // the list made for a CALLN that needs one
    const sn_obj* gget_key = nullptr;   // the name a GGET or GGETS looks up
    int32_t gget_words = 1;
    sn_obj name_key;                    // GGETS's name, over its inline text
#define SN_ENTER_CURRENT()       \
    do {                         \
        idx = tp->cur;           \
        f = &tp->frames[idx];    \
        ip = f->ip;              \
        regs = f->regs;          \
    } while (0)

#define A (ip[1])
#define B (ip[2])
#define C (ip[3])
#define RA regs[A]
#define RB regs[B]
#define RC regs[C]

#if SN_THREADED
#define SN_J(name, words, a, b, c, flow) &&L_##name,
#define SN_BAD &&L_INVALID
#define SN_BAD8 SN_BAD, SN_BAD, SN_BAD, SN_BAD, SN_BAD, SN_BAD, SN_BAD, SN_BAD
#define SN_BAD64 SN_BAD8, SN_BAD8, SN_BAD8, SN_BAD8, SN_BAD8, SN_BAD8, SN_BAD8, SN_BAD8
    // One entry per row of the instruction table, then enough invalid ones that
    // every opcode byte finds an entry (the surplus is never reached).
    static const void* const jump[] = {SN_OPCODES(SN_J) SN_BAD64, SN_BAD64, SN_BAD64, SN_BAD64};
    static_assert(sizeof(jump) / sizeof(jump[0]) >= 256, "one entry per opcode byte");
#define CASE(x) L_##x:
#define NEXT(words)        \
    do {                   \
        ip += 4 * (words); \
        goto* jump[*ip];   \
    } while (0)
#define JUMPTO(p)        \
    do {                 \
        ip = (p);        \
        goto* jump[*ip]; \
    } while (0)
    goto* jump[*ip];
#else
#define CASE(x) case SN_OP_##x:
#define NEXT(words)        \
    do {                   \
        ip += 4 * (words); \
        goto dispatch;     \
    } while (0)
#define JUMPTO(p)      \
    do {               \
        ip = (p);      \
        goto dispatch; \
    } while (0)
dispatch:
    switch (*ip) {
#endif

    // An operation that may run bytecode ("__get__", "__set__") is entered like a
    // CALL: with the address of the word after it in the frame. An error caught below
    // leaves another frame current or moves this frame's ip to its handler; the
    // instruction is then abandoned and the run loop goes on from there.
#define SN_REENTER(op)                                                         \
    do {                                                                       \
        f->ip = ip + 4;                                                        \
        op;                                                                    \
        if (__builtin_expect(tp->cur != idx || f->ip != ip + 4, 0)) return 0; \
    } while (0)
    // Before a call out that may raise: the frame's line is this instruction's.
#define SN_AT() (f->ip = ip + 4)

    CASE(EOF) {
        sn_return_(tp, &sn_None);
        if (pushed > 0) {
            pushed -= 1;
            SN_ENTER_CURRENT();
            JUMPTO(ip);
        }
        return 0;
    }

#define SN_ARITH(NAME, OP, FN)                                              \
    CASE(NAME) {                                                            \
        const sn_obj *x = &RB, *y = &RC;                                    \
        if (SN_LIKELY(x->type == SN_NUMBER && y->type == SN_NUMBER))                   \
            sn_put_num_(&RA, x->number.val OP y->number.val);               \
        else                                                                \
            RA = (SN_AT(), FN(tp, *x, *y));                                 \
        NEXT(1);                                                            \
    }
    SN_ARITH(ADD, +, sn_add)
    SN_ARITH(SUB, -, sn_sub)
    SN_ARITH(MUL, *, sn_mul)
    SN_ARITH(DIV, /, sn_div)
#undef SN_ARITH

    CASE(POW) {
        SN_AT();
        RA = sn_pow(tp, RB, RC);
        NEXT(1);
    }

#define SN_INTOP(NAME, EXPR, FN)                                              \
    CASE(NAME) {                                                              \
        const sn_obj *x = &RB, *y = &RC;                                      \
        if (SN_LIKELY(x->type == SN_NUMBER && y->type == SN_NUMBER)) {                   \
            int32_t p = sn_trunc_(x->number.val), q = sn_trunc_(y->number.val); \
            sn_put_num_(&RA, (double)(EXPR));                                 \
        } else {                                                              \
            SN_AT();                                                          \
            RA = FN(tp, *x, *y);                                              \
        }                                                                     \
        NEXT(1);                                                              \
    }
    SN_INTOP(BITAND, p & q, sn_bitwise_and)
    SN_INTOP(BITOR, p | q, sn_bitwise_or)
    SN_INTOP(BITXOR, p ^ q, sn_bitwise_xor)
    SN_INTOP(MOD, sn_imod_(p, q), sn_mod)
    SN_INTOP(LSH, sn_ilsh_(p, q), sn_lsh)
    SN_INTOP(RSH, sn_irsh_(p, q), sn_rsh)
#undef SN_INTOP

    CASE(BITNOT) {
        const sn_obj* x = &RB;
        if (x->type == SN_NUMBER)
            sn_put_num_(&RA, (double)~sn_trunc_(x->number.val));
        else
            RA = (SN_AT(), sn_bitwise_not(tp, *x));
        NEXT(1);
    }

    CASE(CMP) {
        const sn_obj *x = &RB, *y = &RC;
        int v = SN_LIKELY(x->type == SN_NUMBER && y->type == SN_NUMBER) ? sn_num_cmp_(x->number.val, y->number.val)
                                                                : (SN_AT(), sn_cmp(tp, *x, *y));
        sn_put_num_(&RA, v);
        NEXT(1);
    }

    // A comparison's outcome t; its result register (LT ...) or whether it
    // skips the next word (IFLT ...: LT and IF in one, without the result).
#define SN_CMP_T(NUMTEST, TEST, STRTEST)                                    \
        const sn_obj *x = &RB, *y = &RC;                                    \
        int t;                                                              \
        if (SN_LIKELY(x->type == SN_NUMBER && y->type == SN_NUMBER)) {                 \
            double p = x->number.val, q = y->number.val;                    \
            t = (NUMTEST);                                                  \
        } else if ((STRTEST) >= 0 && x->type == SN_STRING && y->type == SN_STRING) { \
            /* equal strings: the same length and the same bytes */         \
            int same = sn_key_eq_(tp, x, y);                                \
            t = (STRTEST) ? same : !same;                                   \
        } else {                                                            \
            SN_AT();                                                        \
            int v = sn_cmp(tp, *x, *y);                                     \
            t = (TEST);                                                     \
        }
#define SN_CMPOP(NAME, NUMTEST, TEST, STRTEST) \
    CASE(NAME) {                               \
        SN_CMP_T(NUMTEST, TEST, STRTEST)       \
        sn_put_num_(&RA, t);                   \
        NEXT(1);                               \
    }                                          \
    CASE(IF##NAME) {                           \
        SN_CMP_T(NUMTEST, TEST, STRTEST)       \
        NEXT(t ? 2 : 1);                       \
    }
    SN_CMPOP(EQ, p == q, v == 0, 1)
    SN_CMPOP(NE, !(p == q), v != 0, 0)
    SN_CMPOP(LE, !(p > q), v <= 0, -1)
    SN_CMPOP(LT, !(p >= q), v < 0, -1)
#undef SN_CMPOP
#undef SN_CMP_T

    // x + k and x - k with a small integer constant in the instruction.
#define SN_ARITHI(NAME, OP, FN)                                                    \
    CASE(NAME) {                                                                   \
        const sn_obj* x = &RB;                                                     \
        double k = (double)(signed char)C;                                         \
        if (SN_LIKELY(x->type == SN_NUMBER))                                       \
            sn_put_num_(&RA, x->number.val OP k);                                  \
        else                                                                       \
            RA = (SN_AT(), FN(tp, *x, sn_num_(k)));                                \
        NEXT(1);                                                                   \
    }
    SN_ARITHI(ADDI, +, sn_add)
    SN_ARITHI(SUBI, -, sn_sub)
#undef SN_ARITHI

    // The truth of a register; anything but a number may raise.
#define SN_TRUTH(v) ((v)->type == SN_NUMBER ? (v)->number.val != 0 : (SN_AT(), sn_bool(tp, *(v))))

    CASE(NOT) {
        int t = !SN_TRUTH(&RB);
        sn_put_num_(&RA, t);
        NEXT(1);
    }

    CASE(IF) {
        NEXT(SN_TRUTH(&RA) ? 2 : 1);
    }

    CASE(IFN) {
        NEXT(SN_TRUTH(&RA) ? 1 : 2);
    }

    CASE(GET) {
        // Each way writes the result whole, once x and k are read (A may be B or C).
        const sn_obj *x = &RB, *k = &RC;
        sn_obj* dst = &RA;
        if (x->type == SN_LIST && k->type == SN_NUMBER) {
            sn_list_rec* l = x->list.val;
            int32_t n = sn_trunc_(k->number.val);
            if (n < 0) n += l->len;
            if ((uint32_t)n >= (uint32_t)l->len) SN_AT(), _sn_list_get(tp, l, n);  // raises
            *dst = l->items[n];
        } else if (x->type == SN_LIST && k->type == SN_NONE) {
            // The next argument: the front of the list, taken off (short lists:
            // moved here rather than through a call).
            sn_list_rec* l = x->list.val;
            int32_t n = l->len;
            if (n > 0 && n <= 8) {
                sn_obj* items = l->items;
                sn_obj v = items[0];
                for (int32_t i = 1; i < n; i++) items[i - 1] = items[i];
                l->len = n - 1;
                *dst = v;
            } else {
                *dst = (SN_AT(), _sn_list_pop(tp, l, 0));
            }
        } else if (!(x->type == SN_DICT && k->type == SN_STRING && sn_attr_get_own_(tp, ip, x, k, dst))) {
            sn_obj r;
            if (!(x->type == SN_DICT && k->type == SN_STRING && sn_attr_get_(tp, ip, x, k, &r, 1)))
                SN_REENTER(r = sn_get(tp, *x, *k));
            *dst = r;
        }
        sn_grey_run_(tp, dst);
        NEXT(1);
    }

    CASE(SET) {
        const sn_obj *x = &RA, *k = &RB;
        if (!(x->type == SN_DICT && k->type == SN_STRING && sn_attr_set_(tp, ip, x, k, &RC)))
            SN_REENTER(sn_set(tp, RA, RB, RC));
        NEXT(1);
    }

    CASE(IGET) {
        const sn_obj *x = &RB, *k = &RC;
        if (x->type == SN_LIST && k->type == SN_NONE) {
            // The next argument when there is one (a default stays otherwise).
            sn_list_rec* l = x->list.val;
            int32_t n = l->len;
            if (n > 0) {
                sn_obj v = l->items[0];
                if (n > 1) memmove((void*)&l->items[0], (const void*)&l->items[1], sizeof(sn_obj) * (size_t)(n - 1));
                l->len = n - 1;
                RA = v;
                sn_grey_run_(tp, &v);
            }
            NEXT(1);
        }
        sn_obj r = RA;
        SN_AT();
        if (sn_iget(tp, &r, RB, RC)) RA = r;
        NEXT(1);
    }

    CASE(HAS) {
        const sn_obj *x = &RB, *k = &RC;
        if (x->type == SN_DICT && k->type == SN_STRING) {
            int t = sn_dict_has_(tp, ip, x->dict.val, k);
            sn_put_num_(&RA, t);
        } else {
            SN_AT();
            RA = sn_has(tp, RB, RC);
        }
        NEXT(1);
    }

    CASE(DEL) {
        SN_AT();
        sn_del(tp, RA, RB);
        NEXT(1);
    }

    CASE(LEN) {
        SN_AT();
        RA = sn_len(tp, RB);
        NEXT(1);
    }

    CASE(MOVE) {
        const sn_obj* x = &RB;
        if (x->type == SN_NUMBER)
            sn_put_num_(&RA, x->number.val);
        else
            RA = *x;
        NEXT(1);
    }

    CASE(NONE) {
        RA = sn_None;
        NEXT(1);
    }

    CASE(NUMBER) {
        sn_put_num_(&RA, sn_code_number(ip));
        NEXT(3);
    }

    CASE(STRING) {
        int32_t n = (int32_t)sn_code_u16(ip);
        sn_obj* r = &RA;
        r->string.type = SN_STRING;
        r->string.info = regs[-1].string.info;  // the frame keeps its code just below its window
        r->string.val = (const char*)ip + 4;
        r->string.len = n;
        NEXT(2 + n / 4);
    }

    CASE(GGETS) {
        // GGET with its name inline (no STRING into a register first).
        int32_t n = (int32_t)sn_code_u16(ip);
        name_key.string.type = SN_STRING;
        name_key.string.info = regs[-1].string.info;  // the frame's code, as STRING gives it
        name_key.string.val = (const char*)ip + 4;
        name_key.string.len = n;
        gget_key = &name_key;
        gget_words = 2 + n / 4;
        goto gget;
    }

    CASE(GGET) {
        // The name is read field by field: STRING has just written it so.
        gget_key = &RB;
        gget_words = 1;
    gget : {
        const sn_obj* k = gget_key;
        sn_dict_rec* g = f->globals.dict.val;
        sn_obj* r = &RA;
        // A builtin found in the builtins' own slots is what sn_get gives
        // (no hook, no method binding there).
        const sn_obj* b = &tp->builtins;
        sn_dict_rec* bd = b->type == SN_DICT && b->dict.dtype != SN_DICT_OBJECT ? b->dict.val : nullptr;
        sn_lookup_cache* c = sn_lookup_cache_(tp, ip);
        if (c->ip == ip) {
            // Found in the globals, or in the builtins while neither the globals
            // nor the builtins have gained a key since (so the builtins' slot
            // still holds the key the globals were found without).
            if (c->found == g ||
                (c->found == bd && c->missed == g && c->stamp == g->stamp && c->found_stamp == bd->stamp)) {
                const sn_slot* s = sn_cached_slot_(tp, c->found, c->slot, k);
                if (s) {
                    *r = s->val;
                    sn_grey_run_(tp, r);
                    NEXT(gget_words);
                }
            }
        }
        SN_AT();
        int32_t n = -1;
        int32_t h = sn_hash_p_(tp, k);
        if (g->cap) n = sn_dict_find_p_(tp, g, h, k);
        if (n != -1) {
            sn_lookup_cache_fill_(c, ip, g, nullptr, 0, n);
            *r = g->slots[n].val;
        } else {
            n = bd && bd->cap ? sn_dict_find_p_(tp, bd, h, k) : -1;
            if (n != -1) {
                if (k->type == SN_STRING && g->stamp != SN_STAMP_UNCACHED && bd->stamp != SN_STAMP_UNCACHED) {
                    sn_lookup_cache_fill_(c, ip, bd, g, g->stamp, n);
                    c->found_stamp = bd->stamp;
                }
                *r = bd->slots[n].val;
            } else {
                *r = sn_get(tp, tp->builtins, *k);
            }
        }
        sn_grey_run_(tp, r);
        NEXT(gget_words);
    }
    }

    CASE(GSET) {
        // globals may be an object whose "__set__" runs bytecode
        SN_REENTER(sn_set(tp, f->globals, RA, RB));
        NEXT(1);
    }

    CASE(DEF) {
        int32_t n = sn_code_s16(ip);
        sn_obj body = f->code;
        body.string.val = (const char*)ip + 4;
        body.string.len = (n - 1) * 4;
        if (body.string.len < 0) body.string.len = 0;
        SN_AT();
        RA = sn_def(tp, body, f->globals);
        NEXT(n);
    }

    CASE(PASS) {
        NEXT(1);
    }

    CASE(JUMP) {
        int32_t n = sn_code_s16(ip);
        sn_gc_settle_(tp);
        if (__builtin_expect(n <= 0 && sn_interrupt, 0)) {
            SN_AT();
            sn_interrupted_(tp);
        }
        NEXT(n);
    }

    CASE(METHOD) {
        // o.m(...): RA is what the call runs and R(A+1) 1 when it takes the
        // object (the call's first argument) first, 0 when the call drops it;
        // the same function and arguments a GET and a CALL would reach, but no
        // bound method is made.
        const sn_obj *x = &RB, *k = &RC;
        sn_obj r;
        int takes = -1;
        SN_AT();
        if (k->type == SN_STRING) {
            if (x->type == SN_DICT) {
                takes = sn_attr_method_(tp, ip, x, k, &r);
            } else if (x->type == SN_LIST || x->type == SN_STRING) {
                int32_t n = sn_method_index_(x->type, k);
                if (n >= 0) {
                    r = tp->method_natives.list.val->items[n];
                    takes = 1;
                }
            }
        }
        if (takes < 0) {
            SN_REENTER(r = sn_get(tp, *x, *k));
            takes = 0;
        }
        sn_obj* dst = &RA;
        dst[0] = r;
        sn_put_num_(&dst[1], takes);
        sn_grey_run_(tp, dst);
        NEXT(1);
    }

    CASE(CALLM) {
        // After METHOD: a callee that does not take the object gets the
        // arguments without it.
        const sn_obj* takes = &regs[B + 1];
        const sn_obj* pl = &RC;
        if (!(takes->type == SN_NUMBER && takes->number.val != 0) && pl->type == SN_LIST && pl->list.val->len > 0) {
            sn_list_rec* l = pl->list.val;
            int32_t n = l->len;
            if (n <= 8) {
                sn_obj* items = l->items;
                for (int32_t i = 1; i < n; i++) items[i - 1] = items[i];
                l->len = n - 1;
            } else {
                _sn_list_pop(tp, l, 0);
            }
        }
        call_fn = &RB;
        call_list = &RC;
        goto call;
    }

    CASE(CALLMN) {
        // After METHOD: a callee that does not take the object gets the
        // arguments after it.
        const sn_obj* takes = &regs[B + 1];
        argv = &regs[B + 2];
        argc = C;
        if (!(takes->type == SN_NUMBER && takes->number.val != 0) && argc > 0) {
            argv += 1;
            argc -= 1;
        }
        call_fn = &RB;
        goto calln;
    }

    CASE(CALLN) {
        call_fn = &RB;
        argv = &regs[B + 1];
        argc = C;
    calln : {
        // A bytecode function whose parameters are registers gets the
        // arguments copied into its new window and starts after its REGS: no
        // argument list is made or taken apart.
        f->ip = ip + 4;
        const sn_obj* fn = call_fn;
        if (fn->type == SN_FNC && (fn->fnc.ftype & (SN_FNC_BYTECODE | SN_FNC_METHOD)) == SN_FNC_BYTECODE) {
            sn_fnc_rec* info = fn->fnc.info;
            const unsigned char* unit = (const unsigned char*)info->code.string.val;
            int32_t n = unit[2];
            if (unit[3] && argc >= n) {
                sn_obj* dest = &RA;
                sn_frame_rec* callee = sn_frame_push_(tp, &info->globals, &info->code, nullptr);
                sn_obj* to = callee->regs;
                for (int32_t i = 0; i < n; i++) to[1 + i] = argv[i];
                for (int32_t i = 1 + n, count = unit[1]; i < count; i++) to[i] = sn_None;
                callee->reg_count = unit[1];
                callee->ip = unit + 4;
                callee->result = dest;
                pushed += 1;
                SN_ENTER_CURRENT();
                JUMPTO(ip);
            }
        }
        // Anything else takes an argument list, as PARAMS makes it.
        made_list = sn_params_n(tp, argc, argv);
        call_list = &made_list;
        goto call;
    }
    }

    CASE(CALL) {
        call_fn = &RB;
        call_list = &RC;
    call : {
        sn_gc_settle_(tp);
        const unsigned char* next = ip + 4;
        f->ip = next;
        const sn_obj* fn = call_fn;
        // (an argument list that is not a list goes to sn_call, which refuses it)
        if (fn->type == SN_FNC && (fn->fnc.ftype & SN_FNC_BYTECODE) && call_list->type == SN_LIST) {
            // A bytecode function runs in this run loop: its frame is pushed and
            // this step goes on in it; RETURN stores the result straight into RA.
            sn_obj params = *call_list;
            sn_fnc_rec* info = fn->fnc.info;
            int32_t ftype = fn->fnc.ftype;
            sn_obj* dest = &RA;
            tp->params = params;
            sn_frame(tp, info->globals, info->code, nullptr);
            sn_frame_rec* callee = &tp->frames[tp->cur];
            callee->regs[0] = params;
            if (ftype & SN_FNC_METHOD) _sn_list_insert(tp, params.list.val, 0, info->self);
            callee->result = dest;
            pushed += 1;
            SN_ENTER_CURRENT();
            JUMPTO(ip);
        }
        if (fn->type == SN_DICT && fn->dict.dtype == SN_DICT_PLAIN && call_list->type == SN_LIST) {
            // A class whose "__new__" is object's, with a bytecode "__init__": the
            // object is made here (as sn_object_new makes it) and "__init__" runs
            // in this loop with it first; its frame gives the caller the object.
            sn_obj nw, init;
            if (SN_LOOKUP_LIT(tp, *fn, "__new__", &nw) && nw.type == SN_FNC && nw.fnc.cfnc == sn_object_new &&
                !(nw.fnc.ftype & (SN_FNC_BYTECODE | SN_FNC_METHOD)) && sn_init_of_(tp, fn, &init) == 2 &&
                (init.fnc.ftype & SN_FNC_BYTECODE)) {
                sn_obj cls = *fn;
                sn_obj params = *call_list;
                sn_obj* dest = &RA;
                sn_obj o = sn_object(tp);
                o.dict.val->meta = cls;
                sn_grey_(tp, cls);
                tp->params = params;
                _sn_list_insert(tp, params.list.val, 0, o);
                sn_fnc_rec* info = init.fnc.info;
                sn_frame(tp, info->globals, info->code, nullptr);
                sn_frame_rec* callee = &tp->frames[tp->cur];
                callee->regs[0] = params;
                callee->result = dest;
                callee->made = o;
                pushed += 1;
                SN_ENTER_CURRENT();
                JUMPTO(ip);
            }
        }
        sn_obj r = sn_call(tp, *fn, *call_list);
        // An error caught below this frame abandoned it (its registers are
        // already cleared and must stay so), one caught here moved its ip to
        // the handler: either way the result is dropped.
        if (tp->cur < idx || f->ip != next) return 0;
        RA = r;
        sn_grey_run_(tp, &r);
        // A native import leaves the module's frame pushed: it runs first.
        if (tp->cur != idx) return 0;
        JUMPTO(next);
    }
    }

    CASE(RETURN) {
        sn_return_(tp, &RA);
        if (pushed > 0) {
            pushed -= 1;
            SN_ENTER_CURRENT();
            JUMPTO(ip);
        }
        return 0;
    }

    CASE(RAISE) {
        SN_AT();
        _sn_raise(tp, RA);
    }

    CASE(SETJMP) {
        int32_t n = sn_code_s16(ip);
        f->handler = n ? ip + 4 * n : 0;
        NEXT(1);
    }

    CASE(DICT) {
        SN_AT();
        RA = sn_dict_n(tp, C / 2, &RB);
        NEXT(1);
    }

    CASE(LIST) {
        SN_AT();
        RA = sn_list_n(tp, C, &RB);
        NEXT(1);
    }

    CASE(PARAMS) {
        SN_AT();
        RA = sn_params_n(tp, C, &RB);
        NEXT(1);
    }

    CASE(REGS) {
        f->reg_count = A;
        if (C) {
            // Parameters in registers, entered with an argument list (a call
            // that is not a CALLN, or one with too few arguments): taken from
            // it, or the error the old prologue gave.
            const sn_obj* pl = &regs[0];
            int32_t n = B;
            if (pl->type != SN_LIST || pl->list.val->len < n) {
                SN_AT();
                sn_raise(tp, "(_sn_list_set) KeyError");
            }
            const sn_obj* items = pl->list.val->items;
            for (int32_t i = 0; i < n; i++) regs[1 + i] = items[i];
        }
        // what returned frames left in the window (register 0 is set)
        for (int32_t i = 1 + B * (C != 0), count = A; i < count; i++) regs[i] = sn_None;
        NEXT(1);
    }

    CASE(DEBUG) {
        SN_AT();
        sn_params_v(tp, 3, SN_LIT("DEBUG:"), sn_num_(A), RA);
        sn_print(tp);
        NEXT(1);
    }

    CASE(ITER) {
        SN_AT();
        sn_obj seq = RB;
        double k = RC.number.val;
        if (k < sn_len(tp, seq).number.val) {
            sn_obj r;
            if (seq.type == SN_LIST && k >= 0)
                r = seq.list.val->items[(int32_t)k];
            else
                r = sn_iter(tp, seq, RC);
            RA = r;
            sn_grey_run_(tp, &r);
            sn_put_num_(&RC, k + 1);
            NEXT(2);
        }
        NEXT(1);
    }

#if SN_THREADED
    L_INVALID:
#else
    default:
#endif
    sn_raise(tp, "(sn_step) RuntimeError: invalid instruction");

#if !SN_THREADED
    }
#endif
#undef SN_REENTER
#undef SN_AT
#undef SN_TRUTH
#undef SN_ENTER_CURRENT
#undef A
#undef B
#undef C
#undef RA
#undef RB
#undef RC
}

}  // extern "C"
