// printf-style text for the recorders.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace fake {
inline std::string vformat(const char* fmt, va_list ap) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    return buf;
}
}  // namespace fake
