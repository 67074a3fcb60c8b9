// framevault: the raw video recorder. It captures live raw frames into a ring of
// buffers of a few frames each and, for every buffer it has to give up, asks the
// lightning trigger (the five framevault_cbr_ functions of a loaded module) whether
// to write it to the card or drop it. Without those functions every buffer is
// written, like a plain raw recorder.
//
// Per frame: the frame is copied into the current buffer and skip_frame(frame copy)
// is called. A full buffer joins the queue; when every buffer is queued, the oldest
// is offered: save_buffer(data, index, n) nonzero writes it, zero drops it after
// skip_buffer(index, n). Stopping offers the partly filled buffer and the queue
// oldest first, then calls stopping().
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "framework/types.h"
#include "shared/raw/rawvideo.h"

namespace kx::raw {

struct VaultCallbacks {
    int (*starting)(void) = nullptr;
    int (*stopping)(void) = nullptr;
    int (*skip_frame)(void* frame) = nullptr;
    int (*save_buffer)(kx_word data, kx_word index, int n) = nullptr;
    int (*skip_buffer)(kx_word index, int n) = nullptr;
    bool any() const { return starting || stopping || skip_frame || save_buffer || skip_buffer; }
};

struct VaultOptions {
    int frames_per_buffer = 4;  // 1 .. 64
    int buffers = 5;            // 2 .. 64
};

struct VaultStats {
    uint64_t captured = 0, written = 0, dropped = 0;
    uint32_t buffers_written = 0, buffers_dropped = 0;
};

class Vault {
  public:
    // Opens the recording file and calls starting(); false with a reason.
    bool start(const Geometry& g, int fps, const VaultCallbacks& cb, const VaultOptions& o,
               const std::string& host_path, std::string* error);
    // Captures one frame (packed, g.frame_size() bytes). false when writing failed:
    // the recording is then closed at its last whole frame and error says why.
    bool frame(const uint8_t* packed, uint64_t number, std::string* error);
    // Offers what is left, calls stopping(), closes the file.
    bool stop(std::string* error);
    bool active() const { return active_; }
    const VaultStats& stats() const { return stats_; }
    const std::string& path() const { return writer_.path(); }
    // The last write failed for want of room on the card.
    bool card_full() const { return writer_.card_full(); }
    const VaultOptions& options() const { return opt_; }

  private:
    struct Buffer {
        std::vector<uint8_t> data;
        std::vector<uint64_t> numbers;
        int fill = 0;
        uint32_t serial = 0;
    };
    bool offer(int index, std::string* error);
    void fail(std::string* error);

    bool active_ = false;
    Geometry g_;
    VaultCallbacks cb_;
    VaultOptions opt_;
    VaultStats stats_;
    VideoWriter writer_;
    std::vector<Buffer> buffers_;
    std::deque<int> queue_;   // full buffers, oldest first
    std::vector<int> free_;
    int current_ = -1;
    uint32_t serial_ = 0;
};

}  // namespace kx::raw
