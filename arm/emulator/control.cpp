// Acting on the camera as its user would (framework/ops/control.h) on the
// bench: the clock, the shutter, buttons, property requests, movie recording.
//
// Guest code cannot run inside a trap, so a property change asked for by a
// task (or a callback) is queued: the task yields at once and the handlers run
// before it resumes, in the order of the requests (deliver_requests).
#include <cstddef>
#include <cstdio>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "arm/emulator/bench.h"
#include "shared/card/picture_numbers.h"
#include "shared/scene/image_file.h"
#include "framework/ops/camera.h"
#include "framework/ops/control.h"
#include "shared/overlay/overlay.h"

namespace kxb {
namespace {
namespace fs = std::filesystem;

constexpr const char* kImageFolder = "A:/DCIM/100KXCAM/";
constexpr const char* kPrefix = "IMG_";
constexpr int kPictureWidth = 180, kPictureHeight = 120;  // the screen, a quarter each way

// A baseline JPEG of the overlay, scaled down; false when the file cannot be written.
bool write_jpeg(const std::string& host_path) {
    std::vector<uint8_t> rgb(size_t(kx::overlay::width) * kx::overlay::height * 3);
    kx::overlay::composite_rgb(rgb.data());
    const int sx = kx::overlay::width / kPictureWidth, sy = kx::overlay::height / kPictureHeight;
    std::vector<uint8_t> small(size_t(kPictureWidth) * kPictureHeight * 3);
    for (int y = 0; y < kPictureHeight; y++)
        for (int x = 0; x < kPictureWidth; x++)
            for (int ch = 0; ch < 3; ch++) {
                unsigned sum = 0;
                for (int dy = 0; dy < sy; dy++)
                    for (int dx = 0; dx < sx; dx++)
                        sum += rgb[(size_t(y * sy + dy) * kx::overlay::width + size_t(x * sx + dx)) * 3 + ch];
                small[(size_t(y) * kPictureWidth + x) * 3 + ch] = uint8_t(sum / unsigned(sx * sy));
            }
    return kx::scene::write_jpeg(host_path, small.data(), kPictureWidth, kPictureHeight, 85);
}

}  // namespace

void Bench::request_prop(uint32_t id, const uint8_t* value, uint32_t length) {
    prop_values_[id].assign(value, value + length);
    prop_queue_.push_back({id, std::vector<uint8_t>(value, value + length)});
    if (current_task_ >= 0) {
        // The task resumes after the handlers have seen the change.
        tasks_[size_t(current_task_)].wake_ms = now_ms_;
        stop_ = Stop::Yield;
        uc_emu_stop(uc_);
    }
}

bool Bench::deliver_requests(std::string* error) {
    bool ok = true;
    while (!prop_queue_.empty()) {
        auto [id, value] = prop_queue_.front();
        prop_queue_.pop_front();
        uint32_t buf = heap_alloc(uint32_t(std::max<size_t>(value.size(), 8)));
        if (!buf) {
            if (error) *error = "no memory for a property value";
            return false;
        }
        memset(&ram_[buf], 0, std::max<size_t>(value.size(), 8));
        memcpy(&ram_[buf], value.data(), value.size());
        for (const PropHandler& p : props_)
            if (p.id == id) ok &= call(p.handler, {id, 0, buf, uint32_t(value.size())}, nullptr, error);
        heap_free(buf);
    }
    return ok;
}

std::string Bench::take_picture() {
    // The image folder and its parent are made when missing, one level at a time
    // (the card rules resolve only names whose folders exist).
    std::string folder;
    std::error_code ec;
    for (const char* level : {"A:/DCIM/", kImageFolder}) {
        kx::card::Path p;
        folder = card_resolve("take_picture", level, &p) && (p.exists || fs::create_directory(p.host_path, ec))
                     ? p.host_path
                     : "";
    }
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        console_write("kxbench: picture not saved: no image folder on the card\n");
        return "";
    }
    // kxhost's rule: after the highest number, never over a file on the card.
    if (!next_picture_) next_picture_ = kx::card::first_picture_number(folder);
    int n = kx::card::free_picture_number(next_picture_, [&](int k) {
        kx::card::Path p;
        return !card_resolve("take_picture", std::string(kImageFolder) + kx::card::picture_name(kPrefix, k), &p) ||
               p.exists;
    });
    if (!n) {
        console_write("kxbench: picture not saved: no free number for " + std::string(kPrefix) + "\n");
        return "";
    }
    next_picture_ = n % 9999 + 1;
    const std::string name = kx::card::picture_name(kPrefix, n);
    // Written whole under a temporary name first, as kxhost does.
    const std::string host = (fs::path(folder) / name).string(), part = host + ".part";
    if (!write_jpeg(part) || rename(part.c_str(), host.c_str()) != 0) {
        std::remove(part.c_str());
        console_write("kxbench: picture not saved: cannot write " + name + "\n");
        return "";
    }
    std::string path = std::string(kImageFolder) + name;
    console_write("kxbench: picture " + path + "\n");
    return path;
}

