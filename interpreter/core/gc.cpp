// Incremental tri-colour mark and sweep.
//
// white: survivors of the last sweep, freed at the next one unless marked again.
// grey:  marked containers whose members are not marked yet (worked as a stack).
// black: marked values whose members are marked, and marked strings and data.
// A value is tracked once, at creation; after every sweep each live tracked value
// sits in exactly one list (white) with its mark clear.
//
// Pacing. A cycle marks from the root and sweeps once nothing is grey. While a
// cycle marks, new values are born marked and every store greys what it stores.
// After a sweep that leaves fewer than SN_GC_PACED_FROM bytes, the next cycle
// starts marking at once: SN_GC_TRACE_STEPS values traced per tracked
// allocation, the sweep once SN_GC_CYCLE allocations have passed. After a larger
// sweep (survived bytes S) the collector pauses: nothing is marked, new values are
// born white, stores need no greying; marking starts once SN_GC_PAUSE percent of
// S has been allocated (and at least SN_GC_CYCLE values), from the root. Such a
// cycle traces by work units (one per
// value and one per member), at a rate that finishes it within half of
// SN_GC_MARGIN further bytes; a container traced at once charges its work to
// the allocations after it. Whenever the bytes allocated since the sweep reach
// S + SN_GC_MARGIN, the cycle is finished at once, so the tracked heap never
// exceeds 2 x S + SN_GC_MARGIN.
//
// Recent values. A native may hold values in its locals, where no marking sees
// them: every sweep keeps the last SN_GC_PINS tracked values (the ring) and what
// they reach. The engine narrows that: at a settle point of a run loop (between
// two of its instructions) no C code holds a value born since the loop started,
// as the code below the loop waits since before its start and the loop's earlier
// instructions are done. Values of the ring born between the innermost loop's
// start and its last settle point stay only if reachable, so a loop that drops a
// large value at every turn does not keep the last 64 of them.
#include "internal.h"

