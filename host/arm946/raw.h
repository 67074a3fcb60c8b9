// The raw live view on the ARM processor: the raw facility's frames (the same
// scene and storm a desktop module sees) copied into guest memory, the guest's
// raw_info (the firmware's, in the camera's 32-bit layout) kept as the host's,
// and the raw recorder's trigger functions of an ARM module as host functions.
#pragma once

#include <cstdint>

namespace kxh::arm946 {
// The guest's raw_info brought up to date with the host's; its buffer a guest
// copy of the current frame.
void publish_raw();
// The raw recorder's five trigger functions (framevault_cbr_*) of a guest
// module: a host function calling guest function fn; null for another name.
void* vault_function(const char* name, uint32_t fn);
void reset_raw();
}  // namespace kxh::arm946
