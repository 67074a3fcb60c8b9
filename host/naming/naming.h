// Image file naming: the prefix of picture names and taking pictures.
#pragma once

#include <cstdint>
#include <string>

namespace kxh::naming {
constexpr int prefix_length = 4;
// Exactly four characters of A-Z, 0-9 and '_'.
bool valid_prefix(const char* text);
std::string prefix();
// A nonzero key, 0 when the text is refused.
uint32_t set_prefix(const char* text);
// false for a key that is not installed.
bool reset_prefix(uint32_t key, std::string* withdrawn = nullptr);
// Writes the next picture and gives its card path; false with the reason.
bool take_picture(std::string* path, std::string* error);
void reset();
}  // namespace kxh::naming
