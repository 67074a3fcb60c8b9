// The bench's memory card: a host folder (--card), the C streams and the FIO_
// file layer on it. Card paths never leave the folder.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "arm/emulator/bench.h"

namespace kxb {

namespace fs = std::filesystem;

std::string Bench::card_path(const std::string& path) const {
    if (opt_.card.empty())
        return "";
    std::string p = path;
    if (p.size() >= 3 && (p[0] == 'A' || p[0] == 'a') && p[1] == ':' && (p[2] == '/' || p[2] == '\\'))
        p = p.substr(3);
    std::replace(p.begin(), p.end(), '\\', '/');
    fs::path out = opt_.card;
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos)
            j = p.size();
        std::string part = p.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return "";  // nothing leaves the card
        // Names match without case, as on the camera's card.
        std::error_code ec;
        fs::path exact = out / part;
        if (!fs::exists(exact, ec) && fs::is_directory(out, ec)) {
            for (const auto& e : fs::directory_iterator(out, ec)) {
                std::string n = e.path().filename().string();
                if (n.size() == part.size() &&
                    std::equal(n.begin(), n.end(), part.begin(),
                               [](char a, char b) { return tolower((unsigned char)a) == tolower((unsigned char)b); })) {
                    exact = e.path();
                    break;
                }
            }
        }
        out = exact;
        if (fs::is_symlink(out, ec))
            return "";  // a link could point anywhere
    }
    return out.string();
}

uint32_t Bench::open_file(const std::string& path, const char* mode) {
    std::string host = card_path(path);
    if (host.empty())
        return 0;
    std::error_code ec;
    if (fs::is_directory(host, ec))
        return 0;
    FILE* f = fopen(host.c_str(), mode);
    if (!f)
        return 0;
    uint32_t h = next_file_++;
    files_[h] = f;
    return h;
}

void Bench::bind_card_ops() {
    auto op = [&](const std::string& name, std::function<void()> fn) {
        auto it = host_symbols_.find(name);
        if (it != host_symbols_.end() && it->second >= KXB_TRAP_BASE && it->second < KXB_TRAP_END)
            traps_[(it->second - KXB_TRAP_BASE) / 4] = std::move(fn);
    };
    auto size_of = [this](const std::string& path) -> int64_t {
        std::string host = card_path(path);
        std::error_code ec;
        if (host.empty() || !fs::is_regular_file(host, ec))
            return -1;
        auto n = fs::file_size(host, ec);
        return ec ? -1 : int64_t(std::min<uintmax_t>(n, 0x7FFFFFFF));
    };
    auto guest_buffer = [this](uint32_t addr, uint32_t n) {
        addr &= ~KXB_UNCACHED;
        return addr < KXB_RAM_SIZE && n <= KXB_RAM_SIZE - addr;
    };
    op("FIO_GetFileSize", [this, size_of] {
        int64_t n = size_of(cstr(arg(0)));
        if (n < 0) {
            ret(uint32_t(-1));
            return;
        }
        wr32(arg(1), uint32_t(n));
        ret(0);
    });
    op("GetFileSize", [this, size_of] { ret(uint32_t(int32_t(size_of(cstr(arg(0)))))); });
    op("FIO_Open", [this] {
        uint32_t mode = arg(1) & 3;
        std::string host = card_path(cstr(arg(0)));
        std::error_code ec;
        if (mode != 0 && !fs::exists(host, ec)) {
            ret(0);  // writing opens never create
            return;
        }
        ret(open_file(cstr(arg(0)), mode == 0 ? "rb" : "r+b"));
    });
    op("FIO_CreateFileEx", [this] { ret(open_file(cstr(arg(0)), "wb")); });
    auto io = [this, guest_buffer](bool write) {
        auto it = files_.find(arg(0));
        uint32_t buf = arg(1) & ~KXB_UNCACHED;
        int32_t n = int32_t(arg(2));
        if (it == files_.end() || n < 0 || !guest_buffer(buf, uint32_t(n))) {
            ret(uint32_t(-1));
            return;
        }
        size_t got = write ? fwrite(&ram_[buf], 1, size_t(n), it->second) : fread(&ram_[buf], 1, size_t(n), it->second);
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
        files_.erase(it);
        ret(0);
    });
    op("FIO_RemoveFile", [this] {
        std::string host = card_path(cstr(arg(0)));
        std::error_code ec;
        ret(!host.empty() && fs::is_regular_file(host, ec) && fs::remove(host, ec) ? 0 : uint32_t(-1));
    });
    op("FIO_RenameFile", [this] {
        std::string from = card_path(cstr(arg(0))), to = card_path(cstr(arg(1)));
        std::error_code ec;
        bool ok = !from.empty() && !to.empty() && fs::is_regular_file(from, ec) &&
                  (!fs::exists(fs::symlink_status(to, ec)) || fs::is_regular_file(fs::symlink_status(to, ec)));
        if (ok) {
            fs::rename(from, to, ec);
            ok = !ec;
        }
        ret(ok ? 0 : uint32_t(-1));
    });
    op("FIO_CreateDirectory", [this] {
        std::string host = card_path(cstr(arg(0)));
        std::error_code ec;
        ret(!host.empty() && (fs::create_directory(host, ec) || fs::is_directory(host, ec)) ? 0 : uint32_t(-1));
    });
    op("read_file", [this, guest_buffer] {
        uint32_t buf = arg(1);
        int32_t n = int32_t(arg(2));
        uint32_t h = open_file(cstr(arg(0)), "rb");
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
        int64_t n = size_of(path);
        uint32_t h = n >= 0 ? open_file(path, "rb") : 0;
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
        ram_[buf + got] = 0;
        if (arg(1))
            wr32(arg(1), uint32_t(got));
        ret(buf);
    });
    op("get_dcim_dir", [this] {
        if (!dcim_dir_)
            dcim_dir_ = guest_string("A:/DCIM/100KXCAM/");
        ret(dcim_dir_);
    });
}

}  // namespace kxb
