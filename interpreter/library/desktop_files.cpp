// The host file operations the library needs, for desktop programs that run the
// interpreter over the machine's own files (the `snakelet` command, tests).
// Paths are host paths, passed through unchanged. The camera host and kxhost
// serve the same names from their card layer instead.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <climits>
#include <cstdint>

#include "framework/ops/files.h"

extern "C" int GetFileSize(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > INT_MAX) return -1;
    return (int)st.st_size;
}

extern "C" int FIO_GetFileTime(const char* path, uint32_t* seconds) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_mtime < 0 ||
        (uint64_t)st.st_mtime > UINT32_MAX)
        return -1;
    *seconds = (uint32_t)st.st_mtime;
    return 0;
}

extern "C" int FIO_RemoveFile(const char* path) {
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return unlink(path) == 0 ? 0 : -1;
}

// Replaces only a regular file: a script's save must never put a file where
// a folder or a device was.
extern "C" int FIO_RenameFile(const char* from, const char* to) {
    struct stat st;
    if (lstat(from, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    if (lstat(to, &st) == 0 && !S_ISREG(st.st_mode)) return -1;
    return rename(from, to) == 0 ? 0 : -1;
}
