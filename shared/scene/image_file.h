// Reading an image file (PNG or JPEG, told apart by their first bytes) as
// 8-bit RGB, and writing 8-bit RGB as a baseline JPEG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx::scene {
// At most 16384 pixels on a side. false with the reason (not readable, neither
// PNG nor JPEG, damaged, too large).
bool read_image(const std::string& host_path, int* w, int* h, std::vector<uint8_t>* rgb, std::string* error);
// w x h pixels of rgb as a JPEG of that quality; app1, when given, is written as
// the APP1 (EXIF) marker in place of the JFIF header. false when the file cannot
// be written whole, with the reason and the errno behind it (ENOSPC: the card
// is full); what was written stays for the caller to remove.
bool write_jpeg(const std::string& host_path, const uint8_t* rgb, int w, int h, int quality,
                const std::vector<uint8_t>* app1 = nullptr, std::string* error = nullptr,
                int* error_number = nullptr);
}  // namespace kx::scene
