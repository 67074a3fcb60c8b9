/*
 * Writes recordings of packed frames and reads them back. VideoWriter goes through open, add for
 * each frame and close: the header is first written with a frame count of 0, the records are
 * appended to the .part file, and close fills in the count and renames the file. The writer's
 * descriptor tells whether a recording is open, and its frame count also gives the length to cut
 * back to after a failed write. read_video checks the header strictly but is lenient with the
 * records, keeping the whole frames before any damage.
 */
#include "shared/raw/rawvideo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kx::raw {

namespace {

void put32(uint8_t* p, uint32_t v) {
    // Bytes are placed one by one, so the file is little-endian whatever the host's byte order.
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

uint32_t get32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}


// Writes all of it; false with errno set.
bool write_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        // A signal that arrived before anything was written is no failure; the same bytes are
        // tried again.
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            // A write of 0 bytes sets no errno, so one is supplied for the callers that turn errno
            // into a message.
            if (w == 0) errno = EIO;
            return false;
        }
        // write may take part of the data, so the loop goes on from where it stopped.
        p += w;
        n -= (size_t)w;
    }
    return true;
}

std::string reason(int error_number) {
    return error_number == ENOSPC || error_number == EDQUOT ? "the card is full" : std::strerror(error_number);
}

}  // namespace

VideoWriter::~VideoWriter() {
    // Without close() the count stays 0 and the file keeps its .part name.
    if (fd_ >= 0) ::close(fd_);
}

