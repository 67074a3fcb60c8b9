// What the C script runner needs of the host on the bench: the card's folder
// search, module_load and module_unload of the compiler object (module_exec is
// firmware code that calls into the loaded object, firmware/modules.cpp), and the
// symbol file with the firmware addresses of what scripts may call, written at
// boot as the camera's host firmware writes it.
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "arm/emulator/bench.h"
#include "shared/script_names/script_names.h"

namespace kxb {
namespace fs = std::filesystem;
namespace {

constexpr uint32_t kDirentSize = 160;
constexpr uint32_t kDirentName = 16;
constexpr uint32_t kAttrFolder = 0x10;

}  // namespace

void Bench::bind_script_ops() {
    auto op = [&](const std::string& name, std::function<void()> fn) {
        auto it = host_symbols_.find(name);
        if (it != host_symbols_.end() && it->second >= KXB_TRAP_BASE && it->second < KXB_TRAP_END)
            traps_[(it->second - KXB_TRAP_BASE) / 4] = std::move(fn);
    };

    // Folder search: entries in name order, "." and ".." never; bit 0 of the
    // handle set on failure (no folder, no entries).
    auto fill = [this](uint32_t rec, const std::tuple<std::string, bool, uint32_t>& e) {
        rec &= ~KXB_UNCACHED;
        if (rec > KXB_RAM_SIZE - kDirentSize)
            return;
        memset(&ram_[rec], 0, kDirentSize);
        wr32(rec, std::get<1>(e) ? kAttrFolder : 0);
        wr32(rec + 4, std::get<2>(e));
        const std::string& n = std::get<0>(e);
        memcpy(&ram_[rec + kDirentName], n.data(), std::min<size_t>(n.size(), kDirentSize - kDirentName - 1));
    };
    op("FIO_FindFirstEx", [this, fill] {
        kx::card::Path p;
        std::error_code ec;
        if (!card_resolve("FIO_FindFirstEx", cstr(arg(0)), &p) || !p.exists || !p.is_dir) {
            ret(1);
            return;
        }
        const std::string& host = p.host_path;
        Search s;
        for (const auto& e : fs::directory_iterator(host, ec)) {
            bool folder = e.is_directory(ec);
            uint32_t size = folder ? 0 : uint32_t(std::min<uintmax_t>(e.file_size(ec), 0xFFFFFFFFu));
            s.entries.emplace_back(e.path().filename().string(), folder, size);
        }
        std::sort(s.entries.begin(), s.entries.end());
        if (s.entries.empty()) {
            ret(1);
            return;
        }
        fill(arg(1), s.entries[0]);
        s.next = 1;
        uint32_t h = next_search_;
        next_search_ += 2;  // bit 0 stays clear
        searches_[h] = std::move(s);
        ret(h);
    });
    op("FIO_FindNextEx", [this, fill] {
        auto it = searches_.find(arg(0));
        if (it == searches_.end()) {
            ret(uint32_t(-1));
            return;
        }
        if (it->second.next >= it->second.entries.size()) {
            ret(1);
            return;
        }
        fill(arg(1), it->second.entries[it->second.next++]);
        ret(0);
    });
    op("FIO_CleanupAfterFindNext_maybe", [this] { searches_.erase(arg(0)); });

    // The compiler object, from the card: linked into a guest block of its own.
    op("module_load", [this] {
        std::string path = cstr(arg(0));
        kx::card::Path p;
        Module m;
        std::string why;
        if (!card_resolve("module_load", path, &p) || !p.is_file()) {
            console_write("kxbench: module_load(" + path + "): no such file on the card\n");
            ret(0);
        } else if (uint32_t h = load_object(p.host_path, path, &why)) {
            ret(h);
        } else {
            console_write("kxbench: module_load(" + path + "): " + why + "\n");
            ret(0);
        }
    });
    op("module_unload", [this] {
        if (!unload_object(arg(0)))
            console_write("kxbench: module_unload: not a loaded object\n");
    });
    traps_[(KXB_TRAP(KXB_T_MODULE_SYM) - KXB_TRAP_BASE) / 4] = [this] {
        auto it = objects_.find(arg(0));
        std::string name = cstr(arg(1), 256);
        if (it == objects_.end()) {
            console_write("kxbench: module_exec: not a loaded object\n");
            ret(0);
            return;
        }
        auto f = it->second.symbols.find(name);
        if (f == it->second.symbols.end()) {
            console_write("kxbench: module_exec: " + it->second.path + " has no function " + name + "\n");
            ret(0);
            return;
        }
        ret(f->second);
    };
}

std::string Bench::symbol_file_text() const {
    std::string text;
    auto add = [&](const std::string& name) {
        auto it = host_symbols_.find(name);
        if (it == host_symbols_.end() || !exports_.count(name) || !it->second)
            return;
        char line[160];
        snprintf(line, sizeof line, "%x %s\n", it->second, name.c_str());
        text += line;
    };
    for (const char* n : kx::script_names::callable_names)
        add(n);
    // the compiler's helpers: the export lists' "__" names (framework/exports/arm)
    for (const std::string& n : exports_)
        if (n.rfind("__", 0) == 0)
            add(n);
    return text;
}

uint32_t Bench::load_object(const std::string& host_path, const std::string& name, std::string* why) {
    Module m;
    if (!link_object(host_path, true, &m, why))
        return 0;
    m.path = name;
    uint32_t h = m.base;
    objects_[h] = std::move(m);
    update_symbol_script();
    return h;
}

bool Bench::unload_object(uint32_t handle) {
    auto it = objects_.find(handle);
    if (it == objects_.end())
        return false;
    invalidate_code(it->second.base, it->second.size);
    profile_fold(it->second.base, it->second.base + it->second.size);
    code_map_.remove_owner(it->second.code_owner);
    heap_free(it->second.base);
    objects_.erase(it);
    update_symbol_script();
    return true;
}

bool Bench::write_symbol_file(std::string* error) {
    if (card_root_.empty())
        return true;
    std::string text = symbol_file_text();
    // into the card's KX/modules folder, whatever the case of its name
    kx::card::Path p;
    std::error_code ec;
    std::string dir = (fs::path(card_root_) / "KX" / "modules").string();
    if (card_resolve("symbols", "KX/modules", &p))
        dir = p.host_path;
    fs::create_directories(dir, ec);
    std::string host = (fs::path(dir) / "5D3_113.sym").string();
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
        if (error)
            *error = "cannot write " + host;
        return false;
    }
    return true;
}

}  // namespace kxb
