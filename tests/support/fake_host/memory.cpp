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
void shoot_free(void* p) {
    host.freed.push_back(p);
    std::free(p);
}
}