void Bench::set_recording(bool on) {
    auto it = prop_values_.find(KX_PROP_MVR_REC_START);
    bool now = it != prop_values_.end() && it->second.size() >= 4 && it->second[0];
    if (on) console_write("[movie_start]\n");
    if (now == on) return;
    if (!on) console_write("[movie_stop]\n");
    uint32_t v = on ? 1 : 0;
    request_prop(KX_PROP_MVR_REC_START, reinterpret_cast<const uint8_t*>(&v), 4);
}

void Bench::bind_control_ops() {
    auto op = [&](const std::string& name, std::function<void()> fn) {
        auto it = host_symbols_.find(name);
        if (it != host_symbols_.end() && it->second >= KXB_TRAP_BASE && it->second < KXB_TRAP_END)
            traps_[(it->second - KXB_TRAP_BASE) / 4] = std::move(fn);
    };
    // The camera's defaults, as kxhost has them.
    for (auto [id, v] : {std::pair<uint32_t, uint32_t>{KX_PROP_ISO, 400}, {KX_PROP_SHUTTER, 8000},
                         {KX_PROP_APERTURE, 56}, {KX_PROP_MVR_REC_START, 0}})
        prop_values_[id].assign(reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 4);

    op("get_ms_clock", [this] { ret(uint32_t(now_ms_)); });
    op("take_picture", [this] {
        uint32_t buf = arg(0) & ~KXB_UNCACHED;
        int32_t size = int32_t(arg(1));
        bool room = buf < KXB_RAM_SIZE && size > 0 && uint32_t(size) <= KXB_RAM_SIZE - buf;
        if (room) ram_[buf] = 0;
        std::string path = take_picture();
        if (path.empty() || !room || path.size() >= size_t(size)) {
            ret(0);
            return;
        }
        memcpy(&ram_[buf], path.c_str(), path.size() + 1);
        ret(1);
    });
    op("button_inject", [this] {
        int b = int(arg(0));
        bool pressed = arg(1) != 0;
        if (b <= 0 || b >= KX_BUTTON_COUNT) {
            ret(uint32_t(-1));
            return;
        }
        bool was = held_[b];
        held_[b] = pressed;
        ret(0);
        // The default actions: the full press takes a picture, Record toggles recording.
        if (pressed && !was && b == KX_BUTTON_FULL) take_picture();
        if (pressed && !was && b == KX_BUTTON_RECORD) {
            auto it = prop_values_.find(KX_PROP_MVR_REC_START);
            set_recording(!(it != prop_values_.end() && !it->second.empty() && it->second[0]));
        }
    });
    op("button_held", [this] {
        int b = int(arg(0));
        if (b <= 0 || b >= KX_BUTTON_COUNT) {
            ret(uint32_t(-1));
            return;
        }
        ret(held_[b] || (b == KX_BUTTON_HALF && held_[KX_BUTTON_FULL]) ? 1 : 0);
    });
    op("get_halfshutter_pressed", [this] { ret(held_[KX_BUTTON_HALF] || held_[KX_BUTTON_FULL] ? 1 : 0); });
    op("prop_read", [this] {
        uint32_t id = arg(0), buf = arg(1) & ~KXB_UNCACHED;
        int32_t size = int32_t(arg(2));
        auto it = prop_values_.find(id);
        if (it == prop_values_.end()) {
            ret(uint32_t(-1));
            return;
        }
        if (buf && size > 0 && buf < KXB_RAM_SIZE && uint32_t(size) <= KXB_RAM_SIZE - buf)
            memcpy(&ram_[buf], it->second.data(), std::min(it->second.size(), size_t(size)));
        ret(uint32_t(it->second.size()));
    });
    op("prop_request", [this] {
        uint32_t id = arg(0), buf = arg(1) & ~KXB_UNCACHED;
        int32_t length = int32_t(arg(2));
        if (!arg(1) || length <= 0 || length > KX_PROP_MAX_LENGTH || buf >= KXB_RAM_SIZE ||
            uint32_t(length) > KXB_RAM_SIZE - buf) {
            ret(uint32_t(-1));
            return;
        }
        ret(0);
        request_prop(id, &ram_[buf], uint32_t(length));
    });
    op("movie_start", [this] { set_recording(true); });
    op("movie_stop", [this] { set_recording(false); });
}

}  // namespace kxb
