/*
 * Maps a camera path to a host path by walking it one name at a time down the card folder,
 * checking each step on disk before taking the next. canonical_root comes first: its absolute,
 * link-free result is what resolve joins names to and what inside compares as plain text. resolve
 * checks and splits the text, match_entry finds each name as the card spells it, and refuse
 * records why a walk stopped. Nothing is kept between calls, so a result holds only for the card
 * as it was then.
 */
#include "shared/card/card_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <vector>

namespace kx::card {
namespace {

bool same_nocase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i]))
            return false;
    return true;
}

// The entry of folder dir whose name matches name: exact first, else ignoring
// case (the first in name order). Empty when there is none.
std::string match_entry(const std::string& dir, const std::string& name) {
    struct stat sb;
    // lstat does not follow links, so even a dangling link counts as an entry here; resolve then
    // decides whether its target is acceptable.
    if (lstat((dir + "/" + name).c_str(), &sb) == 0)
        return name;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return {};
    std::string best;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..")
            continue;
        // readdir has no fixed order, so the smallest name is kept to make the choice repeatable:
        // asked for "foo" with "Foo" and "FOO" present, it returns "FOO".
        if (same_nocase(n, name) && (best.empty() || n < best))
            best = n;
    }
    closedir(d);
    return best;
}

bool refuse(std::string* error, const std::string& why) {
    *error = why;
    return false;
}

}  // namespace

bool inside(const std::string& root, const std::string& p) {
    // The character after the prefix must be a slash, otherwise "/card2/x" would pass as lying
    // inside "/card".
    return p == root || (p.size() > root.size() && p.compare(0, root.size(), root) == 0 && p[root.size()] == '/');
}

bool canonical_root(const std::string& dir, std::string* root, std::string* error) {
    char buf[PATH_MAX];
    struct stat sb;
    if (dir.empty() || !realpath(dir.c_str(), buf))
        return refuse(error, "card folder not found: " + dir);
    if (stat(buf, &sb) != 0 || !S_ISDIR(sb.st_mode))
        return refuse(error, "card is not a folder: " + dir);
    *root = buf;
    return true;
}

bool resolve(const std::string& root, const std::string& path, Path* out, std::string* error) {
    *out = Path{};
    if (root.empty())
        return refuse(error, "no card");
    if (path.empty())
        return refuse(error, "empty path");
    if (path.size() > kMaxPath)
        return refuse(error, "path too long");
    // The system calls below take C strings, which end at the first NUL, so the name checked and
    // the name opened would differ.
    if (path.find('\0') != std::string::npos)
        return refuse(error, "NUL in path");
    std::string rest = path;
    if (rest.size() >= 2 && isalpha((unsigned char)rest[0]) && rest[1] == ':') {
        if (toupper((unsigned char)rest[0]) != 'A')
            return refuse(error, std::string("no drive ") + rest[0] + ": (the card is A:)");
        rest.erase(0, 2);
    }
    // Split at either separator; a trailing separator or "." makes the last name
    // a folder's.
    std::vector<std::string> names;
    size_t i = 0;
    // The bound includes rest.size() so that the empty piece after a trailing separator is still
    // seen: "f/" gives "f", then "" as the last piece, which sets folder_only.
    while (i <= rest.size()) {
        size_t j = rest.find_first_of("/\\", i);
        if (j == std::string::npos)
            j = rest.size();
        std::string n = rest.substr(i, j - i);
        bool last = j == rest.size();
        i = j + 1;
        if (n.empty() || n == ".") {
            if (last && !names.empty())
                out->folder_only = true;
            continue;
        }
        if (n == "..")
            return refuse(error, "'..' would leave the card");
        if (n.find(':') != std::string::npos)
            return refuse(error, "':' inside a path");
        names.push_back(n);
    }
    std::string cur = root;
    for (size_t k = 0; k < names.size(); k++) {
        bool last = k + 1 == names.size();
        std::string name = match_entry(cur, names[k]);
        if (name.empty()) {
            if (!last) {
                out->missing = true;
                return refuse(error, "no folder " + names[k]);
            }
            // A missing last name is a success with exists still false and the spelling as asked;
            // folder_only stays set, so file_name() still rejects "new/" for a file.
            out->host_path = cur + "/" + names[k];
            return true;
        }
        std::string cand = cur + "/" + name;
        struct stat sb;
        if (lstat(cand.c_str(), &sb) != 0)
            return refuse(error, "cannot read " + name);
        if (S_ISLNK(sb.st_mode)) {
            char buf[PATH_MAX];
            if (!realpath(cand.c_str(), buf) || !inside(root, buf))
                return refuse(error, "link " + name + " points outside the card");
            // The walk goes on from the link's target, which keeps cur free of links for the names
            // that follow.
            cand = buf;
            if (stat(cand.c_str(), &sb) != 0)
                return refuse(error, "cannot read " + name);
        }
        if ((!last || out->folder_only) && !S_ISDIR(sb.st_mode)) {
            // A file in the middle of a path, as in "f.txt/x", counts as a missing folder, while
            // "f.txt/" is a plain refusal.
            out->missing = !last;
            return refuse(error, name + " is not a folder");
        }
        cur = cand;
        if (last) {
            out->exists = true;
            out->is_dir = S_ISDIR(sb.st_mode);
        }
    }
    if (names.empty()) {
        out->exists = true;
        out->is_dir = true;
    }
    out->host_path = cur;
    return true;
}

}  // namespace kx::card
