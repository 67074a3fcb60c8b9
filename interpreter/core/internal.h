// Shared by the core's own files: host operations and the small inline helpers of
// the hot paths. Not for users of the core (they include snakelet.h only).
#pragma once

#include "framework/ops/libc.h"
#include "framework/ops/memory.h"
#include "snakelet.h"

#if defined(SN_GC_STRESS) && SN_GC_STRESS
#define SN_STRESS 1
#else
#define SN_STRESS 0
#endif

// Collector tuning. A heap that survives a sweep with fewer than SN_GC_PACED_FROM
// bytes (the register file not counted) keeps the plain cycle: marking restarts at once, SN_GC_TRACE_STEPS values
// traced per tracked allocation, a sweep once SN_GC_CYCLE allocations have passed
// and nothing is grey. A larger one pauses first (gc.cpp has the rule).
enum { SN_GC_TRACE_STEPS = 100, SN_GC_CYCLE = 64, SN_GC_PINS = 64 };
enum : uint32_t {
    SN_GC_PACED_FROM = 64u * 1024u,  // survived bytes from which a heap is paced
    SN_GC_PAUSE = 100u,               // percent of the survived bytes allocated before marking
    SN_GC_MARGIN = 1024u * 1024u,     // the heap stays within 2 x survived + this
};

// A settle point of the engine, between two instructions of a run loop: no C
// code holds a value born in the loop so far (gc.cpp, "Recent values").
static inline void sn_gc_settle_(sn_vm* tp) { tp->gc_settled = tp->gc_born; }

// Bytes a container takes on beyond what it had when it was tracked.
static inline void sn_gc_grow_(sn_vm* tp, uint64_t bytes) {
    if (tp) tp->gc_debt += bytes;
}

// A string value over constant text, built in place (sn_string_n inline).
static inline sn_obj sn_lit_(const char* p, int32_t n) {
    sn_obj r = {};
    r.string.type = SN_STRING;
    r.string.val = p;
    r.string.len = n;
    return r;
}
// A string value over constant text whose length the compiler knows.
#define SN_LIT(text) sn_lit_((text), (int32_t)(sizeof(text) - 1))

static inline sn_obj sn_num_(double v) {
    sn_obj r = {};
    r.number.type = SN_NUMBER;
    r.number.val = v;
    return r;
}

// sn_trunc with the usual case inline: |x| < 2^31 converts as it is (the
// same integer test of the exponent; no floating comparison, which is a call
// on the camera).
static inline int32_t sn_trunc_(double x) {
    uint64_t bits;
    __builtin_memcpy(&bits, &x, sizeof bits);
    if (((bits >> 52) & 0x7FF) < 1023 + 31) return (int32_t)x;
    return sn_trunc(x);
}

static inline int sn_is_num2(sn_obj a, sn_obj b) { return a.type == SN_NUMBER && b.type == SN_NUMBER; }

// The record behind a value, or null (None, numbers, strings without a record).
// Every kind with a record keeps its pointer in word 1.
static_assert(offsetof(sn_obj, string.info) == offsetof(sn_obj, list.val) &&
                  offsetof(sn_obj, dict.val) == offsetof(sn_obj, list.val) &&
                  offsetof(sn_obj, fnc.info) == offsetof(sn_obj, list.val) &&
                  offsetof(sn_obj, data.info) == offsetof(sn_obj, list.val),
              "record pointer in word 1 for every kind");
static inline int32_t* sn_rec_p_(const sn_obj* v) {
    return (uint32_t)(v->type - SN_STRING) <= (uint32_t)(SN_DATA - SN_STRING) ? (int32_t*)v->list.val : 0;
}
static inline int32_t* sn_rec_(sn_obj v) { return sn_rec_p_(&v); }

// The barrier: cheap test before the out-of-line greying.
extern "C" void sn_grey_slow_(sn_vm* tp, sn_obj v);
// In a pause nothing is marked and nothing needs greying: the marking that
// follows starts again from the root. (The flag is tested first: it is at hand,
// the record's mark may be far.)
static inline void sn_grey_p_(sn_vm* tp, const sn_obj* v) {
    int32_t* m = sn_rec_p_(v);
    if (m && tp->gc_marking && *m == 0) sn_grey_slow_(tp, *v);
}
static inline void sn_grey_(sn_vm* tp, sn_obj v) { sn_grey_p_(tp, &v); }
// The same for the engine, whose state is never null: a pause (the usual case
// of a large heap) costs one test.
static inline void sn_grey_run_(sn_vm* tp, const sn_obj* v) {
    if (!tp->gc_marking) return;
    int32_t* m = sn_rec_p_(v);
    if (m && *m == 0) sn_grey_slow_(tp, *v);
}

