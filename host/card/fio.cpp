// The plug-ins' file layer: FIO_*, the streams, whole-file reads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "card.h"
#include "shared/card/free_space.h"
#include "framework/ops/files.h"
#include "framework/ops/memory.h"
#include "host/core/core.h"

namespace kxh::card {
namespace {
// Guards files, searches and next_handle. It is not recursive: fd_of, open_fd and reset lock it
// themselves, so code already holding it must not call them.
std::mutex m;
// File handles are small multiples of 4 (bit 0 clear, never 0).
std::map<kx_word, int> files;
// next is the index of the entry the following FIO_FindNextEx hands out.
struct Search { std::vector<Entry> entries; size_t next = 0; };
std::map<kx_word, Search> searches;
kx_word next_handle = 4;

// Takes no lock: the caller must hold m. File and search handles draw on the same counter, giving
// 4, 8, 12 and so on, so 0 is free to mean failure.
kx_word new_handle() {
    kx_word h = next_handle;
    next_handle += 4;
    return h;
}

// Gives -1 for a handle not in files. The lock covers just the lookup, so a slow read or write
// does not hold up other tasks.
int fd_of(kx_word h) {
    std::lock_guard g(m);
    auto it = files.find(h);
    return it == files.end() ? -1 : it->second;
}

// Returns 0 when the path is refused, names a folder or cannot be opened. The file is opened
// before a handle is drawn, so a failure uses up no number. The 0644 permissions matter only when
// flags contain O_CREAT.
kx_word open_fd(const char* op, const char* path, int flags) {
    Resolved r;
    if (!resolve_logged(op, path, &r)) return 0;
    if (!r.file_name()) return 0;
    int fd = ::open(r.host_path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    std::lock_guard g(m);
    kx_word h = new_handle();
    files[h] = fd;
    return h;
}

void fill_dirent(const Entry& e, fio_dirent* d) {
    memset(d, 0, sizeof *d);
    d->attr = e.is_dir ? FIO_ATTR_DIRECTORY : 0;
    // The field has 32 bits: a larger file shows as 0xFFFFFFFF instead of wrapping to a small
    // size.
    d->size = e.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(e.size);
    // A name too long for the field is cut, still with its terminator.
    snprintf(d->name, sizeof d->name, "%s", e.name.c_str());
}

// Size of an existing regular file, -1 otherwise.
long long file_size(const char* op, const char* path) {
    Resolved r;
    if (!resolve_logged(op, path, &r) || !r.is_file()) return -1;
    struct stat sb;
    if (stat(r.host_path.c_str(), &sb) != 0) return -1;
    // Kept in 64 bits so each caller chooses what to do with a large file: FIO_GetFileSize caps
    // it, GetFileSize refuses it.
    return (long long)sb.st_size;
}
}  // namespace

// The map holds the descriptors, so they are closed before it is cleared. Numbering restarts at 4,
// so a handle kept from before a reset may later name another file.
void reset() {
    std::lock_guard g(m);
    for (auto& [h, fd] : files) ::close(fd);
    files.clear();
    searches.clear();
    next_handle = 4;
}

namespace {
FacilityRegistrar reg({.name = "card", .order = 2, .boot = [] { reset(); }, .shutdown = [] {
                           size_t n;
                           {
                               // The count has its own scope because reset locks m again: holding
                               // it until then would deadlock.
                               std::lock_guard g(m);
                               n = files.size();
                           }
                           if (n) kxh::log("card: %zu file(s) left open by the plug-ins; closed", n);
                           reset();
                       }});
}
}  // namespace kxh::card

using namespace kxh;

// The plug-ins' FILE is this; the host's own stdio is untouched.
struct kx_stream {
    FILE* f;
};

extern "C" {
const char* module_card_drive = "A:/";

int FIO_GetFileSize(const char* path, uint32_t* size) {
    long long n = card::file_size("FIO_GetFileSize", path);
    if (n < 0) return -1;
    // A 5 GiB file is reported as 0xFFFFFFFF. size may be null when the caller only wants to know
    // whether the file exists.
    if (size) *size = n > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(n);
    return 0;
}

int FIO_GetFileTime(const char* path, uint32_t* seconds) {
    card::Resolved r;
    // A folder has no time to tell: the interpreter's mtime raises for it.
    if (!card::resolve_logged("FIO_GetFileTime", path, &r) || !r.is_file()) return -1;
    struct stat sb;
    // A time before 1970 is negative and would wrap to a far future date in the unsigned result.
    if (stat(r.host_path.c_str(), &sb) != 0 || sb.st_mtime < 0) return -1;
    if (seconds) *seconds = uint32_t(sb.st_mtime);
    return 0;
}

kx_word FIO_Open(const char* path, int mode) {
    // Only the two access bits count, and a value that is neither write nor read-write opens for
    // reading. No O_CREAT or O_TRUNC is passed, so a missing file fails and an existing one keeps
    // its contents.
    int access = mode & 3;
    int flags = access == FIO_O_WRONLY ? O_WRONLY : access == FIO_O_RDWR ? O_RDWR : O_RDONLY;
    return card::open_fd("FIO_Open", path, flags);
}

kx_word FIO_CreateFileEx(const char* path) {
    // An existing file is emptied. The handle is write-only, so FIO_ReadFile on it returns -1.
    return card::open_fd("FIO_CreateFileEx", path, O_WRONLY | O_CREAT | O_TRUNC);
}

int FIO_ReadFile(kx_word h, void* buf, int size) {
    int fd = card::fd_of(h);
    if (fd < 0 || size < 0 || (!buf && size > 0)) return -1;
    size_t done = 0;
    // One read may return less than asked, so the loop goes on until size bytes or the end of the
    // file: asking 100 of a 60-byte file returns 60.
    while (done < size_t(size)) {
        ssize_t n = ::read(fd, (char*)buf + done, size_t(size) - done);
        // After some bytes have arrived, an error returns their count; -1 means that nothing was
        // read.
        if (n < 0) return done ? int(done) : -1;
        if (n == 0) break;
        done += size_t(n);
    }
    return int(done);
}

int FIO_WriteFile(kx_word h, const void* data, int bytes) {
    int fd = card::fd_of(h);
    if (fd < 0 || bytes < 0 || (!data && bytes > 0)) return -1;
    size_t done = 0;
    while (done < size_t(bytes)) {
        ssize_t n = ::write(fd, (const char*)data + done, size_t(bytes) - done);
        // Zero stops the loop as well, since retrying without progress could spin forever. A short
        // count tells the caller that the rest was not written.
        if (n <= 0) return done ? int(done) : -1;
        done += size_t(n);
    }
    return int(done);
}

int FIO_CloseFile(kx_word h) {
    int fd;
    {
        std::lock_guard g(card::m);
        auto it = card::files.find(h);
        if (it == card::files.end()) return -1;
        fd = it->second;
        // Removed under the lock before closing: a second close of the same handle finds nothing
        // and cannot close a descriptor number the system has since reused.
        card::files.erase(it);
    }
    return ::close(fd) == 0 ? 0 : -1;
}

int FIO_RemoveFile(const char* path) {
    card::Resolved r;
    if (!card::resolve_logged("FIO_RemoveFile", path, &r) || !r.is_file()) return -1;
    return unlink(r.host_path.c_str()) == 0 ? 0 : -1;
}

int FIO_RenameFile(const char* from, const char* to) {
    card::Resolved a, b;
    if (!card::resolve_logged("FIO_RenameFile", from, &a) || !a.exists || a.is_dir) return -1;
    if (!card::resolve_logged("FIO_RenameFile", to, &b) || b.is_dir) return -1;
    struct stat st;
    // rename replaces its target, so an existing one must be a regular file. lstat judges the name
    // itself instead of following a link.
    if (b.exists && (lstat(b.host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) return -1;
    return rename(a.host_path.c_str(), b.host_path.c_str()) == 0 ? 0 : -1;
}

int FIO_CreateDirectory(const char* path) {
    card::Resolved r;
    if (!card::resolve_logged("FIO_CreateDirectory", path, &r)) return -1;
    // Asking for a folder that is already there succeeds; a file of that name is a failure.
    if (r.exists) return r.is_dir ? 0 : -1;
    return mkdir(r.host_path.c_str(), 0755) == 0 ? 0 : -1;
}

kx_word FIO_FindFirstEx(const char* folder, struct fio_dirent* entry) {
    // Failure is 1, which no search handle equals: those have bit 0 clear.
    if (!folder || !entry) return 1;
    std::vector<card::Entry> list;
    std::string error;
    if (!card::list(folder, &list, &error)) {
        card::Resolved r;
        card::resolve_logged("FIO_FindFirstEx", folder, &r);  // reports refusals only
        return 1;
    }
    if (list.empty()) return 1;
    card::fill_dirent(list[0], entry);
    std::lock_guard g(card::m);
    // With next_handle at 8 the search gets 0x100008.
    kx_word h = card::new_handle() | 0x100000;  // search handles: their own range
    // The first entry went out above, so the search continues at index 1. The list is a snapshot:
    // files made or removed later do not change a running search.
    card::searches[h] = {std::move(list), 1};
    return h;
}

int FIO_FindNextEx(kx_word h, struct fio_dirent* entry) {
    std::lock_guard g(card::m);
    auto it = card::searches.find(h);
    if (it == card::searches.end() || !entry) return -1;
    auto& s = it->second;
    // The end is 1, an unknown handle or null entry -1. A finished search stays stored until the
    // cleanup call or reset.
    if (s.next >= s.entries.size()) return 1;
    card::fill_dirent(s.entries[s.next++], entry);
    return 0;
}

void FIO_CleanupAfterFindNext_maybe(kx_word h) {
    std::lock_guard g(card::m);
    card::searches.erase(h);
}

int GetFileSize(const char* path) {
    long long n = card::file_size("GetFileSize", path);
    if (n > INT_MAX) return -1;  // cannot be told in an int
    return int(n);
}

int get_card_free_kb(void) { return kx::card::free_kb(card::root()); }

int read_file(const char* path, void* buffer, int size) {
    if (size < 0 || (!buffer && size > 0)) return -1;
    kx_word h = FIO_Open(path, FIO_O_READ);
    if (!h) return -1;
    // May be less than size when the file is shorter.
    int n = FIO_ReadFile(h, buffer, size);
    FIO_CloseFile(h);
    return n;
}

char* read_entire_file(const char* path, int* size) {
    if (size) *size = 0;
    int n = GetFileSize(path);
    if (n < 0) return nullptr;
    // One byte more for the terminator, so an empty file gives an empty string, not null.
    char* buf = (char*)alloc_dma_memory(size_t(n) + 1);
    if (!buf) return nullptr;
    int got = read_file(path, buf, n);
    // A failed read, or a file that shrank after it was measured, gives null with *size still 0.
    // On success the buffer passes to the caller.
    if (got != n) {
        free_dma_memory(buf);
        return nullptr;
    }
    buf[n] = 0;
    if (size) *size = n;
    return buf;
}

const char* get_dcim_dir(void) {
    // The folder exists whenever a plug-in asks for it.
    card::Resolved r;
    std::string e;
    // DCIM comes first: resolve refuses a path whose parent folder is missing, so the image folder
    // below could not be mapped without it.
    if (card::resolve("A:/DCIM", &r, &e) && !r.exists) mkdir(r.host_path.c_str(), 0755);
    if (card::resolve(card::dcim_dir(), &r, &e) && !r.exists) mkdir(r.host_path.c_str(), 0755);
    return card::dcim_dir();
}

// -- streams ---------------------------------------------------------------------
kx_stream* kx_fopen(const char* path, const char* mode) {
    if (!mode) return nullptr;
    // r, w, a with optional + and b; nothing else.
    std::string md;
    bool plus = false;
    char base = 0;
    // The letters may come in any order, but a second base letter falls through to the last
    // branch: "rw" is refused while "+r" is taken.
    for (const char* p = mode; *p; p++) {
        if ((*p == 'r' || *p == 'w' || *p == 'a') && !base) base = *p;
        else if (*p == '+') plus = true;
        else if (*p != 'b') base = '?';
    }
    if (!base || base == '?') {
        kxh::log("card: fopen(\"%s\", \"%s\"): bad mode", path ? path : "", mode);
        return nullptr;
    }
    // Rebuilt in one fixed order, always binary: "r" becomes "rb" and "rb+" becomes "r+b".
    md = std::string(1, base) + (plus ? "+" : "") + "b";
    card::Resolved r;
    if (!card::resolve_logged("fopen", path, &r)) return nullptr;
    if (!r.file_name() || (base == 'r' && !r.exists)) return nullptr;
    FILE* f = fopen(r.host_path.c_str(), md.c_str());
    if (!f) return nullptr;
    return new kx_stream{f};
}

size_t kx_fread(void* buf, size_t size, size_t count, kx_stream* s) {
    if (!s || !buf) return 0;
    return fread(buf, size, count, s->f);
}

size_t kx_fwrite(const void* buf, size_t size, size_t count, kx_stream* s) {
    if (!s || !buf) return 0;
    return fwrite(buf, size, count, s->f);
}

int kx_fclose(kx_stream* s) {
    if (!s) return -1;
    // Closing flushes buffered data, so a failed write may show up only here. The wrapper is freed
    // either way and must not be used again.
    int rc = fclose(s->f);
    delete s;
    return rc == 0 ? 0 : -1;
}
}
