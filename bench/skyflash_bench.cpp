// Cost of skyflash's frame analysis at its largest settings (20 scan lines, both
// triggers, 6000 columns) against reading the same pixels with raw_get_pixel_ex
// and against copying the same packed bytes. Prints times and ratios; the bar is
// analysis at most twice the pixel reads.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "fake_raw.h"
#include "framework/ops/raw.h"
#include "skyflash_state.h"

namespace {

constexpr int kWidth = 6000, kHeight = 420, kRows = 20;

template <class F>
double per_frame_us(F fn, int frames) {
    fn(0);  // warm up
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) fn(i);
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(t1 - t0).count() / frames;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? std::atoi(argv[1]) : 400;
    if (frames < 1) frames = 400;
    fake::reset_with_raw();
    fake::set_geometry(kWidth, kHeight, 0, kWidth);
    skyflash_reset_state();
    skyflash_init();
    skyflash_enabled = 1;
    skyflash_scanlines = kRows;
    skyflash_abs_enabled = 1;
    skyflash_rel_enabled = 1;
    skyflash_abs_trigger = 16384;  // keep the decision idle: only the analysis is measured
    skyflash_rel_trigger = 16384;

    // Two noisy frames, so the relative trigger sees changes every frame.
    std::mt19937 rng(1);
    fake::Frame a, b;
    for (size_t i = 0; i < a.values.size(); i++) {
        a.values[i] = (uint16_t)(2048 + rng() % 3000);
        b.values[i] = (uint16_t)(2048 + rng() % 3000);
    }
    void* fa = a.data();
    void* fb = b.data();
    void* frame[2] = {fa, fb};

    const int step = kHeight / (kRows + 1);
    const int pitch = fake::geometry().pitch();
    volatile uint32_t sink = 0;

    double analysis = per_frame_us([&](int i) { framevault_cbr_skip_frame(frame[i & 1]); }, frames);
    double reads = per_frame_us(
        [&](int i) {
            uint32_t s = 0;
            for (int k = 1; k <= kRows; k++)
                for (int x = 0; x < kWidth; x++) s += (uint32_t)raw_get_pixel_ex(frame[i & 1], x, step * k);
            sink = sink + s;
        },
        frames);
    std::vector<uint8_t> copy((size_t)pitch * kRows);
    double copying = per_frame_us(
        [&](int i) {
            const uint8_t* src = (const uint8_t*)frame[i & 1];
            for (int k = 1; k <= kRows; k++)
                std::memcpy(&copy[(size_t)(k - 1) * pitch], src + (size_t)step * k * pitch, (size_t)pitch);
            sink = sink + copy[(size_t)i % copy.size()];
        },
        frames);

    std::printf("skyflash analysis: %d scan lines x %d columns, both triggers, %d frames\n", kRows, kWidth, frames);
    std::printf("  analysis          %9.1f us/frame\n", analysis);
    std::printf("  raw_get_pixel_ex  %9.1f us/frame (%d reads)\n", reads, kRows * kWidth);
    std::printf("  copy of the rows  %9.1f us/frame (%d bytes)\n", copying, pitch * kRows);
    std::printf("  analysis / reads  %9.2f   (bar: at most 2.00) %s\n", analysis / reads,
                analysis <= 2 * reads ? "met" : "NOT MET");
    std::printf("  analysis / copy   %9.2f\n", analysis / copying);
    std::printf("  reads / copy      %9.2f\n", reads / copying);
    return 0;
}
