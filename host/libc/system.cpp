// The plug-ins' system() (host commands, refused unless --allow-system) and streq.
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>

#include "host/core/core.h"
#include "host/card/card.h"

extern char** environ;

extern "C" int kx_system(const char* command) {
    if (!command) return kxh::config().allow_system ? 1 : 0;  // "is there a shell?"
    if (!kxh::config().allow_system) {
        kxh::log("system(\"%s\") refused; start kxhost with --allow-system to run host commands", command);
        return -1;
    }
    kxh::log("system(\"%s\")", command);
    // Runs in the card folder; the host's own working folder stays as it is.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, kxh::card::root().c_str());
    const char* argv[] = {"sh", "-c", command, nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, "/bin/sh", &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Nonzero when equal, case counting (null equals only null).
extern "C" int streq(const char* a, const char* b) {
    if (!a || !b) return a == b;
    return strcmp(a, b) == 0;
}
