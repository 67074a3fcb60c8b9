// Card paths: how a camera path names a file of the memory card, the same for
// kxhost on both processors. The card is a host folder.
//
// The rules, as the camera's FAT card reads them:
// - "A:/KX/x", "A:KX/x", "/KX/x" and "KX/x" all name KX/x on the card; the
//   drive letter may be lower case, any other drive is refused.
// - "/" and "\" both separate names; empty and "." names are skipped.
// - Names match ignoring case (an exact match first, else the first in name
//   order).
// - ".." is refused, as is ':' after the drive and a NUL: nothing leaves the card.
// - A name followed by a separator (or "/.") names a folder: "f.txt/" and
//   "f.txt/." are refused when f.txt is a file, and a file is never created
//   under such a name.
// - Symbolic links are followed while they stay inside the card; a link that
//   leads outside (or nowhere) is refused.
#pragma once

#include <string>

namespace kx::card {

constexpr size_t kMaxPath = 511;

struct Path {
    std::string host_path;     // absolute host path inside the card
    bool exists = false;
    bool is_dir = false;
    bool folder_only = false;  // written with a trailing separator: names a folder
    bool missing = false;      // refused only because a folder on the way does not exist
    // An existing file, or a name a new file may take.
    bool file_name() const { return !is_dir && !folder_only; }
    bool is_file() const { return exists && !is_dir; }
};

// The card root as resolve() wants it: absolute, without links. False with a
// reason when dir is not a folder.
bool canonical_root(const std::string& dir, std::string* root, std::string* error);

// Maps a camera path into the card at root (from canonical_root). The last
// name may be missing (for creating); every folder above it must exist. On
// refusal returns false with error set (and out->missing when only a folder on
// the way is absent: an ordinary "no such file").
bool resolve(const std::string& root, const std::string& camera_path, Path* out, std::string* error);

// True when host_path (absolute, without links) is root or lies inside it.
bool inside(const std::string& root, const std::string& host_path);

}  // namespace kx::card
