// A folder of grey frames (binary PGM, 8 or 16 bits per sample) as a raw live
// view source, so a user can feed their own footage. Files are taken in name
// order and repeat; values are scaled from the file's maximum to 14 bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/raw/raw_frame.h"

namespace kx::raw {

struct PgmImage {
    int width = 0, height = 0, maxval = 0;
    std::vector<uint16_t> values;  // as stored, width * height
};
// Parses a binary PGM ("P5"); false with a reason.
bool parse_pgm(const std::string& data, PgmImage* out, std::string* error);
// Writes a 16-bit binary PGM (tests, and anyone making footage).
std::string format_pgm16(int width, int height, const uint16_t* values, int maxval = 65535);

class PgmFolder {
  public:
    // Lists and checks every *.pgm of a host folder. Files that cannot serve (not a
    // PGM, other size than the first) are left out, each with a reason in problems();
    // false when no frame remains.
    bool open(const std::string& dir, std::string* error);
    const Geometry& geometry() const { return geom_; }
    size_t count() const { return files_.size(); }
    const std::vector<std::string>& files() const { return files_; }
    const std::vector<std::string>& problems() const { return problems_; }
    // Frame n (the folder repeats) packed into frame; false with a reason when the
    // file changed or vanished since open (the frame is then black).
    bool render_packed(uint64_t n, uint8_t* frame, std::string* error) const;

  private:
    Geometry geom_;
    int source_width_ = 0;  // before cropping to a multiple of 8
    std::vector<std::string> files_;
    std::vector<std::string> problems_;
};

}  // namespace kx::raw
