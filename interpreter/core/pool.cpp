// Small records (lists, dicts, functions, data, short strings) by 16-byte size
// class, over the host allocator. Each class cuts its records from chunks
// taken from the host (SN_POOL_CHUNK bytes each); a freed record goes on its
// class's free list and the next record of that class takes it back. The
// chunks are given back only by sn_pool_drain_ (sn_deinit), all at once.
#include "internal.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Chunk space not handed out, and records on a free list, are out of bounds to
// the program; a gap after every record keeps an overrun from reaching the
// next one unreported.
#define SN_POOL_HIDE(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define SN_POOL_SHOW(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
enum { SN_POOL_GAP = 16 };
#else
#define SN_POOL_HIDE(p, n) ((void)0)
#define SN_POOL_SHOW(p, n) ((void)0)
enum { SN_POOL_GAP = 0 };
#endif

extern "C" {

typedef struct sn_pool_block {
    struct sn_pool_block* next;
} sn_pool_block;

// A chunk starts with the link to the state's previous chunk; its records
// follow, 16-byte aligned.
enum { SN_POOL_HEAD = 16 };
static_assert(sizeof(void*) <= SN_POOL_HEAD, "the chunk link fits its header");

// A new chunk for class c; 0 when the host has none.
static int sn_pool_grow_(sn_vm* tp, int32_t c) {
    char* p = (char*)tcc_malloc(SN_POOL_CHUNK);
    if (!p) return 0;
    *(void**)p = tp->pool_chunks;
    tp->pool_chunks = p;
    tp->pool_chunk_count += 1;
    SN_POOL_HIDE(p + SN_POOL_HEAD, (size_t)SN_POOL_CHUNK - SN_POOL_HEAD);
    tp->pool_next[c - 1] = p + SN_POOL_HEAD;
    tp->pool_end[c - 1] = p + SN_POOL_CHUNK;
    return 1;
}

void* sn_rec_try_alloc_(sn_vm* tp, size_t n) {
    int32_t c = sn_pool_class_(n);
    if (c == 0 || !tp) {
        // not pooled (no state: no pool), the host's own block
        size_t size = c ? sn_pool_size_(c) : (n ? n : 1);
        void* p = tcc_malloc(size);
        if (p) memset(p, 0, size);
        return p;
    }
    size_t size = sn_pool_size_(c);
    void* r = tp->pool_free[c - 1];
    if (r) {
        SN_POOL_SHOW(r, size);
        sn_pool_block* next = ((sn_pool_block*)r)->next;
        tp->pool_free[c - 1] = next;
        // Freed records are scattered over the chunks: the next one of the
        // list is fetched now, so taking it is no wait for memory.
        __builtin_prefetch(next);
    } else {
        size_t stride = size + SN_POOL_GAP;
        if ((size_t)(tp->pool_end[c - 1] - tp->pool_next[c - 1]) < stride && !sn_pool_grow_(tp, c)) return nullptr;
        r = tp->pool_next[c - 1];
        tp->pool_next[c - 1] += stride;
        SN_POOL_SHOW(r, size);
    }
    tp->pool_used += 1;
    memset(r, 0, size);
    return r;
}

void* sn_rec_alloc_(sn_vm* tp, size_t n) {
    void* r = sn_rec_try_alloc_(tp, n);
    if (!r) sn_out_of_memory_(tp);
    return r;
}

void* sn_rec_try_realloc_(sn_vm* tp, void* p, size_t from, size_t to) {
    if (!p) return sn_rec_try_alloc_(tp, to);
    int32_t a = sn_pool_class_(from), b = sn_pool_class_(to);
    if (a == 0 && b == 0) return tcc_realloc(p, to ? to : 1);
    if (a == b) return p;  // the block already has room
    void* q = sn_rec_try_alloc_(tp, to);  // p untouched if this fails
    if (!q) return nullptr;
    memcpy(q, p, from < to ? from : to);
    sn_rec_free_(tp, p, from);
    return q;
}

void* sn_rec_realloc_(sn_vm* tp, void* p, size_t from, size_t to) {
    void* q = sn_rec_try_realloc_(tp, p, from, to);
    if (!q) sn_out_of_memory_(tp);
    return q;
}

void sn_rec_free_(sn_vm* tp, void* p, size_t n) {
    if (!p) return;
    int32_t c = sn_pool_class_(n);
    if (c == 0 || !tp) {
        tcc_free(p);
        return;
    }
    tp->pool_used -= 1;
    // In the teardown the chunks go back whole: nothing is listed.
    if (tp->pool_closed) return;
    sn_pool_block* b = (sn_pool_block*)p;
    b->next = (sn_pool_block*)tp->pool_free[c - 1];
    tp->pool_free[c - 1] = b;
    SN_POOL_HIDE(b, sn_pool_size_(c));
}

void sn_pool_drain_(sn_vm* tp) {
    for (void* p = tp->pool_chunks; p;) {
        void* next = *(void**)p;
        SN_POOL_SHOW(p, SN_POOL_CHUNK);
        tcc_free(p);
        p = next;
    }
    tp->pool_chunks = nullptr;
    tp->pool_chunk_count = 0;
    for (int32_t c = 0; c < SN_POOL_CLASSES; c++) {
        tp->pool_free[c] = nullptr;
        tp->pool_next[c] = tp->pool_end[c] = nullptr;
    }
}

}  // extern "C"
