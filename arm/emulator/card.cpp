// The bench's memory card: a host folder (--card), the C streams and the FIO_
// file layer on it, with the card-path rules kxhost uses (shared/card).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>

#include "arm/emulator/bench.h"
#include "shared/card/free_space.h"

namespace kxb {

namespace fs = std::filesystem;

// Turns a guest path into a host path under the card folder. A false return covers both an unset
// card root, which is silent, and a refused path, which is logged unless a folder on the way is
// absent. A true return does not mean the file is there: callers still check exists, is_file() or
// file_name().
bool Bench::card_resolve(const char* op, const std::string& path, kx::card::Path* out) {
    *out = kx::card::Path{};
    if (card_root_.empty())
        return false;
    std::string error;
    if (kx::card::resolve(card_root_, path, out, &error))
        return true;
    if (!out->missing)  // an absent folder on the way is an ordinary "no such file"
        log(std::string("kxbench: card: ") + op + "(\"" + path + "\") refused: " + error);
    return false;
}

// The empty string stands for any failure; a path that comes back may name a file that does not
// exist yet.
std::string Bench::card_path(const std::string& path) {
    kx::card::Path p;
    return card_resolve("card", path, &p) ? p.host_path : "";
}

// Opens a host stream and files it under a new handle, with 0 as the failure value. The test on
// the first letter covers both "rb" and "r+b", so only "wb" gets past a missing file.
uint32_t Bench::open_file(const char* op, const std::string& path, const char* mode) {
    kx::card::Path p;
    if (!card_resolve(op, path, &p) || !p.file_name() || (mode[0] == 'r' && !p.exists))
        return 0;
    FILE* f = fopen(p.host_path.c_str(), mode);
    if (!f)
        return 0;
    uint32_t h = next_file_++;
    files_[h] = f;
    return h;
}

void Bench::bind_card_ops() {
    // Installs a handler only if the name has an address inside the trap area, and otherwise drops
    // it. Slots are 4 bytes apart, so a symbol at KXB_TRAP_BASE + 8 lands in traps_[2].
    auto op = [&](const std::string& name, std::function<void()> fn) {
        auto it = host_symbols_.find(name);
        if (it != host_symbols_.end() && it->second >= KXB_TRAP_BASE && it->second < KXB_TRAP_END)
            traps_[(it->second - KXB_TRAP_BASE) / 4] = std::move(fn);
    };
    // Gives -1 for a folder, a missing file or a refused path. Sizes are capped at 0x7FFFFFFF so
    // that a 3 GB file still reads as a positive 32-bit number and cannot be mistaken for the
    // error.
    auto size_of = [this](const char* op, const std::string& path) -> int64_t {
        kx::card::Path p;
        std::error_code ec;
        if (!card_resolve(op, path, &p) || !p.is_file())
            return -1;
        auto n = fs::file_size(p.host_path, ec);
        return ec ? -1 : int64_t(std::min<uintmax_t>(n, 0x7FFFFFFF));
    };
    // Compares n with the room left after addr instead of adding the two, since the sum could wrap
    // past 32 bits and let a huge length through.
    auto guest_buffer = [this](uint32_t addr, uint32_t n) {
        addr &= ~KXB_UNCACHED;
        return addr < KXB_RAM_SIZE && n <= KXB_RAM_SIZE - addr;
    };
    op("FIO_GetFileSize", [this, size_of] {
        int64_t n = size_of("FIO_GetFileSize", cstr(arg(0)));
        if (n < 0) {
            ret(uint32_t(-1));
            return;
        }
        wr32(arg(1), uint32_t(n));
        ret(0);
    });
    // Returns the size itself, where FIO_GetFileSize stores it through a pointer and returns a
    // status.
    op("GetFileSize", [this, size_of] { ret(uint32_t(int32_t(size_of("GetFileSize", cstr(arg(0)))))); });
    op("FIO_GetFileTime", [this] {
        // A folder has no time to tell: the interpreter's mtime raises for it.
        kx::card::Path p;
        struct stat sb;
        if (!card_resolve("FIO_GetFileTime", cstr(arg(0)), &p) || !p.is_file() ||
            stat(p.host_path.c_str(), &sb) != 0 || sb.st_mtime < 0) {
            ret(uint32_t(-1));
            return;
        }
        // The result pointer is optional: with 0 the call still succeeds and just tells that the
        // file has a time.
        if (arg(1))
            wr32(arg(1), uint32_t(sb.st_mtime));
        ret(0);
    });
    op("FIO_Open", [this] {
        // Writing opens never create ("r+b" needs the file).
        uint32_t mode = arg(1) & 3;
        ret(open_file("FIO_Open", cstr(arg(0)), mode == 0 ? "rb" : "r+b"));
    });
    // "wb" empties a file that already exists.
    op("FIO_CreateFileEx", [this] { ret(open_file("FIO_CreateFileEx", cstr(arg(0)), "wb")); });
    auto io = [this, guest_buffer](bool write) {
        auto it = files_.find(arg(0));
        uint32_t buf = arg(1) & ~KXB_UNCACHED;
        // Taken as signed so that a length of 0x80000000 or more turns negative and is refused
        // below.
        int32_t n = int32_t(arg(2));
        if (it == files_.end() || n < 0 || !guest_buffer(buf, uint32_t(n))) {
            ret(uint32_t(-1));
            return;
        }
        size_t got = write ? fwrite(&ram_[buf], 1, size_t(n), it->second) : fread(&ram_[buf], 1, size_t(n), it->second);
        // The bytes read may land on code that has already run, whose translation would then be
        // stale. A write to the card leaves RAM as it was.
        if (!write)
            invalidate_code(buf, uint32_t(got));
        ret(uint32_t(got));
    };
    op("FIO_ReadFile", [io] { io(false); });
    op("FIO_WriteFile", [io] { io(true); });
    op("FIO_CloseFile", [this] {
        auto it = files_.find(arg(0));
        if (it == files_.end()) {
            ret(uint32_t(-1));
            return;
        }
        fclose(it->second);
        // Dropping the handle makes a second close, or a later read or write with it, return -1
        // instead of touching a closed stream.
        files_.erase(it);
        ret(0);
    });
    op("FIO_RemoveFile", [this] {
        kx::card::Path p;
        std::error_code ec;
        // The is_file() test matters because fs::remove would also delete an empty folder.
        ret(card_resolve("FIO_RemoveFile", cstr(arg(0)), &p) && p.is_file() && fs::remove(p.host_path, ec)
                ? 0
                : uint32_t(-1));
    });
    op("FIO_RenameFile", [this] {
        // A file onto a new name or over a file, both inside the card.
        kx::card::Path from, to;
        std::error_code ec;
        bool ok = card_resolve("FIO_RenameFile", cstr(arg(0)), &from) && from.is_file() &&
                  card_resolve("FIO_RenameFile", cstr(arg(1)), &to) && to.file_name();
        if (ok) {
            fs::rename(from.host_path, to.host_path, ec);
            ok = !ec;
        }
        ret(ok ? 0 : uint32_t(-1));
    });
    op("FIO_CreateDirectory", [this] {
        kx::card::Path p;
        std::error_code ec;
        // A folder that is already there counts as success, a file of that name as failure. Only
        // the last level is created.
        bool ok = card_resolve("FIO_CreateDirectory", cstr(arg(0)), &p) &&
                  (p.exists ? p.is_dir : fs::create_directory(p.host_path, ec));
        ret(ok ? 0 : uint32_t(-1));
    });
    op("read_file", [this, guest_buffer] {
        uint32_t buf = arg(1);
        int32_t n = int32_t(arg(2));
        uint32_t h = open_file("read_file", cstr(arg(0)), "rb");
        // The file is opened before the length and buffer are checked, so a refusal here has to
        // close the handle again.
        if (!h || n < 0 || !guest_buffer(buf, uint32_t(n))) {
            if (h) {
                fclose(files_[h]);
                files_.erase(h);
            }
            ret(uint32_t(-1));
            return;
        }
        size_t got = fread(&ram_[buf & ~KXB_UNCACHED], 1, size_t(n), files_[h]);
        fclose(files_[h]);
        files_.erase(h);
        ret(uint32_t(got));
    });
    op("read_entire_file", [this, size_of] {
        std::string path = cstr(arg(0));
        int64_t n = size_of("read_entire_file", path);
        uint32_t h = n >= 0 ? open_file("read_entire_file", path, "rb") : 0;
        // One byte more than the file is allocated for the closing zero: a 100-byte file takes
        // 101, and an empty file still gets a valid buffer.
        uint32_t buf = h ? heap_alloc(uint32_t(n) + 1, 32) : 0;
        if (!buf) {
            if (h) {
                fclose(files_[h]);
                files_.erase(h);
            }
            ret(0);
            return;
        }
        size_t got = fread(&ram_[buf], 1, size_t(n), files_[h]);
        fclose(files_[h]);
        files_.erase(h);
        // The zero follows the bytes actually read, so a short read is still terminated in the
        // right place.
        ram_[buf + got] = 0;
        if (arg(1))
            wr32(arg(1), uint32_t(got));
        ret(buf);
    });
    op("get_card_free_kb", [this] { ret(uint32_t(kx::card::free_kb(card_root_))); });
    op("get_dcim_dir", [this] {
        // The guest string is made on the first call and its address is handed out again
        // afterwards.
        if (!dcim_dir_)
            dcim_dir_ = guest_string("A:/DCIM/100KXCAM/");
        ret(dcim_dir_);
    });
}

}  // namespace kxb
