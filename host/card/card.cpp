// Camera path mapping into the card folder.
#include "card.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/core/core.h"
#include "shared/card/card_path.h"

namespace kxh::card {
namespace {
std::string card_root;

bool inside_root(const std::string& real) { return kx::card::inside(card_root, real); }
}  // namespace

bool set_root(const std::string& dir, std::string* error) { return kx::card::canonical_root(dir, &card_root, error); }

const std::string& root() { return card_root; }

// The fields of out are filled in on failure as well, because resolve_logged reads out->missing
// after a refusal.
bool resolve(const std::string& path, Resolved* out, std::string* error) {
    kx::card::Path p;
    bool ok = kx::card::resolve(card_root, path, &p, error);
    out->host_path = p.host_path;
    out->exists = p.exists;
    out->is_dir = p.is_dir;
    out->folder_only = p.folder_only;
    out->missing = p.missing;
    return ok;
}

bool resolve_logged(const char* op, const char* path, Resolved* out) {
    std::string error;
    // Checked first because a std::string cannot be built from a null pointer.
    if (!path) {
        kxh::log("card: %s: null path", op);
        return false;
    }
    if (resolve(path, out, &error)) return true;
    if (out->missing) return false;  // an ordinary "no such file"
    kxh::log("card: %s(\"%s\") refused: %s", op, path, error.c_str());
    return false;
}

bool list(const std::string& camera_dir, std::vector<Entry>* out, std::string* error) {
    out->clear();
    Resolved r;
    if (!resolve(camera_dir, &r, error)) return false;
    if (!r.exists || !r.is_dir) {
        *error = "no folder " + camera_dir;
        return false;
    }
    DIR* d = opendir(r.host_path.c_str());
    if (!d) {
        *error = "cannot read folder " + camera_dir;
        return false;
    }
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        struct stat sb;
        std::string p = r.host_path + "/" + n;
        // lstat describes a link itself, which lets the next test recognise it; an entry gone
        // since readdir is skipped.
        if (lstat(p.c_str(), &sb) != 0) continue;
        if (S_ISLNK(sb.st_mode)) {
            // Links out of the card are not shown.
            char buf[PATH_MAX];
            // stat on the resolved path overwrites sb, so a link is listed under its own name with
            // its target's type and size. A dangling link fails realpath and is left out.
            if (!realpath(p.c_str(), buf) || !inside_root(buf) || stat(buf, &sb) != 0) continue;
        }
        out->push_back({n, S_ISDIR(sb.st_mode), uint64_t(sb.st_size)});
    }
    closedir(d);
    // readdir promises no order; sorting by the bytes of the name makes the listing repeatable,
    // with "B" before "a".
    std::sort(out->begin(), out->end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return true;
}

bool read(const std::string& path, std::string* data, std::string* error) {
    Resolved r;
    if (!resolve(path, &r, error)) return false;
    if (!r.is_file()) {
        *error = "no file " + path;
        return false;
    }
    FILE* f = fopen(r.host_path.c_str(), "rb");
    if (!f) {
        *error = "cannot open " + path;
        return false;
    }
    // The caller's data keeps its old content if the file cannot be opened; after a read error it
    // holds the part read so far.
    data->clear();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data->append(buf, n);
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart while
    // f is still open.
    bool ok = !ferror(f);
    fclose(f);
    if (!ok) *error = "cannot read " + path;
    return ok;
}

bool write(const std::string& path, const std::string& data, std::string* error) {
    Resolved r;
    if (!resolve(path, &r, error)) return false;
    if (r.is_dir) {
        *error = path + " is a folder";
        return false;
    }
    if (r.folder_only) {
        *error = path + " names a folder";
        return false;
    }
    // Write beside and rename, so a failed write leaves the old file.
    std::string tmp = r.host_path + ".kxtmp";
    // The temporary file sits in the target's own folder, so the rename need not cross file
    // systems; O_TRUNC empties one left over from an earlier write.
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "cannot write " + path + ": " + write_failure(errno);
        return false;
    }
    int why = 0;
    for (size_t done = 0; done < data.size() && !why;) {
        // One call may take fewer bytes than offered: if 65536 of 100000 are taken, the next pass
        // offers the remaining 34464. A result of 0 becomes EIO, so the loop cannot spin without
        // progress.
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) why = n < 0 ? errno : EIO;
        else done += size_t(n);
    }
    // close can report a write error that surfaced late, so its result is checked before the
    // rename replaces the old file.
    if (close(fd) != 0 && !why) why = errno;
    if (!why && rename(tmp.c_str(), r.host_path.c_str()) != 0) why = errno;
    if (why) {
        unlink(tmp.c_str());
        *error = "cannot write " + path + ": " + write_failure(why);
        return false;
    }
    return true;
}

std::string write_failure(int error_number) {
    return full(error_number) ? "the card is full" : strerror(error_number);
}

const char* dcim_dir() { return "A:/DCIM/100KXCAM/"; }
}  // namespace kxh::card
