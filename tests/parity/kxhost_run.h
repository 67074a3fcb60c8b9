// Boots kxhost headless on a card and shuts it down at once.
#pragma once

#include <cstdio>
#include <string>

namespace parity {

// Its console and messages; `status` is what pclose reports (0: a clean exit).
inline std::string boot_kxhost(const std::string& kxhost, const std::string& card, int* status) {
    std::string cmd = kxhost + " --card " + card + " --headless --duration 0 2>&1";
    std::string log;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        *status = -1;
        return "cannot start " + kxhost;
    }
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        log.append(buf, n);
    *status = pclose(p);
    return log;
}

}  // namespace parity
