// Host allocators. All return null on failure.
#pragma once
#include "../types.h"

extern "C" {
// General allocator, usual semantics.
void* tcc_malloc(size_t size);
void* tcc_mallocz(size_t size);
void* tcc_realloc(void* ptr, size_t size);
void tcc_free(void* ptr);
// Memory that may be written and executed through its uncached alias; free the
// pointer that was allocated.
void* alloc_dma_memory(size_t size);
void free_dma_memory(void* ptr);
// Large blocks.
void* shoot_malloc(size_t size);
void shoot_free(void* ptr);
}
