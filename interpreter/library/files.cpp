// The file and system builtins: load, save, exists, mtime, system. Paths and
// commands go to the host unchanged, as at most 255 characters. No handle stays
// open across a raise: every failure happens before a file is opened or after it
// is closed.
#include "interpreter/library/library.h"

#include "framework/ops/files.h"
#include "framework/ops/libc.h"

enum { SN_PATH_BUF = 256 };

// The next argument as a path or command text: a string (kind check first) of at
// most 255 characters and no zero byte, which would end the host's text early
// and so name another file ('A:/x' + chr(0) + '../y' is not 'A:/x').
static void sn_path_arg(sn_vm* tp, char* buf, const char* builtin, const char* what) {
    sn_obj v = sn_arg_kind(tp, SN_STRING);
    sn_cstr(tp, v, buf);
    if (strlen(buf) != (size_t)v.string.len)
        _sn_raise(tp, sn_printf(tp, "(%s) ValueError: the %s holds a zero byte", builtin, what));
}

extern "C" sn_obj sn_load(sn_vm* tp) {
    char path[SN_PATH_BUF];
    sn_path_arg(tp, path, "sn_load", "path");
    int size = GetFileSize(path);
    if (size < 0 || size > INT32_MAX - 16) sn_raise(tp, "(sn_load) IOError: ?");
    // Allocated and tracked before the file is opened, so that running out of
    // memory cannot leave a handle open; the collector takes it if the open fails.
    sn_obj s = sn_track(tp, sn_string_t(tp, size));
    FILE* f = fopen(path, "rb");
    if (!f) sn_raise(tp, "(sn_load) IOError: ?");
    size_t got = size > 0 ? fread(s.string.info->chars, 1, (size_t)size, f) : 0;
    fclose(f);
    // A short read would hand the script zero bytes for the file's content.
    if (got != (size_t)size) sn_raise(tp, "(sn_load) IOError: ?");
    return s;
}

// A file that a later run trusts (a compiled module) must never be left half
// written by a kill or a full card: the data goes to a temporary name beside
// it, which replaces the file only once it is complete.
extern "C" sn_obj sn_save(sn_vm* tp) {
    char path[SN_PATH_BUF];
    sn_path_arg(tp, path, "sn_save", "path");
    // Read before the file is touched: a bad data argument leaves it as it was.
    sn_obj data = sn_arg_kind(tp, SN_STRING);
    char tmp[SN_PATH_BUF + 8];
    snprintf(tmp, sizeof tmp, "%s.tmp", path);
    FILE* f = fopen(tmp, "wb");
    if (!f) sn_raise(tp, "(sn_save) IOError: ?");
    bool ok = data.string.len == 0 || fwrite(data.string.val, (size_t)data.string.len, 1, f) == 1;
    if (fclose(f) != 0) ok = false;
    if (ok && FIO_RenameFile(tmp, path) == 0) return sn_None;
    FIO_RemoveFile(tmp);
    char msg[SN_PATH_BUF + 96];
    snprintf(msg, sizeof msg, "(sn_save) IOError: %s: %s, the file is as it was", path,
             ok ? "cannot replace it" : "the write did not complete");
    _sn_raise(tp, sn_string_copy(tp, msg, (int32_t)strlen(msg)));
}

extern "C" sn_obj sn_exists(sn_vm* tp) {
    char path[SN_PATH_BUF];
    sn_path_arg(tp, path, "sn_exists", "path");
    return sn_number(GetFileSize(path) >= 0 ? 1 : 0);
}

extern "C" sn_obj sn_mtime(sn_vm* tp) {
    char path[SN_PATH_BUF];
    sn_path_arg(tp, path, "sn_mtime", "path");
    uint32_t seconds = 0;
    if (FIO_GetFileTime(path, &seconds) != 0) sn_raise(tp, "(sn_mtime) IOError: ?");
    return sn_number((double)seconds);
}

// What the command means, and whether it runs at all, is the host's business.
extern "C" sn_obj sn_system(sn_vm* tp) {
    char command[SN_PATH_BUF];
    sn_path_arg(tp, command, "sn_system", "command");
    return sn_number(system(command));
}
