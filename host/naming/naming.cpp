// Image file naming: the prefix (the camera's own "IMG_" or one a plug-in
// installed) and picture taking, which writes a picture of the scene
// (host/scene) named prefix + four-digit counter + ".JPG" into the current
// image folder.
//
// Installed prefixes stack: each file_prefix_set gets a fresh key, the newest
// one is in use, and file_prefix_reset(key) takes exactly that one out again.
#include "naming.h"


#include <fcntl.h>
#include <stdio.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/ops/files.h"
#include "framework/ops/naming.h"
#include "host/card/card.h"
#include "shared/card/picture_numbers.h"
#include "host/core/core.h"
#include "host/events/events.h"
#include "host/scenario/scenario.h"
#include "host/scene/scene.h"

namespace kxh::naming {
namespace {

constexpr const char* camera_prefix = "IMG_";

struct Installed {
    uint32_t key;
    std::string prefix;
};

std::mutex m;
std::vector<Installed> installed;  // oldest first; the last one is in use
uint32_t next_key = 1;
int next_number = 1;
// What get_file_prefix hands out: stays valid and NUL-terminated, changes in place.
char current[prefix_length + 1] = "IMG_";

void publish_locked() {
    const std::string& p = installed.empty() ? std::string(camera_prefix) : installed.back().prefix;
    memcpy(current, p.c_str(), prefix_length + 1);
}

// The number after the highest ????NNNN.JPG already in the image folder.
int first_free_number() {
    card::Resolved r;
    std::string error;
    if (!card::resolve(card::dcim_dir(), &r, &error) || !r.exists) return 1;
    return kx::card::first_picture_number(r.host_path);
}

// Half-written pictures a kill left behind (NAME.JPG.part) are no pictures.
void remove_partial_pictures() {
    card::Resolved r;
    std::string error;
    if (!card::resolve(card::dcim_dir(), &r, &error) || !r.exists) return;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(r.host_path, ec)) {
        std::string n = e.path().filename().string();
        if (n.size() == 17 && n.compare(8, 9, ".JPG.part") == 0 && e.is_regular_file(ec)) {
            kxh::log("naming: removed the unfinished picture %s", n.c_str());
            std::filesystem::remove(e.path(), ec);
        }
    }
}

}  // namespace