extern "C" {

void sn_gc_init(sn_vm* tp) {
    tp->white = _sn_list_new(tp);
    tp->grey = _sn_list_new(tp);
    tp->black = _sn_list_new(tp);
    tp->gc_steps = 0;
    tp->gc_one = 1;
    tp->gc_marking = 1;
    tp->gc_paced = 0;
}

void sn_gc_deinit(sn_vm* tp) {
    _sn_list_free(tp, tp->white);
    _sn_list_free(tp, tp->grey);
    _sn_list_free(tp, tp->black);
    tp->white = tp->grey = tp->black = 0;
}

#if defined(__GNUC__)
#define SN_PREFETCH(p) __builtin_prefetch(p)
#define SN_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define SN_PREFETCH(p) ((void)0)
#define SN_UNLIKELY(x) (x)
#endif

// How far ahead the tracing and sweeping loops fetch the records they will test:
// the marks live in records scattered over the heap, and waiting for each one
// in turn is what costs.
enum { SN_AHEAD = 8 };
// Dict slots examined per block while tracing, and the length from which a dict
// is traced by blocks (a table has at least twice as many slots as entries).
enum { SN_BLOCK = 32, SN_BIG_DICT = 32 };

// A value is queued at most once per cycle, and the lists hold room for every
// tracked value (sn_track), so queueing normally does not allocate.
static inline void sn_queue_(sn_vm* tp, sn_list_rec* l, const sn_obj* v) {
    if (SN_UNLIKELY(l->len >= l->cap)) {
        _sn_list_appendx(tp, l, *v);
        return;
    }
    l->items[l->len++] = *v;
}

static inline void sn_mark_(sn_vm* tp, const sn_obj* v, int32_t* mark) {
    sn_queue_(tp, (v->type == SN_STRING || v->type == SN_DATA) ? tp->black : tp->grey, v);
    *mark = 1;
}

void sn_grey_slow_(sn_vm* tp, sn_obj v) {
    int32_t* mark = sn_rec_p_(&v);
    if (!mark || *mark) return;
    sn_mark_(tp, &v, mark);
}

// sn_grey_ without the call for the values that need greying.
static inline void sn_grey_in_(sn_vm* tp, const sn_obj* v) {
    int32_t* m = sn_rec_p_(v);
    if (m && *m == 0) sn_mark_(tp, v, m);
}

// sn_grey_in_ for the long loops over members, without branches on the kind:
// members of mixed kinds in random order defeat branch prediction. The value is
// always written past the end of its list, and the length counts it only when
// it was unmarked; a value without a record tests the state's constant mark.
static inline void sn_grey_bl_(sn_vm* tp, const sn_obj* v) {
    uint32_t t = (uint32_t)v->type;
    int32_t* p = (int32_t*)v->list.val;
    int has = (t - SN_STRING <= (uint32_t)(SN_DATA - SN_STRING)) & (p != 0);
    int32_t* m = has ? p : &tp->gc_one;
    int32_t need = *m == 0;
    sn_list_rec* l = (t == SN_STRING || t == SN_DATA) ? tp->black : tp->grey;
    if (SN_UNLIKELY(l->len >= l->cap)) {
        sn_grey_in_(tp, v);
        return;
    }
    l->items[l->len] = *v;
    l->len += need;
    *m = 1;
}

void sn_grey(sn_vm* tp, sn_obj v) {
    if (tp) sn_grey_(tp, v);
}

// The members of a big dict: its live slots are gathered a block at a time
// without branching on their state, their records fetched, then greyed in slot
// order. Same visits and the same final cursor as len steps of _sn_dict_next.
static void sn_follow_big_(sn_vm* tp, sn_dict_rec* d) {
    const sn_slot* slots = d->slots;
    int32_t mask = d->mask, i = d->cursor;
    int32_t idx[SN_BLOCK];
    for (int32_t n = d->len; n > 0;) {
        int32_t k = 0;
        for (int32_t j = 0; j < SN_BLOCK; j++) {
            i = (i + 1) & mask;
            idx[k] = i;
            k += slots[i].state == 1;
        }
        if (k > n) k = n;  // slots scanned beyond the last step are not visited
        // Word 1 of a value without a record is no address; a prefetch of it
        // does nothing.
        for (int32_t j = 0; j < k; j++) {
            SN_PREFETCH(slots[idx[j]].key.list.val);
            SN_PREFETCH(slots[idx[j]].val.list.val);
        }
        for (int32_t j = 0; j < k; j++) {
            const sn_slot* s = &slots[idx[j]];
            sn_grey_bl_(tp, &s->key);
            sn_grey_bl_(tp, &s->val);
        }
        n -= k;
        if (k) d->cursor = idx[k - 1];
    }
}

// Follows v's members; returns the work units spent (one, plus one per member).
static uint64_t sn_follow_(sn_vm* tp, const sn_obj& v) {
    switch (v.type) {
        case SN_LIST: {
            sn_list_rec* l = v.list.val;
            int32_t n = l->len;
            // Registers above the current frame's window are dead (a new frame
            // clears its window as it starts), so the register file is traced
            // only up to there.
            const sn_obj* items = l->items;
            if (l->items == tp->regs && tp->regs) {
                n = sn_regs_top_(tp);
                // with the objects the frames of running constructors give
                for (int32_t i = 1; i <= tp->cur; i++) sn_grey_in_(tp, &tp->frames[i].made);
            }
            for (int32_t i = 0; i < n; i++) sn_grey_in_(tp, &items[i]);
            return 1 + (uint64_t)n;
        }
        case SN_DICT: {
            // len steps of _sn_dict_next, inline: live slots in slot order from
            // the one after the cursor; the cursor ends where those steps leave it.
            sn_dict_rec* d = v.dict.val;
            if (d->len >= SN_BIG_DICT) {
                sn_follow_big_(tp, d);
            } else if (d->len > 0) {
                const sn_slot* slots = d->slots;
                int32_t mask = d->mask, i = d->cursor;
                for (int32_t n = d->len; n > 0;) {
                    i = (i + 1) & mask;
                    const sn_slot* s = &slots[i];
                    if (s->state != 1) continue;
                    sn_grey_in_(tp, &s->key);
                    sn_grey_in_(tp, &s->val);
                    n--;
                }
                d->cursor = i;
            }
            sn_grey_in_(tp, &d->meta);
            return 2 + 2 * (uint64_t)d->len;
        }
        case SN_FNC: {
            sn_fnc_rec* f = v.fnc.info;
            sn_grey_in_(tp, &f->self);
            sn_grey_in_(tp, &f->globals);
            sn_grey_in_(tp, &f->code);
            return 4;
        }
        default: return 1;
    }
}

void sn_follow(sn_vm* tp, sn_obj v) { sn_follow_(tp, v); }

// Traces the top grey value; its work units.
static inline uint64_t sn_trace_one_(sn_vm* tp) {
    sn_list_rec* grey = tp->grey;
    sn_obj v = grey->items[--grey->len];
    uint64_t w = sn_follow_(tp, v);
    sn_queue_(tp, tp->black, &v);
    tp->gc_units += w;
    return w;
}

void _sn_gcinc(sn_vm* tp) {
    if (tp->grey->len) sn_trace_one_(tp);
}

// Bytes a tracked value holds: its record and its items or slots.
static inline uint64_t sn_size_(const sn_obj* v) {
    switch (v->type) {
        case SN_STRING: return offsetof(sn_string_rec, chars) + (uint64_t)v->string.info->len + 1;
        case SN_LIST: return sizeof(sn_list_rec) + sizeof(sn_obj) * (uint64_t)v->list.val->cap;
        case SN_DICT: return sizeof(sn_dict_rec) + sizeof(sn_slot) * (uint64_t)v->dict.val->cap;
        case SN_FNC: return sizeof(sn_fnc_rec);
        default: return sizeof(sn_data_rec);
    }
}

// Room for n values in each of the three lists; 0 when the allocator fails.
static int sn_gc_reserve_(sn_vm* tp, sn_list_rec* l, int32_t n) {
    if (l->cap >= n) return 1;
    int32_t cap = l->cap < 16 ? 16 : l->cap;
    while (cap < n) cap = cap > 0x3FFFFFFF ? n : cap * 2;
    sn_obj* items =
        (sn_obj*)sn_rec_try_realloc_(tp, l->items, sizeof(sn_obj) * (size_t)l->cap, sizeof(sn_obj) * (size_t)cap);
    if (!items) return 0;
    l->items = items;
    l->cap = cap;
    return 1;
}

static void sn_free_value_(sn_vm* tp, sn_obj v);

static void sn_trace_all_(sn_vm* tp) {
    while (tp->grey->len) _sn_gcinc(tp);
}

// The end of a pause: marking starts from the root (the recent values are kept
// at the sweep).
static void sn_mark_start_(sn_vm* tp) {
    tp->gc_marking = 1;
    tp->gc_units = 0;
    tp->gc_credit = 0;
    // Finish this cycle within half the margin of further allocation, at the
    // work the last one took.
    tp->gc_rate = tp->gc_units_last * 2048u / SN_GC_MARGIN + 1;
    sn_follow(tp, tp->root);
    sn_grey_(tp, tp->exception);  // read by the host after the loop that raised it
}

// After a sweep: a small heap marks again at once, a large one pauses.
static void sn_next_cycle_(sn_vm* tp) {
    tp->gc_debt = 0;
    tp->gc_units_last = tp->gc_units;
    tp->gc_units = 0;
    tp->gc_paced = !SN_STRESS && tp->gc_survived >= SN_GC_PACED_FROM;
    if (tp->gc_paced) {
        tp->gc_marking = 0;
        return;
    }
    tp->gc_marking = 1;
    sn_follow(tp, tp->root);
    sn_grey_(tp, tp->exception);
#if SN_STRESS
    // Mark everything reachable right away, so that a store without its barrier
    // loses its value at the very next allocation.
    sn_trace_all_(tp);
#endif
}

// Traces what is left of this cycle and sweeps.
static void sn_finish_cycle_(sn_vm* tp) {
    if (!tp->gc_marking) sn_mark_start_(tp);
    sn_trace_all_(tp);
    sn_collect(tp);
}

// A whole cycle on request; the next one starts marking at once, whatever the
// heap's size, as the plain cycle does.
void sn_full(sn_vm* tp) {
    if (tp->gc_busy) return;
    sn_finish_cycle_(tp);
    if (!tp->gc_marking) sn_mark_start_(tp);
}

// One tracked allocation of `bytes` under the paced rule.
[[maybe_unused]] static void sn_paced_step_(sn_vm* tp, uint64_t bytes) {  // unused in the stress build
    if (tp->gc_busy) return;
    if (tp->gc_debt >= tp->gc_survived + SN_GC_MARGIN) {
        tp->gc_steps = 0;
        sn_finish_cycle_(tp);  // the bound: finish the cycle now
        return;
    }
    if (!tp->gc_marking) {
        if (tp->gc_steps < SN_GC_CYCLE || tp->gc_debt < tp->gc_survived / 100u * SN_GC_PAUSE) return;
        sn_mark_start_(tp);
    }
    tp->gc_credit += (int64_t)(SN_GC_TRACE_STEPS + ((bytes * tp->gc_rate) >> 10));
    sn_list_rec* grey = tp->grey;
    while (tp->gc_credit > 0 && grey->len) tp->gc_credit -= (int64_t)sn_trace_one_(tp);
    if (!grey->len) {
        tp->gc_steps = 0;
        sn_collect(tp);
    }
}

// The collector's share of one tracked allocation of `bytes`.
static void sn_alloc_step_(sn_vm* tp, uint64_t bytes) {
    tp->gc_steps += 1;
#if SN_STRESS
    if (!tp->gc_busy) {
        tp->gc_steps = 0;
        sn_full(tp);
    }
#else
    if (tp->gc_paced) {
        sn_paced_step_(tp, bytes);
        return;
    }
    for (int i = 0; i < SN_GC_TRACE_STEPS && tp->grey->len; i++) sn_trace_one_(tp);
    if (tp->gc_steps >= SN_GC_CYCLE && !tp->grey->len && !tp->gc_busy) {
        tp->gc_steps = 0;
        sn_full(tp);
    }
#endif
}

void sn_gcinc(sn_vm* tp) { sn_alloc_step_(tp, 0); }

sn_obj sn_track(sn_vm* tp, sn_obj v) {
    if (!tp) return v;
    int32_t n = tp->gc_tracked + 1;
    if (!sn_gc_reserve_(tp, tp->white, n) || !sn_gc_reserve_(tp, tp->grey, n) || !sn_gc_reserve_(tp, tp->black, n)) {
        sn_free_value_(tp, v);  // never tracked: nothing else refers to it
        sn_out_of_memory_(tp);
    }
    tp->gc_tracked = n;
    uint64_t bytes = sn_size_(&v);
    tp->gc_debt += bytes;
    sn_alloc_step_(tp, bytes);
    // Born marked while a cycle marks; born white, in the white list, in a pause.
    if (tp->gc_marking) {
        sn_grey_(tp, v);
    } else {
        sn_queue_(tp, tp->white, &v);
    }
    tp->gc_pins[tp->gc_born % SN_GC_PINS] = v;
    tp->gc_born += 1;
    return v;
}

// Whether the ring's value number b was born in the innermost run loop before
// its last settle point (no C code holds it). Unsigned: the counts wrap.
static inline int sn_settled_(const sn_vm* tp, uint32_t b) {
    return b - tp->gc_loop_born < tp->gc_settled - tp->gc_loop_born;
}

// Before a sweep, marking done: the ring's values that C code may hold are kept
// with what they reach; the slots of settled ones that go are cleared.
static void sn_keep_recent_(sn_vm* tp) {
    for (uint32_t k = 1; k <= SN_GC_PINS; k++) {
        uint32_t b = tp->gc_born - k;
        if (!sn_settled_(tp, b)) sn_grey_in_(tp, &tp->gc_pins[b % SN_GC_PINS]);
    }
    sn_trace_all_(tp);
    for (uint32_t k = 1; k <= SN_GC_PINS; k++) {
        uint32_t b = tp->gc_born - k;
        sn_obj* v = &tp->gc_pins[b % SN_GC_PINS];
        int32_t* m = sn_rec_p_(v);
        if (m && *m == 0) *v = sn_None;
    }
}

void sn_collect(sn_vm* tp) {
    if (tp->gc_busy) return;
    // Sweeping needs a finished marking: a pause has marked nothing yet.
    if (!tp->gc_marking) {
        sn_mark_start_(tp);
        sn_trace_all_(tp);
    }
    sn_keep_recent_(tp);
    // Release callbacks may allocate; no sweep may start inside this one.
    tp->gc_busy = 1;
    sn_list_rec* white = tp->white;
    // Release callbacks may track values: white is re-read every time round.
    for (int32_t i = 0; i < white->len; i++) {
        const sn_obj* items = white->items;
        if (i + SN_AHEAD < white->len) SN_PREFETCH(sn_rec_p_(&items[i + SN_AHEAD]));
        if (*sn_rec_p_(&items[i]) == 0) sn_delete(tp, items[i]);
    }
    white->len = 0;
    tp->gc_busy = 0;
    sn_reset(tp);
    sn_next_cycle_(tp);
}

void sn_reset(sn_vm* tp) {
    sn_list_rec* black = tp->black;
    const sn_obj* items = black->items;
    uint64_t bytes = 0;
    for (int32_t i = 0, n = black->len; i < n; i++) {
        if (i + SN_AHEAD < n) SN_PREFETCH(sn_rec_p_(&items[i + SN_AHEAD]));
        *sn_rec_p_(&items[i]) = 0;
        bytes += sn_size_(&items[i]);
    }
    // The register file is a fixed part of every state, traced only up to the
    // current window: it does not count towards the heap's size.
    const uint64_t regs = sizeof(sn_list_rec) + sizeof(sn_obj) * (uint64_t)SN_REGS;
    tp->gc_survived = bytes > regs ? bytes - regs : 0;
    sn_list_rec* t = tp->white;
    tp->white = tp->black;
    tp->black = t;
}

void sn_delete(sn_vm* tp, sn_obj v) {
    if (v.type >= SN_STRING && v.type <= SN_DATA) tp->gc_tracked -= 1;
    sn_free_value_(tp, v);
}

static void sn_free_value_(sn_vm* tp, sn_obj v) {
    switch (v.type) {
        case SN_LIST: _sn_list_free(tp, v.list.val); break;
        case SN_DICT: _sn_dict_free(tp, v.dict.val); break;
        case SN_STRING: sn_rec_free_(tp, v.string.info, sn_string_rec_size_(v.string.info->len)); break;
        case SN_DATA:
            if (v.data.info->release) v.data.info->release(tp, v);
            sn_rec_free_(tp, v.data.info, sizeof(sn_data_rec));
            break;
        case SN_FNC: sn_rec_free_(tp, v.fnc.info, sizeof(sn_fnc_rec)); break;
        default: sn_raise(tp, "(sn_delete) TypeError: ?");
    }
}

}  // extern "C"
