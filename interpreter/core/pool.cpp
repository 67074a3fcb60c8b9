// Free lists of small records (lists, dicts, functions, data, short strings),
// one per 16-byte size class, over the host allocator. A freed record goes on
// its class's list and the next record of that class takes it back, so the
// collector's sweeps and the allocations after them do not go through the host
// allocator each time. Every block is one host allocation of its class's full
// size; sn_pool_drain_ gives them all back (sn_deinit).
#include "internal.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// A record on a free list is out of bounds to the program: a stale reference
// to it is reported as it would be for a freed block.
#define SN_POOL_HIDE(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define SN_POOL_SHOW(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define SN_POOL_HIDE(p, n) ((void)0)
#define SN_POOL_SHOW(p, n) ((void)0)
#endif

extern "C" {

typedef struct sn_pool_block {
    struct sn_pool_block* next;
} sn_pool_block;

static inline size_t sn_pool_size_(int32_t c) { return (size_t)c * SN_POOL_GRAIN; }

void* sn_rec_alloc_(sn_vm* tp, size_t n) {
    int32_t c = sn_pool_class_(n);
    if (c == 0) return sn_alloc(tp, n);
    size_t size = sn_pool_size_(c);
    sn_pool_block* b = tp ? (sn_pool_block*)tp->pool_free[c - 1] : nullptr;
    if (!b) return sn_alloc(tp, size);
    SN_POOL_SHOW(b, size);
    tp->pool_free[c - 1] = b->next;
    tp->pool_held -= 1;
    memset((void*)b, 0, size);
    return b;
}

void sn_rec_free_(sn_vm* tp, void* p, size_t n) {
    if (!p) return;
    int32_t c = sn_pool_class_(n);
    if (c == 0 || !tp || tp->pool_closed) {
        tcc_free(p);
        return;
    }
    sn_pool_block* b = (sn_pool_block*)p;
    b->next = (sn_pool_block*)tp->pool_free[c - 1];
    tp->pool_free[c - 1] = b;
    tp->pool_held += 1;
    SN_POOL_HIDE(b, sn_pool_size_(c));
}

void sn_pool_drain_(sn_vm* tp) {
    for (int32_t c = 1; c <= SN_POOL_CLASSES; c++) {
        sn_pool_block* b = (sn_pool_block*)tp->pool_free[c - 1];
        while (b) {
            SN_POOL_SHOW(b, sn_pool_size_(c));
            sn_pool_block* next = b->next;
            tcc_free(b);
            b = next;
        }
        tp->pool_free[c - 1] = nullptr;
    }
    tp->pool_held = 0;
}

}  // extern "C"