// sn_lua_hash, inline: constant names get their hash at compile time.
static constexpr inline int32_t sn_text_hash_(const char* s, int32_t n) {
    uint32_t h = (uint32_t)n;
    int32_t step = (n >> 5) + 1;
    for (int32_t i = n; i >= step; i -= step) {
        uint32_t sar = (uint32_t)((int32_t)h >> 2);
        h = h ^ ((h << 5) + sar + (uint32_t)(unsigned char)s[i - 1]);
    }
    return (int32_t)h;
}

// The hash of a string value. A value that is its record's whole text keeps
// it in the record (strings never change); constants, views and a hash of 0
// are computed each time.
static inline int32_t sn_string_hash_p_(const sn_obj* v) {
    sn_string_rec* r = v->string.info;
    if (r && v->string.val == r->chars && v->string.len == r->len) {
        if (r->hash) return r->hash;
        return r->hash = sn_text_hash_(v->string.val, v->string.len);
    }
    return sn_text_hash_(v->string.val, v->string.len);
}

// sn_hash with strings (the usual keys: names) hashed inline, without the call.
static inline int32_t sn_hash_p_(sn_vm* tp, const sn_obj* v) {
    if (v->type == SN_STRING) return sn_string_hash_p_(v);
    return sn_hash(tp, *v);
}

