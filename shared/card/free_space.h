// The card's free space, as both hosts tell it to plug-ins (get_card_free_kb):
// the free space of the file system that holds the card folder.
#pragma once

#include <sys/statvfs.h>

#include <cstdint>
#include <string>

namespace kx::card {

// KB (1024 bytes) free for an ordinary user of the folder's file system, at most
// INT32_MAX; -1 when it cannot be told.
inline int32_t free_kb(const std::string& host_dir) {
    struct statvfs st;
    if (host_dir.empty() || statvfs(host_dir.c_str(), &st) != 0) return -1;
    const uint64_t kb = uint64_t(st.f_bavail) * uint64_t(st.f_frsize) / 1024;
    return kb > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(kb);
}

}  // namespace kx::card
