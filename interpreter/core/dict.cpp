// Open-addressing hash tables keyed by any value.
// Invariants: cap is 0 or a power of two >= 8, mask = cap - 1; len live slots,
// used = live + deleted slots; len <= cap / 2 after every insertion.
#include "internal.h"

extern "C" {

sn_dict_rec* _sn_dict_new(sn_vm* tp) { return (sn_dict_rec*)sn_rec_alloc_(tp, sizeof(sn_dict_rec)); }

// Both frees pass the size the block was allocated with, because the size picks its pool class.
// Keys and values are not released here; they stay with the collector.
void _sn_dict_free(sn_vm* tp, sn_dict_rec* d) {
    sn_rec_free_(tp, d->slots, sizeof(sn_slot) * (size_t)d->cap);
    sn_rec_free_(tp, d, sizeof(sn_dict_rec));
}

// Wraps like 32-bit signed arithmetic, computed unsigned.
int32_t sn_lua_hash(const void* p, int32_t n) { return sn_text_hash_((const char*)p, n); }

// Hashes the bytes of the address itself, not what it points to, so dicts, functions and data hash
// by identity.
static int32_t sn_ptr_hash_(const void* p) { return sn_lua_hash(&p, (int32_t)sizeof(p)); }

int32_t sn_hash(sn_vm* tp, sn_obj v) {
    switch (v.type) {
        case SN_NONE: return 0;
        case SN_NUMBER: return sn_lua_hash(&v.number.val, (int32_t)sizeof(double));
        case SN_STRING: return sn_string_hash_p_(&v);
        case SN_DICT: return sn_ptr_hash_(v.dict.val);
        case SN_FNC: return sn_ptr_hash_(v.fnc.info);
        case SN_DATA: return sn_ptr_hash_(v.data.val);
        case SN_LIST: {
            sn_list_rec* l = v.list.val;
            // Starting from the length and adding member hashes makes the sum independent of
            // order: [1, 2] and [2, 1] collide and are told apart by key comparison.
            uint32_t r = (uint32_t)l->len;
            for (int32_t i = 0; i < l->len; i++) {
                sn_obj x = l->items[i];
                // Nested lists count by address, so hashing goes one level deep and ends even for
                // a list that contains itself.
                r += (uint32_t)(x.type == SN_LIST ? sn_ptr_hash_(x.list.val) : sn_hash(tp, x));
            }
            return (int32_t)r;
        }
        default: sn_raise(tp, "(sn_hash) TypeError: value unhashable");
    }
}

int32_t sn_dict_find_p_(sn_vm* tp, sn_dict_rec* d, int32_t hash, const sn_obj* k) {
    uint32_t mask = (uint32_t)d->mask;
    // The unsigned conversion keeps negative hashes in range: hash -1 with mask 7 starts at slot
    // 7, and the next probe wraps to slot 0.
    uint32_t start = (uint32_t)hash & mask;
    for (int32_t i = 0; i < d->cap; i++) {
        uint32_t n = (start + (uint32_t)i) & mask;
        const sn_slot* s = &d->slots[n];
        // An empty slot ends the probe run. A deleted one (state -1) must be stepped over, since
        // the key may have been placed beyond it.
        if (s->state == 0) return -1;
        if (s->state < 0 || s->hash != hash) continue;
        if (sn_key_eq_(tp, &s->key, k)) return (int32_t)n;
    }
    return -1;
}

int32_t _sn_dict_hash_find(sn_vm* tp, sn_dict_rec* d, int32_t hash, sn_obj k) {
    return sn_dict_find_p_(tp, d, hash, &k);
}

int32_t _sn_dict_find(sn_vm* tp, sn_dict_rec* d, sn_obj k) {
    // Answers before hashing, so a table without slots gives a miss even for a key that sn_hash
    // would reject.
    if (!d->cap) return -1;
    return sn_dict_find_p_(tp, d, sn_hash_p_(tp, &k), &k);
}

// "__get__" or "__set__": the names whose absence lets item access skip their lookup.
static int sn_is_hook_name_(const char* p) {
    // Reads p[0] to p[6], so the caller must have checked that the length is 7.
    return p[0] == '_' && p[1] == '_' && p[3] == 'e' && p[4] == 't' && p[5] == '_' && p[6] == '_' &&
           (p[2] == 'g' || p[2] == 's');
}

// The key must be absent: nothing is compared here, and a duplicate would occupy a second slot.
// There must also be a free slot, or it raises.
void _sn_dict_hash_set(sn_vm* tp, sn_dict_rec* d, int32_t hash, sn_obj k, sn_obj v) {
    uint32_t mask = (uint32_t)d->mask;
    uint32_t start = (uint32_t)hash & mask;
    for (int32_t i = 0; i < d->cap; i++) {
        sn_slot* s = &d->slots[(start + (uint32_t)i) & mask];
        if (s->state == 1) continue;
        // A reused deleted slot is already counted in used; only a fresh one adds to it.
        if (s->state == 0) d->used += 1;
        s->state = 1;
        s->hash = hash;
        d->stamp = sn_dict_stamp_(tp);
        if (k.type == SN_STRING && k.string.len == 7 && tp && sn_is_hook_name_(k.string.val)) tp->hooks_seen = 1;
        s->key = k;
        s->val = v;
        d->len += 1;
        return;
    }
    sn_raise(tp, "(_sn_dict_hash_set) RuntimeError: ?");
}

// Moves the live entries to a table of n slots, which must be a power of two for the mask to work;
// anything below 8 becomes 8.
void _sn_dict_sn_realloc(sn_vm* tp, sn_dict_rec* d, int32_t n) {
    if (n < 8) n = 8;
    if ((size_t)n > (size_t)-1 / sizeof(sn_slot) || n > 0x40000000) sn_out_of_memory_(tp);
    sn_slot* old = d->slots;
    int32_t old_cap = d->cap;
    d->slots = (sn_slot*)sn_rec_alloc_(tp, sizeof(sn_slot) * (size_t)n);  // dict untouched if this fails
    sn_gc_grow_(tp, sizeof(sn_slot) * (uint64_t)n);
    // The new size, mask and zeroed counts must be in place before the loop, as _sn_dict_hash_set
    // probes with them and counts each entry again. Stored hashes are reused, and deleted slots
    // are left behind.
    d->cap = n;
    d->mask = n - 1;
    d->len = 0;
    d->used = 0;
    for (int32_t i = 0; i < old_cap; i++)
        if (old[i].state == 1) _sn_dict_hash_set(tp, d, old[i].hash, old[i].key, old[i].val);
    sn_rec_free_(tp, old, sizeof(sn_slot) * (size_t)old_cap);
}

// Stores without greying; a caller that uses this instead of _sn_dict_set has to see to the
// barrier itself.
void _sn_dict_setx(sn_vm* tp, sn_dict_rec* d, sn_obj k, sn_obj v) {
    int32_t h = sn_hash_p_(tp, &k);
    int32_t n = d->cap ? sn_dict_find_p_(tp, d, h, &k) : -1;
    if (n != -1) {
        d->slots[n].val = v;
        return;
    }
    // With cap 8, a fifth key finds len 4 and doubles the table to 16; cap 0 asks for 0 and gets
    // 8. Otherwise, once used reaches 6 of 8, a rebuild at the same size drops the deleted slots,
    // so an empty slot remains to stop probes.
    if (d->len >= d->cap / 2) {
        if (d->cap >= 0x40000000) sn_out_of_memory_(tp);
        _sn_dict_sn_realloc(tp, d, d->cap * 2);
    }
    else if (d->used >= (d->cap * 3) / 4)
        _sn_dict_sn_realloc(tp, d, d->cap);
    _sn_dict_hash_set(tp, d, h, k, v);
}

void _sn_dict_set(sn_vm* tp, sn_dict_rec* d, sn_obj k, sn_obj v) {
    _sn_dict_setx(tp, d, k, v);
    sn_grey_(tp, k);
    sn_grey_(tp, v);
}

// The stamps ran out: the caches forget everything, every tracked dict that has
// had a key takes stamp 1, and new stamps count from 2.
uint32_t sn_stamps_restart_(sn_vm* tp) {
    // With the cache cleared, no entry names an old stamp, so many dicts can share stamp 1
    // harmlessly.
    memset((void*)tp->lookups, 0, sizeof(tp->lookups));
    sn_list_rec* lists[3] = {tp->white, tp->grey, tp->black};
    for (sn_list_rec* l : lists)
        for (int32_t i = 0; i < l->len; i++)
            if (l->items[i].type == SN_DICT && l->items[i].dict.val->stamp) l->items[i].dict.val->stamp = 1;
    tp->dict_stamp = 2;
    return 2;
}

[[noreturn]] static void sn_key_error_(sn_vm* tp, sn_obj prefix, sn_obj k) {
    _sn_raise(tp, sn_add(tp, prefix, sn_str(tp, k)));
}

sn_obj _sn_dict_get(sn_vm* tp, sn_dict_rec* d, sn_obj k) {
    int32_t n = _sn_dict_find(tp, d, k);
    if (n < 0) sn_key_error_(tp, SN_LIT("(_sn_dict_get) KeyError: "), k);
    return d->slots[n].val;
}

void _sn_dict_del(sn_vm* tp, sn_dict_rec* d, sn_obj k) {
    int32_t n = _sn_dict_find(tp, d, k);
    if (n < 0) sn_key_error_(tp, SN_LIT("(_sn_dict_del) KeyError: "), k);
    // The slot stays in used and keeps probe runs through it intact. The stamp stays too, since
    // losing a key cannot make a cached miss wrong.
    d->slots[n].state = -1;
    d->len -= 1;
}

int32_t _sn_dict_next(sn_vm* tp, sn_dict_rec* d) {
    // Without a live slot the loop below would never end.
    if (!d->len) sn_raise(tp, "(_sn_dict_next) RuntimeError");
    do {
        // Wraps at the end of the table, so len calls in a row visit each live slot once, wherever
        // the cursor began.
        d->cursor = (d->cursor + 1) & d->mask;
    } while (d->slots[d->cursor].state != 1);
    return d->cursor;
}

sn_obj _sn_dict_copy(sn_vm* tp, sn_obj v) {
    sn_dict_rec* o = v.dict.val;
    sn_dict_rec* d = _sn_dict_new(tp);
    *d = *o;
    // The struct copy also took the original's mark and slots pointer. The copy must start
    // unmarked to be queued by the collector, and needs slots of its own.
    d->mark = 0;
    d->slots = 0;
    // A stamp of its own: the original may lose keys (deleting keeps the stamp)
    // while the copy keeps them, and a cached miss names a stamp.
    if (o->stamp) d->stamp = sn_dict_stamp_(tp);
    if (o->cap) {
        // The record is not tracked yet, so a failure must free it here before raising.
        d->slots = (sn_slot*)sn_rec_try_alloc_(tp, sizeof(sn_slot) * (size_t)o->cap);
        if (!d->slots) {
            sn_rec_free_(tp, d, sizeof(sn_dict_rec));
            sn_out_of_memory_(tp);
        }
        // Copying slots verbatim keeps positions, deleted slots and cursor valid; the keys and
        // values themselves are shared, not cloned.
        memcpy(d->slots, o->slots, sizeof(sn_slot) * (size_t)o->cap);
    }
    sn_obj r = {};
    r.dict.type = SN_DICT;
    r.dict.val = d;
    r.dict.dtype = SN_DICT_PLAIN;
    return sn_track(tp, r);
}

// Takes n pairs laid flat as key, value, key, value, so 2 * n entries are read.
sn_obj sn_dict_n(sn_vm* tp, int32_t n, const sn_obj* values) {
    sn_obj r = sn_dict(tp);
    for (int32_t i = 0; i < n; i++) sn_set(tp, r, values[2 * i], values[2 * i + 1]);
    return r;
}

}  // extern "C"
