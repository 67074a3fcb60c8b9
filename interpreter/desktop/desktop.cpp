// Host allocator for the desktop command and tests: malloc with a live-block count.
#include "desktop.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<long> live_blocks{0};
std::atomic<long> fail_countdown{-1};

// True when this allocation is the one that must fail.
bool should_fail() {
    long n = fail_countdown.load();
    if (n < 0) return false;
    fail_countdown.store(n - 1);
    return n == 0;
}
}  // namespace

extern "C" {

long snakelet_desktop_live(void) { return live_blocks.load(); }

void snakelet_desktop_fail_after(long n) { fail_countdown.store(n < 0 ? -1 : n); }

void* tcc_malloc(size_t size) {
    if (should_fail()) return nullptr;
    void* p = std::malloc(size ? size : 1);
    if (p) live_blocks++;
    return p;
}

void* tcc_mallocz(size_t size) {
    void* p = tcc_malloc(size);
    if (p) std::memset(p, 0, size);
    return p;
}

void* tcc_realloc(void* ptr, size_t size) {
    if (!ptr) return tcc_malloc(size);
    if (should_fail()) return nullptr;
    return std::realloc(ptr, size ? size : 1);
}

void tcc_free(void* ptr) {
    if (!ptr) return;
    live_blocks--;
    std::free(ptr);
}

}  // extern "C"
