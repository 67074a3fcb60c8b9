// The host side of TinyCC inside tcc.mo. The compiler object's C library names
// for memory and files are renamed to these (tcc/renames.txt), so its memory comes
// from the host's alloc_dma_memory and every file it reads goes through the card.
#include "framework/host.h"
#include "framework/ops/files.h"
#include "tcc/tcc_headers.h"

namespace {

// alloc_dma_memory has no realloc: each block keeps its size in front of it.
struct tcc_block_head {
    size_t size;
    size_t pad;  // keeps the payload 16-byte aligned
};

tcc_block_head* tcc_head_of(void* p) { return (tcc_block_head*)p - 1; }

// Open files are read whole on open: TinyCC reads headers and sources front to back
// and seeks only within a file, so a few memory-backed descriptors are enough.
constexpr int TCC_MAX_FILES = 16;
constexpr int TCC_FD_BASE = 100;  // never 0..2, which TinyCC may treat as stdio
struct tcc_file {
    const char* data;  // null when the slot is free
    int size;
    int pos;
    bool owned;  // from read_entire_file (else a built-in header)
};
tcc_file tcc_files[TCC_MAX_FILES];

tcc_file* tcc_file_of(int fd) {
    int i = fd - TCC_FD_BASE;
    if (i < 0 || i >= TCC_MAX_FILES || !tcc_files[i].data) return nullptr;
    return &tcc_files[i];
}

}  // namespace

extern "C" {

void* kx_tcc_malloc(size_t size) {
    if (size > (size_t)0x7fffffff) return nullptr;
    void* raw = alloc_dma_memory(size + sizeof(tcc_block_head));
    if (!raw) return nullptr;
    tcc_block_head* h = (tcc_block_head*)raw;
    h->size = size;
    return h + 1;
}

void* kx_tcc_calloc(size_t n, size_t size) {
    if (size && n > (size_t)0x7fffffff / size) return nullptr;
    void* p = kx_tcc_malloc(n * size);
    if (p) memset(p, 0, n * size);
    return p;
}

void kx_tcc_free(void* p) {
    if (p) free_dma_memory(tcc_head_of(p));
}

void* kx_tcc_realloc(void* p, size_t size) {
    if (!p) return kx_tcc_malloc(size);
    if (size == 0) {
        kx_tcc_free(p);
        return nullptr;
    }
    size_t old = tcc_head_of(p)->size;
    if (size <= old) {
        // shrinking in place keeps the larger block; the size is the block's
        return p;
    }
    void* n = kx_tcc_malloc(size);
    if (!n) return nullptr;
    memcpy(n, p, old);
    kx_tcc_free(p);
    return n;
}

// Read-only opens only: TinyCC in memory never writes files.
int kx_tcc_open(const char* path, int flags, ...) {
    if ((flags & 3) != 0) return -1;
    int slot = -1;
    for (int i = 0; i < TCC_MAX_FILES; i++)
        if (!tcc_files[i].data) {
            slot = i;
            break;
        }
    if (slot < 0) return -1;
    tcc_file* f = &tcc_files[slot];
    const char* dir = TCC_HEADER_DIR "/";
    if (strncmp(path, dir, strlen(dir)) == 0) {
        for (const tcc_header* h = tcc_headers; h->name; h++)
            if (strcmp(path + strlen(dir), h->name) == 0) {
                *f = {h->text, h->size, 0, false};
                return TCC_FD_BASE + slot;
            }
        return -1;
    }
    int size = 0;
    char* data = read_entire_file(path, &size);
    if (!data) return -1;
    *f = {data, size < 0 ? 0 : size, 0, true};
    // a leading UTF-8 byte-order mark is no part of the C text
    if (f->size >= 3 && memcmp(data, "\xEF\xBB\xBF", 3) == 0) f->pos = 3;
    return TCC_FD_BASE + slot;
}

long kx_tcc_read(int fd, void* buf, size_t count) {
    tcc_file* f = tcc_file_of(fd);
    if (!f) return -1;
    size_t left = (size_t)(f->size - f->pos);
    size_t n = count < left ? count : left;
    memcpy(buf, f->data + f->pos, n);
    f->pos += (int)n;
    return (long)n;
}

long kx_tcc_lseek(int fd, long offset, int whence) {
    tcc_file* f = tcc_file_of(fd);
    if (!f) return -1;
    long base = whence == 0 ? 0 : whence == 1 ? f->pos : f->size;
    long to = base + offset;
    if (to < 0 || to > f->size) return -1;
    f->pos = (int)to;
    return to;
}

int kx_tcc_close(int fd) {
    tcc_file* f = tcc_file_of(fd);
    if (!f) return -1;
    if (f->owned) free_dma_memory((void*)f->data);
    f->data = nullptr;
    return 0;
}

// The host's environment does not steer the compiler (include or library paths).
char* kx_tcc_getenv(const char* name) { return nullptr; }

// No output files from the in-memory compiler.
void* kx_tcc_fdopen(int fd, const char* mode) { return nullptr; }
int kx_tcc_unlink(const char* path) { return -1; }

}  // extern "C"
