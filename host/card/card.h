// The memory card: a host folder. Camera paths ("A:/KX/SCRIPTS/x.c", or card
// relative "KX/SCRIPTS/x.c") map into it by the card-path rules both stand-ins
// share (shared/card/card_path.h): names match ignoring case, "..", other
// drives and links leading outside are refused with a reason.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace kxh::card {

// The card root (absolute, no links). set_root fails when it is not a folder.
bool set_root(const std::string& host_dir, std::string* error);
const std::string& root();

struct Resolved {
    std::string host_path;  // absolute host path inside the card
    bool exists = false;
    bool is_dir = false;
    bool folder_only = false;  // written with a trailing separator: names a folder
    bool missing = false;  // refused only because a folder on the way does not exist
    bool is_file() const { return exists && !is_dir; }
    bool file_name() const { return !is_dir && !folder_only; }  // a file is or may be here
};
// Maps a camera path. The last component may be missing (for creating); every
// folder above it must exist. On refusal returns false with error set.
bool resolve(const std::string& camera_path, Resolved* out, std::string* error);
// Same, but reports a refusal on the host log ("kxhost: card: ...").
bool resolve_logged(const char* op, const char* camera_path, Resolved* out);

// Names in a card folder (not "." or ".."), sorted; false when not a folder.
struct Entry { std::string name; bool is_dir; uint64_t size; };
bool list(const std::string& camera_dir, std::vector<Entry>* out, std::string* error);

// Whole file reads and writes through the card (host facilities and tests).
// write goes to NAME.kxtmp and renames it when whole: a failed write (the
// card full) leaves the old file and no temporary; the error says why.
bool read(const std::string& camera_path, std::string* data, std::string* error);
bool write(const std::string& camera_path, const std::string& data, std::string* error);

// The errno of a failed write means there is no room left on the card.
inline bool full(int error_number) { return error_number == ENOSPC || error_number == EDQUOT; }
// What a failed write says: "the card is full" or the system's reason.
std::string write_failure(int error_number);

// Camera path of the current image folder, with a trailing slash.
const char* dcim_dir();

// Closes every file and search handle the plug-ins left open.
void reset();
}  // namespace kxh::card
