// Reading an image file (PNG or JPEG, told apart by their first bytes) as
// 8-bit RGB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kxh::scene {
// At most 16384 pixels on a side. false with the reason (not readable, neither
// PNG nor JPEG, damaged, too large).
bool read_image(const std::string& host_path, int* w, int* h, std::vector<uint8_t>* rgb, std::string* error);
}  // namespace kxh::scene
