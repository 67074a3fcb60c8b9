// Camera path mapping into the card folder.
#include "card.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/core/core.h"

namespace kxh::card {
namespace {
std::string card_root;
constexpr size_t max_path = 511;

bool same_nocase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
    return true;
}

bool inside_root(const std::string& real) {
    return real == card_root || (real.size() > card_root.size() && real.compare(0, card_root.size(), card_root) == 0 &&
                                 real[card_root.size()] == '/');
}

// The entry of folder dir whose name matches comp: exact first, else ignoring case
// (the first in name order). Empty when there is none.
std::string match_entry(const std::string& dir, const std::string& comp) {
    struct stat sb;
    if (lstat((dir + "/" + comp).c_str(), &sb) == 0) return comp;
    DIR* d = opendir(dir.c_str());
    if (!d) return {};
    std::string best;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        if (same_nocase(n, comp) && (best.empty() || n < best)) best = n;
    }
    closedir(d);
    return best;
}
}  // namespace

bool set_root(const std::string& dir, std::string* error) {
    char buf[PATH_MAX];
    if (!realpath(dir.c_str(), buf)) {
        *error = "card folder not found: " + dir;
        return false;
    }
    struct stat sb;
    if (stat(buf, &sb) != 0 || !S_ISDIR(sb.st_mode)) {
        *error = "card is not a folder: " + dir;
        return false;
    }
    card_root = buf;
    return true;
}

const std::string& root() { return card_root; }

bool resolve(const std::string& path, Resolved* out, std::string* error) {
    *out = Resolved{};
    if (card_root.empty()) {
        *error = "no card";
        return false;
    }
    if (path.empty()) {
        *error = "empty path";
        return false;
    }
    if (path.size() > max_path) {
        *error = "path too long";
        return false;
    }
    if (path.find('\0') != std::string::npos) {
        *error = "NUL in path";
        return false;
    }
    std::string rest = path;
    if (rest.size() >= 2 && isalpha((unsigned char)rest[0]) && rest[1] == ':') {
        if (toupper((unsigned char)rest[0]) != 'A') {
            *error = std::string("no drive ") + rest[0] + ": (the card is A:)";
            return false;
        }
        rest.erase(0, 2);
        while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    } else if (rest[0] == '/') {
        *error = "host absolute paths are not on the card";
        return false;
    }
    if (rest.find('\\') != std::string::npos) {
        *error = "backslash in path";
        return false;
    }
    std::vector<std::string> comps;
    size_t i = 0;
    while (i <= rest.size()) {
        size_t j = rest.find('/', i);
        if (j == std::string::npos) j = rest.size();
        std::string c = rest.substr(i, j - i);
        i = j + 1;
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            *error = "'..' would leave the card";
            return false;
        }
        if (c.find(':') != std::string::npos) {
            *error = "':' inside a path";
            return false;
        }
        comps.push_back(c);
    }
    std::string cur = card_root;
    for (size_t k = 0; k < comps.size(); k++) {
        bool last = k + 1 == comps.size();
        std::string name = match_entry(cur, comps[k]);
        if (name.empty()) {
            if (!last) {
                *error = "no folder " + comps[k];
                out->missing = true;
                return false;
            }
            out->host_path = cur + "/" + comps[k];
            return true;
        }
        std::string cand = cur + "/" + name;
        struct stat sb;
        if (lstat(cand.c_str(), &sb) != 0) {
            *error = "cannot read " + name;
            return false;
        }
        if (S_ISLNK(sb.st_mode)) {
            char buf[PATH_MAX];
            if (!realpath(cand.c_str(), buf) || !inside_root(buf)) {
                *error = "link " + name + " points outside the card";
                return false;
            }
            cand = buf;
            if (stat(cand.c_str(), &sb) != 0) {
                *error = "cannot read " + name;
                return false;
            }
        }
        if (!last && !S_ISDIR(sb.st_mode)) {
            *error = name + " is not a folder";
            out->missing = true;
            return false;
        }
        cur = cand;
        if (last) {
            out->exists = true;
            out->is_dir = S_ISDIR(sb.st_mode);
        }
    }
    if (comps.empty()) {
        out->exists = true;
        out->is_dir = true;
    }
    out->host_path = cur;
    return true;
}

bool resolve_logged(const char* op, const char* path, Resolved* out) {
    std::string error;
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
        if (lstat(p.c_str(), &sb) != 0) continue;
        if (S_ISLNK(sb.st_mode)) {
            // Links out of the card are not shown.
            char buf[PATH_MAX];
            if (!realpath(p.c_str(), buf) || !inside_root(buf) || stat(buf, &sb) != 0) continue;
        }
        out->push_back({n, S_ISDIR(sb.st_mode), uint64_t(sb.st_size)});
    }
    closedir(d);
    std::sort(out->begin(), out->end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return true;
}

bool read(const std::string& path, std::string* data, std::string* error) {
    Resolved r;
    if (!resolve(path, &r, error)) return false;
    if (!r.exists || r.is_dir) {
        *error = "no file " + path;
        return false;
    }
    FILE* f = fopen(r.host_path.c_str(), "rb");
    if (!f) {
        *error = "cannot open " + path;
        return false;
    }
    data->clear();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data->append(buf, n);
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
    // Write beside and rename, so a failed write leaves the old file.
    std::string tmp = r.host_path + ".kxtmp";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) {
        *error = "cannot write " + path;
        return false;
    }
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = fclose(f) == 0 && ok;
    if (ok) ok = rename(tmp.c_str(), r.host_path.c_str()) == 0;
    if (!ok) {
        unlink(tmp.c_str());
        *error = "cannot write " + path;
    }
    return ok;
}

const char* dcim_dir() { return "A:/DCIM/100KXCAM/"; }
}  // namespace kxh::card
