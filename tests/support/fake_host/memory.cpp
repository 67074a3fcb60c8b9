/*
 * Hands out real heap memory and tracks it for leak checks; fail_alloc affects only shoot_malloc.
 */
#include <cstdlib>

#include "fake_host.h"
#include "framework/ops/memory.h"

using fake::host;

extern "C" {
void* shoot_malloc(size_t size) {
    if (host.fail_alloc) return nullptr;
    void* p = std::malloc(size);
    host.allocated.push_back(p);
    host.alloc_sizes.push_back(size);
    return p;
}
void* alloc_dma_memory(size_t size) {
    host.dma_live++;
    // malloc(0) may return null, which would look like a failure.
    return std::malloc(size ? size : 1);
}
void free_dma_memory(void* p) {
    host.dma_live--;
    std::free(p);
}
void shoot_free(void* p) {
    host.freed.push_back(p);
    std::free(p);
}
}