// n <= 16 bytes at p and q equal. Where unaligned loads are cheap, by two
// (overlapping) words from each end; elsewhere byte by byte.
static inline int sn_short_eq_(const char* p, const char* q, int32_t n) {
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__)
    if (n >= 8) {
        uint64_t a0, b0, a1, b1;
        __builtin_memcpy(&a0, p, 8);
        __builtin_memcpy(&b0, q, 8);
        __builtin_memcpy(&a1, p + n - 8, 8);
        __builtin_memcpy(&b1, q + n - 8, 8);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    if (n >= 4) {
        uint32_t a0, b0, a1, b1;
        __builtin_memcpy(&a0, p, 4);
        __builtin_memcpy(&b0, q, 4);
        __builtin_memcpy(&a1, p + n - 4, 4);
        __builtin_memcpy(&b1, q + n - 4, 4);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
#endif
    for (int32_t i = 0; i < n; i++)
        if (p[i] != q[i]) return 0;
    return 1;
}

// Equality of keys; strings and numbers without the general comparison.
static inline int sn_key_eq_(sn_vm* tp, const sn_obj* a, const sn_obj* b) {
    if (a->type != b->type) return 0;
    if (a->type == SN_STRING) {
        int32_t n = a->string.len;
        if (n != b->string.len) return 0;
        const char *p = a->string.val, *q = b->string.val;
        if (p == q) return 1;
        // Names are short: compared here rather than through a call.
        if (n <= 16) return sn_short_eq_(p, q, n);
        return memcmp(p, q, (size_t)n) == 0;
    }
    if (a->type == SN_NUMBER) return a->number.val == b->number.val;
    return sn_cmp(tp, *a, *b) == 0;
}

// Whether looking up "__get__" or "__set__" along self's meta chain can give
// anything but a miss: it can find one once such a key was stored in any dict
// of the state, and it raises on a chain of 8 or more dicts.
static inline int sn_may_hook_(sn_vm* tp, const sn_obj* self) {
    if (tp->hooks_seen) return 1;
    const sn_obj* o = self;
    for (int depth = 8;;) {
        if (--depth == 0) return 1;
        if (o->dict.dtype == SN_DICT_RAW || o->dict.val->meta.type != SN_DICT) return 0;
        o = &o->dict.val->meta;
    }
}

// _sn_dict_hash_find and _sn_lookup with the values passed by address.
extern "C" int32_t sn_dict_find_p_(sn_vm* tp, sn_dict_rec* d, int32_t hash, const sn_obj* k);
extern "C" int sn_lookup_p_(sn_vm* tp, const sn_obj* self, const sn_obj* k, sn_obj* out);
// _sn_lookup for a method call: 0 on a miss, 1 with the value, 2 with the
// function where the lookup would bind it to self (self goes first in the call).
extern "C" int sn_lookup_method_p_(sn_vm* tp, const sn_obj* self, const sn_obj* k, sn_obj* out);
// What sn_object_new finds as "__init__" for a new object of the class cls, as
// sn_lookup_method_p_ gives it.
extern "C" int sn_init_of_(sn_vm* tp, const sn_obj* cls, sn_obj* out);
// The list and string methods as plain natives taking self first, made once
// per state (sn_vm.method_natives), and the index of key k's method among them
// for a value of the kind `type` (-1: none).
extern "C" sn_obj sn_method_natives_(sn_vm* tp);
extern "C" int32_t sn_method_index_(int32_t type, const sn_obj* k);
// _sn_lookup of the constant name text (n bytes) whose sn_hash is given.
extern "C" int sn_lookup_text_(sn_vm* tp, const sn_obj* self, const char* text, int32_t n, int32_t hash, sn_obj* out);
#define SN_LOOKUP_LIT(tp, self, text, out)                                                           \
    sn_lookup_text_((tp), &(self), (text), (int32_t)(sizeof(text) - 1),                             \
                    sn_text_hash_lit_<sn_text_hash_(text, sizeof(text) - 1)>(), (out))
extern "C++" template <int32_t H>
constexpr int32_t sn_text_hash_lit_() {
    return H;
}

// Number ordering as sn_cmp gives it: NaN on either side is "less".
static inline int sn_num_cmp_(double a, double b) {
    if (a < b) return -1;
    if (a > b) return 1;
    return a == b ? 0 : -1;
}

// Integer operations on truncated operands, defined for every input.
static inline int32_t sn_imod_(int32_t a, int32_t b) {
    if (b == 0) return a;        // remainder by zero: the dividend
    if (b == -1) return 0;       // also covers INT32_MIN % -1
    return a % b;
}
static inline int32_t sn_ilsh_(int32_t a, int32_t b) {
    unsigned n = (unsigned)b & 0xFFu;
    return n < 32 ? (int32_t)((uint32_t)a << n) : 0;
}
static inline int32_t sn_irsh_(int32_t a, int32_t b) {
    unsigned n = (unsigned)b & 0xFFu;
    return n < 32 ? (a >> n) : (a < 0 ? -1 : 0);
}

extern "C" [[noreturn]] void sn_out_of_memory_(sn_vm* tp);

// Blocks of up to SN_POOL_GRAINS * SN_POOL_GRAIN bytes, and list items and dict
// slots of the common sizes, come from the state's chunks (pool.cpp); others
// straight from the host. A block is freed with the size it was allocated
// with (or any size of the same class). Class 0: not pooled.
static constexpr size_t sn_pool_exact_[SN_POOL_CLASSES - SN_POOL_GRAINS] = {
    4 * sizeof(sn_obj), 8 * sizeof(sn_obj), 8 * sizeof(sn_slot), 16 * sizeof(sn_slot)};
static inline int32_t sn_pool_class_(size_t n) {
    if (n <= (size_t)SN_POOL_GRAINS * SN_POOL_GRAIN) return (int32_t)((n + SN_POOL_GRAIN - 1) / SN_POOL_GRAIN);
    for (int32_t i = 0; i < SN_POOL_CLASSES - SN_POOL_GRAINS; i++)
        if (n == sn_pool_exact_[i]) return SN_POOL_GRAINS + 1 + i;
    return 0;
}
static inline size_t sn_pool_size_(int32_t c) {
    return c <= SN_POOL_GRAINS ? (size_t)c * SN_POOL_GRAIN : sn_pool_exact_[c - SN_POOL_GRAINS - 1];
}
extern "C" void* sn_rec_alloc_(sn_vm* tp, size_t n);  // zero-filled; raises the memory error
extern "C" void* sn_rec_try_alloc_(sn_vm* tp, size_t n);  // zero-filled; null when the host has none
extern "C" void sn_rec_free_(sn_vm* tp, void* p, size_t n);
// A block of `from` bytes (or null) made `to` bytes, contents kept; raises the
// memory error and leaves p as it was when the host has none.
extern "C" void* sn_rec_realloc_(sn_vm* tp, void* p, size_t from, size_t to);
extern "C" void* sn_rec_try_realloc_(sn_vm* tp, void* p, size_t from, size_t to);  // null: p as it was
extern "C" void sn_pool_drain_(sn_vm* tp);

// Bytes of the record of a string of n characters (with its zero byte).
static inline size_t sn_string_rec_size_(int32_t n) {
    size_t size = offsetof(sn_string_rec, chars) + (size_t)n + 1;
    return size < sizeof(sn_string_rec) ? sizeof(sn_string_rec) : size;
}

// A stamp no dict of the state has now: a dict that gains a key takes one, so a
// cached miss stays valid only while its dict's stamp is unchanged. Without a
// state: a stamp no cache keeps.
enum : uint32_t { SN_STAMP_UNCACHED = 0xFFFFFFFFu };
extern "C" uint32_t sn_stamps_restart_(sn_vm* tp);
static inline uint32_t sn_dict_stamp_(sn_vm* tp) {
    if (!tp) return SN_STAMP_UNCACHED;
    uint32_t s = ++tp->dict_stamp;
    if (__builtin_expect(s >= SN_STAMP_UNCACHED, 0)) s = sn_stamps_restart_(tp);
    return s;
}

// Index of the first register above the current frame's window.
static inline int32_t sn_regs_top_(sn_vm* tp) {
    if (tp->cur <= 0) return 0;
    sn_frame_rec* f = &tp->frames[tp->cur];
    return (int32_t)(f->regs + f->reg_count - tp->regs);
}

// Appends the items of list v to list self (the list method "extend").
extern "C" void sn_list_extend_(sn_vm* tp, sn_obj self, sn_obj v);