bool valid_prefix(const char* text) {
    if (!text) return false;
    for (int i = 0; i < prefix_length; i++) {
        char c = text[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return text[prefix_length] == 0;
}

std::string prefix() {
    std::lock_guard g(m);
    return current;
}

uint32_t set_prefix(const char* text) {
    if (!valid_prefix(text)) return 0;
    std::lock_guard g(m);
    uint32_t key = next_key++;
    if (next_key == 0) next_key = 1;
    installed.push_back({key, text});
    publish_locked();
    return key;
}

bool reset_prefix(uint32_t key, std::string* withdrawn) {
    std::lock_guard g(m);
    for (auto it = installed.begin(); it != installed.end(); ++it)
        if (it->key == key) {
            if (withdrawn) *withdrawn = it->prefix;
            installed.erase(it);
            publish_locked();
            return true;
        }
    return false;
}

namespace {
using kx::card::picture_name;

// The first number from `from` on whose name is not on the card (names match
// case-insensitively there); 0 when all 9999 are taken.
int free_number(const std::string& dir, const std::string& pfx, int from) {
    return kx::card::free_picture_number(from, [&](int n) {
        card::Resolved r;
        std::string ignored;
        return !card::resolve(dir + picture_name(pfx, n), &r, &ignored) || r.exists;
    });
}
}  // namespace

bool take_picture(std::string* path, std::string* error) {
    std::string pfx;
    int from;
    {
        std::lock_guard g(m);
        pfx = current;
        from = next_number;
    }
    const std::string dir = get_dcim_dir();  // creates the folder
    int n = free_number(dir, pfx, from);
    if (!n) {
        *error = "no free number for " + pfx + " (" + picture_name(pfx, 1) + " to " + picture_name(pfx, 9999) +
                 " all exist)";
        return false;
    }
    card::Resolved r;
    if (!card::resolve(dir + picture_name(pfx, n), &r, error)) return false;
    // Written under a temporary name and renamed when whole, never over a file:
    // a kill leaves no half picture, and a name taken meanwhile is skipped.
    const std::string part = r.host_path + ".part";
    if (!scene::write_picture(part, error)) {
        // A full card takes no half picture either: the camera goes on without it.
        std::remove(part.c_str());
        *error += " (" + picture_name(pfx, n) + " not written)";
        return false;
    }
    for (;;) {
        if (renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, r.host_path.c_str(), RENAME_NOREPLACE) == 0) break;
        int e = errno;
        if (e != EEXIST || !(n = free_number(dir, pfx, n % 9999 + 1)) ||
            !card::resolve(dir + picture_name(pfx, n), &r, error)) {
            std::remove(part.c_str());
            if (error->empty())
                *error = e == EEXIST ? "no free number for " + pfx
                                     : "cannot write " + r.host_path + ": " + card::write_failure(e);
            return false;
        }
    }
    {
        std::lock_guard g(m);
        next_number = n % 9999 + 1;
    }
    *path = dir + picture_name(pfx, n);
    return true;
}

void reset() {
    std::lock_guard g(m);
    installed.clear();
    next_key = 1;
    next_number = 1;
    publish_locked();
}

namespace {

FacilityRegistrar facility({
    .name = "naming",
    .order = 110,
    .boot =
        [] {
            reset();
            remove_partial_pictures();
            int n = first_free_number();
            {
                std::lock_guard g(m);
                next_number = n;
            }
            events::on_picture([] {
                std::string path, error;
                if (!take_picture(&path, &error))
                    log("picture not saved: %s", error.c_str());
                else
                    log("picture %s", path.c_str());
            });
        },
    .shutdown = [] { reset(); },
});

// -- scenario -----------------------------------------------------------------------

std::string cmd_prefix(const std::vector<std::string>& a) {
    if (a.size() == 2 && a[0] == "expect") {
        std::string p = prefix();
        if (p != a[1]) return "prefix is \"" + p + "\", not \"" + a[1] + "\"";
        return "";
    }
    if (a.size() == 1 && a[0] == "show") {
        log("prefix %s", prefix().c_str());
        return "";
    }
    return "usage: prefix expect \"TEXT\" | show";
}

// The card file exists and holds a whole JPEG (start and end markers).
std::string cmd_expect_picture(const std::vector<std::string>& a) {
    if (a.size() != 1 && !(a.size() == 2 && a[0] == "not"))
        return "usage: expect-picture [not] NAME.JPG (in the image folder)";
    bool absent = a.size() == 2;
    const std::string& name = a.back();
    if (name.find('/') != std::string::npos) return "expect-picture: a file name, not a path";
    card::Resolved r;
    std::string error;
    if (!card::resolve(card::dcim_dir() + name, &r, &error)) return "expect-picture: " + error;
    if (absent) return r.exists ? "picture " + name + " exists" : "";
    if (!r.exists) return "no picture " + name + " in " + card::dcim_dir();
    FILE* f = fopen(r.host_path.c_str(), "rb");
    if (!f) return "cannot read " + name;
    std::vector<unsigned char> d;
    unsigned char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) d.insert(d.end(), buf, buf + n);
    fclose(f);
    if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8 || d[d.size() - 2] != 0xFF || d[d.size() - 1] != 0xD9)
        return "picture " + name + " is not a JPEG";
    return "";
}

// Before boot: the words' shape.
std::string check_prefix(const std::vector<std::string>& a) {
    if ((a.size() == 2 && a[0] == "expect") || (a.size() == 1 && a[0] == "show")) return "";
    return "usage: prefix expect \"TEXT\" | show";
}
std::string check_expect_picture(const std::vector<std::string>& a) {
    if (a.size() != 1 && !(a.size() == 2 && a[0] == "not"))
        return "usage: expect-picture [not] NAME.JPG (in the image folder)";
    if (a.back().find('/') != std::string::npos) return "expect-picture: a file name, not a path";
    return "";
}

scenario::CommandRegistrar c1("prefix", "expect \"<text>\" | show", "the picture file prefix in use / logs it", cmd_prefix, check_prefix);
scenario::CommandRegistrar c2("expect-picture", "[not] <NAME.JPG>", "a whole JPEG of that name is (not) in the image folder", cmd_expect_picture, check_expect_picture);

}  // namespace
}  // namespace kxh::naming

// -- the plug-ins' names --------------------------------------------------------------
using namespace kxh;

extern "C" const char* get_file_prefix(void) { return naming::current; }

extern "C" kx_word file_prefix_set(const char* text) {
    uint32_t key = naming::set_prefix(text);
    if (!key)
        log("file_prefix_set: refused \"%.16s\": four characters of A-Z, 0-9 and _", text ? text : "(null)");
    else
        log("file prefix %s set (key %u)", text, key);
    return kx_word(key);
}

extern "C" int file_prefix_reset(kx_word key) {
    std::string withdrawn;
    if (key > 0xFFFFFFFFu || !naming::reset_prefix(uint32_t(key), &withdrawn)) {
        log("file_prefix_reset: no prefix with key %lu", (unsigned long)key);
        return -1;
    }
    log("file prefix %s withdrawn (key %lu)", withdrawn.c_str(), (unsigned long)key);
    return 0;
}
