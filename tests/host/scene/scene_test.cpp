// The scene inside kxhost: pictures at the camera's exposure (size, content,
// brightness by stops, EXIF tags), the live view behind the overlay, the raw
// live view and the storm. The model alone is tests/shared/scene.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/ops/camera.h"
#include "framework/ops/control.h"
#include "framework/ops/draw.h"
#include "framework/ops/raw.h"
#include "host/events/events.h"
#include "host/overlay/overlay.h"
#include "host/raw/storm.h"
#include "host/scene/scene.h"
#include "tests/host/fixture.h"
#include "tests/host/scene/picture_file.h"

namespace fs = std::filesystem;
using namespace kxh;

namespace {

// Undoes the display curve approximately, so that ratios of light can be compared: 128 becomes
// about 0.22 of full light, not 0.5.
double linear(uint8_t v) { return std::pow(v / 255.0, 2.2); }

// Standard deviation over the bytes of all three channels together, as the mean of the squares
// less the square of the mean. A flat grey picture gives 0, and one half 0 and half 255 gives
// 127.5. The picture must not be empty.
double deviation(const Picture& p) {
    double sum = 0, sq = 0;
    for (uint8_t v : p.rgb) sum += v, sq += double(v) * v;
    double n = double(p.rgb.size()), mean = sum / n;
    return std::sqrt(sq / n - mean * mean);
}

class Scene : public CardFixture {
protected:
    fs::path dcim() const { return fs::path(card) / "DCIM/100KXCAM"; }
    void TearDown() override {
        std::string error;
        scene::load("", &error);
        CardFixture::TearDown();
    }
};

TEST_F(Scene, PicturesFollowTheIsoByStopsAndSayItInTheirExif) {
    boot();
    events::set_prop_int(KX_PROP_ISO, 100);
    events::press(events::Button::Shutter);
    events::set_prop_int(KX_PROP_ISO, 800);
    events::press(events::Button::Shutter);
    Picture low = read_picture(dcim() / "IMG_0001.JPG"), high = read_picture(dcim() / "IMG_0002.JPG");
    ASSERT_GE(low.width, 1920);
    ASSERT_EQ(high.width, low.width);
    ASSERT_EQ(high.rgb.size(), low.rgb.size());
    EXPECT_GT(deviation(low), 20.0) << "far from uniform";
    EXPECT_GT(deviation(high), 20.0);

    // Three stops: eight times the light wherever the brighter one is not clipped.
    double sum_low = 0, sum_high = 0, all_low = 0, all_high = 0;
    for (size_t i = 0; i < low.rgb.size(); i++) {
        all_low += low.rgb[i];
        all_high += high.rgb[i];
        // Clipped bright values would pull the ratio down, and very dark ones are so coarse that a
        // rounding step matters, so both are left out. With this curve eight times the light
        // multiplies a byte by about 2.57: 40 becomes about 103. Dividing the sums rather than
        // averaging ratios gives bright samples more weight.
        if (high.rgb[i] < 240 && low.rgb[i] > 20) sum_low += linear(low.rgb[i]), sum_high += linear(high.rgb[i]);
    }
    // Clipped pixels count here too, so the bound is well below the factor of about 2.57 that
    // unclipped bytes show.
    EXPECT_GT(all_high, 1.5 * all_low) << "clearly brighter";
    ASSERT_GT(sum_low, 0);
    EXPECT_NEAR(sum_high / sum_low, 8.0, 1.5);

    EXPECT_EQ(low.exif[0x8827], "100");
    EXPECT_EQ(high.exif[0x8827], "800");
    // Indexing the map adds an empty string for a missing tag, so an absent tag shows up as a
    // failed comparison.
    for (Picture* p : {&low, &high}) {
        EXPECT_EQ(p->exif[0x829A], "1/125");  // exposure time
        EXPECT_EQ(p->exif[0x829D], "28/5");   // f/5.6
        // The EXIF date form "YYYY:MM:DD HH:MM:SS" is 19 characters long; only its length and the
        // agreement of the two date tags can be checked, as the time itself varies.
        EXPECT_EQ(p->exif[0x9003].size(), 19u) << p->exif[0x9003];
        EXPECT_EQ(p->exif[0x9003], p->exif[0x0132]);
    }
}

TEST_F(Scene, APropertyBetweenStepsIsExposedAndTaggedAtTheCamerasStep) {
    boot();
    // Written directly, past any module's checks: the camera takes its own steps,
    // and values beyond its range at the range's ends.
    struct Case {
        int iso, shutter_us, aperture_x10;
        const char *exif_iso, *exif_time, *exif_f;
    } cases[] = {
        {123, 16000, 55, "125", "1/60", "28/5"},
        {50, 60'000'000, 3, "100", "30/1", "7/5"},
        {90000, -5, 900, "25600", "1/8000", "32/1"},
    };
    int n = 0;
    for (const Case& c : cases) {
        events::set_prop_int(KX_PROP_ISO, c.iso);
        events::set_prop_int(KX_PROP_SHUTTER, c.shutter_us);
        events::set_prop_int(KX_PROP_APERTURE, c.aperture_x10);
        events::press(events::Button::Shutter);
        char name[32];
        snprintf(name, sizeof name, "IMG_%04d.JPG", ++n);
        Picture p = read_picture(dcim() / name);
        EXPECT_EQ(p.exif[0x8827], c.exif_iso) << c.iso;
        EXPECT_EQ(p.exif[0x829A], c.exif_time) << c.shutter_us;
        EXPECT_EQ(p.exif[0x829D], c.exif_f) << c.aperture_x10;
    }
}

double mean(const std::vector<uint8_t>& v) {
    double sum = 0;
    for (uint8_t x : v) sum += x;
    return sum / double(v.size());
}

TEST_F(Scene, TheLiveViewIsBehindTheOverlayUnlessTurnedOff) {
    boot();
    // The square covers 100 to 119 both ways, so the point 110, 110 sampled below lies well inside
    // it.
    bmp_fill(4, 100, 100, 20, 20);  // red, drawn over the live view
    const size_t size = size_t(overlay::width) * overlay::height * 3;
    std::vector<uint8_t> live(size), alone(size);
    overlay::composite_rgb(live.data());
    overlay::show_underlay(false);
    overlay::composite_rgb(alone.data());
    // The setting outlasts the call, and the darker frame composed further down needs the live
    // view back.
    overlay::show_underlay(true);

    auto at = [](const std::vector<uint8_t>& v, int x, int y) {
        const uint8_t* p = &v[(size_t(y) * overlay::width + size_t(x)) * 3];
        return overlay::Rgb{p[0], p[1], p[2]};
    };
    auto same = [](overlay::Rgb a, overlay::Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
    EXPECT_TRUE(same(at(live, 110, 110), overlay::palette(4)));
    EXPECT_TRUE(same(at(alone, 110, 110), overlay::palette(4)));
    Picture shown{overlay::width, overlay::height, live, {}};
    EXPECT_GT(deviation(shown), 20.0) << "the live view is far from uniform";
    // The overlay alone: the backdrop wherever nothing is drawn.
    size_t backdrop = 0;
    for (int y = 0; y < overlay::height; y += 8)
        for (int x = 0; x < overlay::width; x += 8) backdrop += same(at(alone, x, y), overlay::palette(0));
    // Every eighth pixel of 720 by 480 makes 90 * 60 = 5400 samples. The red square takes four of
    // them, at 104 and 112 in each direction, so the margin of 10 leaves room for it.
    EXPECT_GT(backdrop, size_t(90 * 60 - 10));
    EXPECT_NE(live, alone);

    // The next frames follow the exposure: two stops less at ISO 100.
    events::set_prop_int(KX_PROP_ISO, 100);
    std::vector<uint8_t> dark(size);
    overlay::composite_rgb(dark.data());
    // A quarter of the light is about 0.53 of the byte value after the display curve, so 0.75
    // leaves room for clipped parts and for the red square, which does not darken.
    EXPECT_LT(mean(dark), 0.75 * mean(live));
}

TEST_F(Scene, ABoltOfTheRawStormLightsUpTheLiveView) {
    boot();
    // The storm's first strong bolt, and a quiet frame before it.
    int bolt = -1;
    // Starting at frame 10 keeps the quiet frame, five earlier, at a valid number that time has
    // not yet passed.
    for (int f = 10; f < 600 && bolt < 0; f++)
        if (raw::storm_light(uint64_t(f)).bolt > 0.3) bolt = f;
    ASSERT_GT(bolt, 10) << "the default storm has bolts";
    int quiet = bolt - 5;
    ASSERT_EQ(raw::storm_light(uint64_t(quiet)).bolt, 0.0);
    ASSERT_EQ(raw::storm_light(uint64_t(quiet)).flash, 0.0);

    std::vector<uint8_t> before(720 * 480 * 3), during(720 * 480 * 3);
    while (events::frame_count() < uint64_t(quiet) + 1) events::run_for(10);
    // Frame n is the newest one when the count is n + 1. Time moves in small steps, and this
    // catches a step that went past the wanted frame and would compare the wrong light.
    ASSERT_EQ(events::frame_count(), uint64_t(quiet) + 1);
    scene::live_view(before.data());
    while (events::frame_count() < uint64_t(bolt) + 1) events::run_for(10);
    ASSERT_EQ(events::frame_count(), uint64_t(bolt) + 1);
    scene::live_view(during.data());
    EXPECT_GT(mean(during), 1.1 * mean(before)) << "the bolt's frame is visibly brighter";
}

}  // namespace

namespace {
// Mean of the raw live view's values above black over a band of rows of the
// image area, [v0, v1) of its height, one Bayer colour (0 red, 1 green, 2 blue).
double raw_band(double v0, double v1, int colour) {
    const int black = raw_info.black_level;
    const int x1 = raw_info.active_x1, x2 = raw_info.active_x2, y1 = raw_info.active_y1, y2 = raw_info.active_y2;
    double sum = 0;
    int n = 0;
    // Fractions become whole rows counted from the top of the image area; v1's row is excluded, so
    // adjoining bands share no row.
    for (int y = y1 + int(v0 * (y2 - y1)); y < y1 + int(v1 * (y2 - y1)); y++)
        for (int x = x1; x < x2; x++) {
            // The colour follows from the parity of the buffer coordinates, not of the distance
            // from the image area's corner: even row and even column is red, both odd is blue, the
            // rest green.
            const int c = (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
            if (c != colour) continue;
            sum += raw_get_pixel_ex(raw_info.buffer, x, y) - black;
            n++;
        }
    // An empty band gives 0 instead of a division by zero.
    return n ? sum / n : 0;
}
}  // namespace

TEST_F(Scene, TheRawLiveViewIsTheSceneAtTheExposureAndTheScreenStaysInColour) {
    boot();
    raw_lv_request();
    events::run_for(100);
    // raw_info is read only after the request, some running time and a successful update; raw_band
    // takes its borders, black level and buffer from there.
    ASSERT_EQ(raw_update_params(), 1);
    // The landscape in Bayer colours: a blue sky above darker green fields.
    const double sky_blue = raw_band(0.25, 0.35, 2), sky_red = raw_band(0.25, 0.35, 0);
    const double field_green = raw_band(0.70, 0.78, 1);
    EXPECT_GT(sky_blue, 1.5 * sky_red);
    EXPECT_GT(sky_blue, 2.0 * field_green);
    EXPECT_GT(field_green, 50.0) << "the fields are lit, not black";

    // The screen shows the colour live view while the raw frames are held.
    const size_t size = size_t(overlay::width) * overlay::height * 3;
    std::vector<uint8_t> shown(size), live(size);
    overlay::composite_rgb(shown.data());
    scene::live_view(live.data());
    // No time passes between the two calls, so both show the same frame and can be compared byte
    // for byte.
    EXPECT_EQ(shown, live);

    // Two stops less at ISO 100, in the next frames; the noise keeps it from exact.
    events::set_prop_int(KX_PROP_ISO, 100);
    events::run_for(100);
    ASSERT_EQ(raw_update_params(), 1);
    // Raw values are proportional to light once black is subtracted, so two stops give a plain
    // 0.25 here, without the display curve that softens the change on screen.
    EXPECT_NEAR(raw_band(0.70, 0.78, 1) / field_green, 0.25, 0.03);
    EXPECT_NEAR(raw_band(0.25, 0.35, 2) / sky_blue, 0.25, 0.03);
    raw_lv_release();
}
