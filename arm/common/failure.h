// How the ARM tools report a failure: the function that fails says why in
// *error (when the caller asked) and returns false.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kx {

inline bool fail(std::string* error, std::string why) {
    if (error)
        *error = std::move(why);
    return false;
}

// A guest word as the messages write it: 0x and eight hexadecimal digits.
inline std::string hex(uint32_t v) {
    char b[16];
    snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

}  // namespace kx
