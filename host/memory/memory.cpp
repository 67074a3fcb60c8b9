// The plug-ins' allocators.
//
// DMA memory must stay reachable through its uncached alias (address | bit 30)
// and be executable (the C script runner runs code it builds there). The desktop
// has no alias, so every block is mapped at an address that already has bit 30
// set: OR-ing the bit in changes nothing.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "framework/ops/memory.h"
#include "framework/types.h"
#include "host/core/core.h"

namespace {
std::mutex m;
std::map<uintptr_t, size_t> dma_blocks;
// Above the sanitizer's shadow memory, in a 1 GiB window with bit 30 set.
constexpr uintptr_t window = uintptr_t(1) << 30;
uintptr_t cursor = 0x200000000000ull | window;

uintptr_t round_up(uintptr_t v, uintptr_t a) { return (v + a - 1) & ~(a - 1); }
}  // namespace

extern "C" {
void* tcc_malloc(size_t size) { return malloc(size ? size : 1); }
void* tcc_mallocz(size_t size) { return calloc(1, size ? size : 1); }
void* tcc_realloc(void* p, size_t size) { return realloc(p, size ? size : 1); }
void tcc_free(void* p) { free(p); }
void* shoot_malloc(size_t size) { return malloc(size ? size : 1); }
void shoot_free(void* p) { free(p); }

void* alloc_dma_memory(size_t size) {
    if (size == 0) size = 1;
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    if (size > window - page) return nullptr;
    size_t len = round_up(size, page);
    std::lock_guard g(m);
    for (int attempt = 0; attempt < 4096; attempt++) {
        // Keep each block inside one window (bit 30 set throughout).
        if (((cursor + len - 1) & window) == 0 || ((cursor + len - 1) >> 31) != (cursor >> 31))
            cursor = round_up(cursor + 1, window * 2) | window;
        void* p = mmap((void*)cursor, len, PROT_READ | PROT_WRITE | PROT_EXEC,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (p == MAP_FAILED && errno == EEXIST) {
            cursor += len;
            continue;
        }
        if (p == MAP_FAILED) return nullptr;
        if ((uintptr_t)p != cursor) {  // an old kernel ignoring the flag: not ours to use
            munmap(p, len);
            return nullptr;
        }
        cursor += len;
        dma_blocks[(uintptr_t)p] = len;
        return p;
    }
    return nullptr;
}

void free_dma_memory(void* p) {
    if (!p) return;
    size_t len;
    {
        std::lock_guard g(m);
        auto it = dma_blocks.find((uintptr_t)p | KX_UNCACHED_BIT);
        if (it == dma_blocks.end()) {
            kxh::log("free_dma_memory(%p): not a block of alloc_dma_memory; ignored", p);
            return;
        }
        len = it->second;
        dma_blocks.erase(it);
    }
    munmap((void*)((uintptr_t)p | KX_UNCACHED_BIT), len);
}
}