bool VideoWriter::open(const std::string& host_path, const Geometry& g, int fps, std::string* error) {
    // A recording still open is dropped as in the destructor: no count, no rename.
    if (fd_ >= 0) ::close(fd_);
    full_ = false;
    fd_ = ::open(part_path(host_path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        full_ = errno == ENOSPC || errno == EDQUOT;
        *error = "cannot create " + part_path(host_path) + ": " + reason(errno);
        return false;
    }
    g_ = g;
    frames_ = 0;
    path_ = host_path;
    uint8_t h[video_header_bytes] = {0};
    std::memcpy(h, "KXRV", 4);
    // Fifteen words from offset 4 fill the header up to byte 64. The final 0 is the frame count at
    // offset 60, which close() overwrites; the order must match the offsets read_video uses.
    const uint32_t words[] = {video_version, (uint32_t)video_header_bytes, (uint32_t)g.width,
                              (uint32_t)g.height, (uint32_t)g.pitch(), (uint32_t)g.frame_size(),
                              (uint32_t)bits_per_pixel, (uint32_t)g.black_level, (uint32_t)g.white_level,
                              (uint32_t)g.x1, (uint32_t)g.y1, (uint32_t)g.x2, (uint32_t)g.y2,
                              (uint32_t)fps, 0};
    for (size_t i = 0; i < sizeof words / sizeof words[0]; i++) put32(h + 4 + 4 * i, words[i]);
    if (!write_all(fd_, h, sizeof h)) {
        // Not even a header: no recording, nothing left behind.
        int why = errno;
        full_ = why == ENOSPC || why == EDQUOT;
        *error = "cannot write " + host_path + ": " + reason(why);
        ::close(fd_);
        // Marks the writer closed, so the destructor does not close the descriptor a second time.
        fd_ = -1;
        ::unlink(part_path(host_path).c_str());
        return false;
    }
    return true;
}

bool VideoWriter::add(const uint8_t* frame, uint64_t number, uint32_t buffer, std::string* error) {
    if (fd_ < 0) {
        *error = "recording is not open";
        return false;
    }
    uint8_t r[frame_record_bytes];
    std::memcpy(r, "KXFR", 4);
    put32(r + 4, (uint32_t)number);
    put32(r + 8, (uint32_t)(number >> 32));
    put32(r + 12, buffer);
    if (!write_all(fd_, r, sizeof r) || !write_all(fd_, frame, g_.frame_size())) {
        // Saved first, because the ftruncate and lseek below may change errno.
        int why = errno;
        full_ = why == ENOSPC || why == EDQUOT;
        // The file ends at the last whole frame, so close() leaves a sound recording.
        const off_t whole = (off_t)(video_header_bytes + (size_t)frames_ * (frame_record_bytes + g_.frame_size()));
        // ftruncate does not move the write position, so lseek must follow, or the next add would
        // leave a gap of zeros. For 64x64 frames of 7168 bytes, two whole frames end at 64 + 2 *
        // (16 + 7168) = 14432.
        if (::ftruncate(fd_, whole) != 0 || ::lseek(fd_, whole, SEEK_SET) != whole) {
            *error = "cannot write " + path_ + ": " + reason(why) + "; the frame cut short stays";
            return false;
        }
        *error = "cannot write " + path_ + ": " + reason(why) + " after " + std::to_string(frames_) + " frame" +
                 (frames_ == 1 ? "" : "s");
        return false;
    }
    // Counted after both writes succeed, so frames_ covers whole frames alone.
    frames_++;
    return true;
}

bool VideoWriter::close(std::string* error) {
    // Closing a writer that is not open counts as success.
    if (fd_ < 0) return true;
    uint8_t c[4];
    put32(c, frames_);
    // The count overwrites bytes already on the card: no room is needed.
    bool ok = ::pwrite(fd_, c, 4, 60) == 4;
    int why = ok ? 0 : errno;
    // close can report a write error that was delayed until now. The earlier pwrite error, if
    // there was one, is the one reported.
    if (::close(fd_) != 0 && ok) {
        ok = false;
        why = errno;
    }
    // Cleared on failure too: the descriptor is gone, and a second close() must not use it.
    fd_ = -1;
    if (!ok) {
        *error = "cannot finish " + path_ + ": " + reason(why) + "; left as " + part_path(path_);
        return false;
    }
    // rename replaces a file already at path_. If it fails, the finished recording stays under its
    // .part name.
    if (std::rename(part_path(path_).c_str(), path_.c_str()) != 0) {
        *error = "cannot rename " + part_path(path_) + " to " + path_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool read_video(const std::string& host_path, Video* out, std::string* error) {
    FILE* f = std::fopen(host_path.c_str(), "rb");
    if (!f) {
        *error = "cannot open " + host_path + ": " + std::strerror(errno);
        return false;
    }
    uint8_t h[video_header_bytes];
    size_t got = std::fread(h, 1, sizeof h, f);
    // Separates a read error from a file that is merely too short, which gets the message about
    // the missing header.
    if (got != sizeof h && std::ferror(f)) {  // a folder, an unreadable file
        int why = errno;
        std::fclose(f);
        *error = "cannot read " + host_path + ": " + std::strerror(why);
        return false;
    }
    if (got != sizeof h || std::memcmp(h, "KXRV", 4) != 0) {
        std::fclose(f);
        *error = host_path + " is not a raw video (no KXRV header)";
        return false;
    }
    if (get32(h + 4) != video_version) {
        std::fclose(f);
        *error = host_path + ": raw video version " + std::to_string(get32(h + 4)) + " not supported";
        return false;
    }
    if (get32(h + 8) != video_header_bytes) {
        std::fclose(f);
        *error = host_path + ": raw video header size " + std::to_string(get32(h + 8)) + " is not " +
                 std::to_string(video_header_bytes);
        return false;
    }
    Geometry g;
    g.width = (int)get32(h + 12);
    g.height = (int)get32(h + 16);
    g.black_level = (int)get32(h + 32);
    g.white_level = (int)get32(h + 36);
    g.x1 = (int)get32(h + 40);
    g.y1 = (int)get32(h + 44);
    g.x2 = (int)get32(h + 48);
    g.y2 = (int)get32(h + 52);
    // Pitch and frame size are recomputed from the width and height and must equal the stored
    // words. This bounds the buffer allocated for each frame below.
    if (!valid(g) || get32(h + 20) != (uint32_t)g.pitch() || get32(h + 24) != g.frame_size() ||
        get32(h + 28) != (uint32_t)bits_per_pixel) {
        std::fclose(f);
        *error = host_path + ": raw video header is inconsistent";
        return false;
    }
    if (g.black_level < 0 || g.white_level > 16383 || g.black_level >= g.white_level) {
        std::fclose(f);
        *error = host_path + ": raw video black level " + std::to_string(get32(h + 32)) +
                 " is not below its white level " + std::to_string(get32(h + 36)) + " (14-bit values)";
        return false;
    }
    // The header has passed, so out is first changed here; the failures above leave it untouched.
    out->geometry = g;
    out->fps = (int)get32(h + 56);
    out->header_count = get32(h + 60);
    out->frames.clear();
    out->warning.clear();
    for (;;) {
        uint8_t r[frame_record_bytes];
        size_t got = std::fread(r, 1, sizeof r, f);
        if (got == 0) break;
        VideoFrame fr;
        // Either 1 to 15 bytes were left or the record mark is wrong. Records carry no length, so
        // reading cannot resume further on.
        if (got != sizeof r || std::memcmp(r, "KXFR", 4) != 0) {
            out->warning = "damaged frame record after frame " + std::to_string(out->frames.size());
            break;
        }
        fr.number = (uint64_t)get32(r + 4) | (uint64_t)get32(r + 8) << 32;
        fr.buffer = get32(r + 12);
        fr.data.resize(g.frame_size());
        // The partly filled frame is dropped; fr joins the list after a full read.
        if (std::fread(fr.data.data(), 1, fr.data.size(), f) != fr.data.size()) {
            out->warning = "recording ends inside frame " + std::to_string(out->frames.size());
            break;
        }
        out->frames.push_back(std::move(fr));
    }
    std::fclose(f);
    // The count is compared just when no damage was found, since a damaged file would disagree
    // with it anyway.
    if (out->warning.empty() && out->header_count != 0 && out->header_count != out->frames.size())
        out->warning = "header counts " + std::to_string(out->header_count) + " frames, file holds " +
                       std::to_string(out->frames.size());
    // A count of 0 with no frames gives no warning, because a recording closed empty looks the
    // same.
    if (out->warning.empty() && out->header_count == 0 && !out->frames.empty())
        out->warning = "recording was not closed";
    // The recorder runs at the host's frame rate, 1 to 1000 frames a second; any
    // other rate leaves the frames without a time.
    if (out->fps < min_fps || out->fps > max_fps) {
        std::string bad = "the header says " + std::to_string(get32(h + 56)) +
                          " frames per second (1 to 1000 expected), so the frames' times are unknown";
        out->warning = out->warning.empty() ? bad : out->warning + "; " + bad;
    }
    return true;
}

}  // namespace kx::raw
