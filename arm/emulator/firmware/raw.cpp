// Bench firmware: raw live view pixels. raw_info is filled by the bench's
// raw_update_params; reading a pixel is the camera's own unpacking work, so it
// runs (and is counted) on the emulated processor.
#include "framework/ops/raw.h"

extern "C" {

struct kx_raw_info raw_info;

// Eight pixels in seven 16-bit words, read w0 first, most significant bit first.
int raw_get_pixel_ex(void* frame, int x, int y) {
    if (!frame || x < 0 || y < 0 || x >= raw_info.width || y >= raw_info.height)
        return 0;
    const uint16_t* row = (const uint16_t*)((const uint8_t*)frame + (size_t)y * (size_t)raw_info.pitch);
    const uint16_t* w = row + (x >> 3) * 7;
    int bit = (x & 7) * 14;
    int i = bit >> 4, off = bit & 15;
    uint32_t two = ((uint32_t)w[i] << 16) | (i < 6 ? w[i + 1] : 0);
    return (int)((two >> (18 - off)) & 0x3FFF);
}

}  // extern "C"
