// Firmware: raw live view. raw_info is filled by the emulator's
// raw_update_params; reading a pixel (raw_pixel.S) is the camera's own
// unpacking work, so it runs (and is counted) on the emulated processor.
#include "framework/ops/raw.h"

extern "C" {

struct kx_raw_info raw_info;

}  // extern "C"
