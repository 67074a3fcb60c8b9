/*
 * Records frames through a fixed set of buffers whose indexes move from free_ to current_, then to
 * queue_, and back to free_ once offer() has written or dropped the contents. start() must succeed
 * before frame() does anything; stop() drains the queue, and a failed write in frame() ends the
 * recording through fail(). Writing happens inside these calls, on the caller's thread.
 */
#include "shared/raw/framevault.h"

#include <cstring>

namespace kx::raw {

bool Vault::start(const Geometry& g, int fps, const VaultCallbacks& cb, const VaultOptions& o,
                  const std::string& host_path, std::string* error) {
    if (active_) {
        *error = "already recording";
        return false;
    }
    if (!valid(g)) {
        *error = "no raw frame geometry";
        return false;
    }
    if (o.frames_per_buffer < 1 || o.frames_per_buffer > 64 || o.buffers < 2 || o.buffers > 64) {
        *error = "buffers must be 2 to 64 of 1 to 64 frames";
        return false;
    }
    // The file is opened before any member is reset, so a failure here leaves the vault inactive
    // with its previous statistics.
    if (!writer_.open(host_path, g, fps, error)) return false;
    g_ = g;
    cb_ = cb;
    opt_ = o;
    stats_ = VaultStats{};
    buffers_.assign((size_t)o.buffers, Buffer{});
    queue_.clear();
    free_.clear();
    // Filled in descending order because frame() takes from the back, so buffer 0 is used first.
    for (int i = o.buffers - 1; i >= 0; i--) {
        buffers_[(size_t)i].data.resize(g.frame_size() * (size_t)o.frames_per_buffer);
        buffers_[(size_t)i].numbers.resize((size_t)o.frames_per_buffer);
        free_.push_back(i);
    }
    current_ = -1;
    serial_ = 0;
    active_ = true;
    if (cb_.starting) cb_.starting();
    return true;
}

bool Vault::offer(int index, std::string* error) {
    Buffer& b = buffers_[(size_t)index];
    bool ok = true;
    if (b.fill > 0) {
        int keep = cb_.save_buffer ? cb_.save_buffer((kx_word)b.data.data(), (kx_word)b.serial, b.fill) : 1;
        if (keep) {
            for (int i = 0; i < b.fill && ok; i++) {
                ok = writer_.add(&b.data[g_.frame_size() * (size_t)i], b.numbers[(size_t)i], b.serial, error);
                if (ok) stats_.written++;
            }
            stats_.buffers_written++;
        } else {
            if (cb_.skip_buffer) cb_.skip_buffer((kx_word)b.serial, b.fill);
            stats_.dropped += (uint64_t)b.fill;
            stats_.buffers_dropped++;
        }
    }
    b.fill = 0;
    free_.push_back(index);
    return ok;
}

// The file keeps the frames written whole before the failure (a full card).
void Vault::fail(std::string* error) {
    std::string why;
    if (!writer_.close(&why)) *error += "; " + why;
    active_ = false;
    if (cb_.stopping) cb_.stopping();
}

bool Vault::frame(const uint8_t* packed, uint64_t number, std::string* error) {
    if (!active_) return true;
    if (current_ < 0) {
        // free_ is not empty here: whenever a filled buffer takes the last free one, the code
        // below offers the oldest and gets it back.
        current_ = free_.back();
        free_.pop_back();
        buffers_[(size_t)current_].fill = 0;
        buffers_[(size_t)current_].serial = serial_++;
    }
    Buffer& b = buffers_[(size_t)current_];
    uint8_t* slot = &b.data[g_.frame_size() * (size_t)b.fill];
    std::memcpy(slot, packed, g_.frame_size());
    b.numbers[(size_t)b.fill] = number;
    b.fill++;
    stats_.captured++;
    // The callback gets the stored copy, so changes it makes to the pixels end up in the recording
    // if the buffer is kept.
    if (cb_.skip_frame) cb_.skip_frame(slot);
    // With 5 buffers of 4 frames, the 20th frame fills the last free buffer and the one holding
    // frames 1 to 4 is offered; from then on one is offered every 4 frames.
    if (b.fill == opt_.frames_per_buffer) {
        queue_.push_back(current_);
        current_ = -1;
        // The next frame needs a free buffer: give up the oldest one now.
        if (free_.empty()) {
            int oldest = queue_.front();
            queue_.pop_front();
            if (!offer(oldest, error)) {
                fail(error);
                return false;
            }
        }
    }
    return true;
}

bool Vault::stop(std::string* error) {
    if (!active_) return true;
    bool ok = true;
    // The partly filled buffer is the newest, so it joins the queue last and the order stays
    // oldest first.
    if (current_ >= 0) {
        queue_.push_back(current_);
        current_ = -1;
    }
    while (!queue_.empty() && ok) {
        int i = queue_.front();
        queue_.pop_front();
        ok = offer(i, error);
    }
    queue_.clear();
    if (cb_.stopping) cb_.stopping();
    std::string why;
    // A close error is reported only when no write failed before it, so the first reason is kept.
    if (!writer_.close(&why) && ok) {
        *error = why;
        ok = false;
    }
    active_ = false;
    return ok;
}

}  // namespace kx::raw
