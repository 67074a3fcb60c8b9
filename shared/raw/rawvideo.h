// The raw video file the recorder writes: a fixed header and one record per kept
// frame, every number a little-endian 32-bit word.
//
//   file header, 64 bytes:
//     0 "KXRV"   4 version (1)   8 header bytes (64)
//     12 width   16 height   20 pitch (bytes per row)   24 frame bytes (pitch * height)
//     28 bits per pixel (14)   32 black level   36 white level
//     40 image area x1   44 y1   48 x2   52 y2   56 frames per second
//     60 frame count (written when the recording closes; 0 in an unfinished file)
//   frame record: 16 bytes + frame bytes:
//     0 "KXFR"   4 frame number, low word   8 high word   12 buffer number
//     16 the frame in the 14-bit packed layout
//
// Frame numbers are the live view's own (frames since the host started), so
// gaps show what the recorder dropped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "shared/raw/raw_frame.h"

namespace kx::raw {

constexpr uint32_t video_version = 1;
constexpr size_t video_header_bytes = 64;
constexpr size_t frame_record_bytes = 16;
constexpr int min_fps = 1, max_fps = 1000;

// A recording grows under NAME.part and gets its name when it is closed whole, so
// a kill never leaves a cut file under the name a reader trusts.
inline std::string part_path(const std::string& host_path) { return host_path + ".part"; }

class VideoWriter {
  public:
    ~VideoWriter();
    bool open(const std::string& host_path, const Geometry& g, int fps, std::string* error);
    // A failed add (the card full) cuts the file back to its last whole frame, so
    // close() still makes a sound recording of what was written.
    bool add(const uint8_t* frame, uint64_t number, uint32_t buffer, std::string* error);
    // Writes the frame count into the header, closes and renames the file to its
    // own name; false when anything failed.
    bool close(std::string* error);
    bool is_open() const { return fd_ >= 0; }
    // The last open or add failed for want of room on the card.
    bool card_full() const { return full_; }
    uint32_t frames() const { return frames_; }
    const std::string& path() const { return path_; }

  private:
    int fd_ = -1;
    bool full_ = false;
    Geometry g_;
    uint32_t frames_ = 0;
    std::string path_;
};

struct VideoFrame {
    uint64_t number = 0;
    uint32_t buffer = 0;
    std::vector<uint8_t> data;
};

struct Video {
    Geometry geometry;
    int fps = 0;
    uint32_t header_count = 0;  // 0 when the recording was not closed
    std::vector<VideoFrame> frames;
    std::string warning;  // a truncated last record, a count that disagrees, a rate outside 1..1000
};
// Reads a whole recording; false with a reason when it is not one. Frames up to a
// damaged record are kept and the damage is named in warning.
bool read_video(const std::string& host_path, Video* out, std::string* error);

}  // namespace kx::raw
