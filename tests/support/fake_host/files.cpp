/*
 * Imitates one writable file in memory: writes need the handle that a successful create returns.
 * Creating doesn't clear the collected bytes, so a second file's bytes follow the first's until
 * reset.
 */
#include "fake_host.h"
#include "framework/ops/files.h"

using fake::host;

extern "C" {
const char* get_dcim_dir(void) { return "A:/DCIM/100KXCAM/"; }
kx_word FIO_CreateFileEx(const char* path) {
    // The path is kept even when fail_create makes the call return 0.
    host.created.push_back(path);
    return host.fail_create ? 0 : fake::kFileHandle;
}
int FIO_WriteFile(kx_word handle, const void* data, int bytes) {
    if (handle != fake::kFileHandle || bytes < 0) return -1;
    host.file.append((const char*)data, (size_t)bytes);
    return bytes;
}
// Weak: a test that also links the desktop file layer keeps the real ones.
__attribute__((weak)) int FIO_RenameFile(const char* from, const char* to) {
    host.renamed.push_back(std::string(from) + " -> " + to);
    return 0;
}
__attribute__((weak)) int FIO_RemoveFile(const char* path) {
    host.removed.push_back(path);
    return 0;
}
int FIO_CloseFile(kx_word handle) {
    host.closes++;
    return handle == fake::kFileHandle ? 0 : -1;
}
}
