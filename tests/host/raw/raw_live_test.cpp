// The raw live view inside kxhost: frames exist only while a plug-in requests
// them and live view runs; without a frame raw_info holds no pointer and pixel
// reads answer 0.
#include "tests/host/fixture.h"

#include "framework/ops/camera.h"
#include "framework/ops/raw.h"
#include "host/events/events.h"
#include "shared/raw/sky.h"

using RawLiveView = CardFixture;

TEST_F(RawLiveView, FramesOnlyWhileRequestedAndLiveViewRuns) {
    boot();
    kxh::events::run_for(100);
    EXPECT_EQ(raw_info.buffer, nullptr);
    EXPECT_EQ(raw_update_params(), 0);
    EXPECT_EQ(raw_info.buffer, nullptr);
    EXPECT_EQ(raw_get_pixel_ex(nullptr, 10, 10), 0);
    EXPECT_EQ(raw_info.height, 360);
    EXPECT_EQ(raw_info.active_x1, 16);
    EXPECT_EQ(raw_info.active_x2, 632);

    raw_lv_request();
    kxh::events::run_for(100);
    ASSERT_NE(raw_info.buffer, nullptr);
    EXPECT_EQ(raw_update_params(), 1);
    // The live frame is the synthetic sky's frame of that number.
    kx::raw::Sky sky;
    std::string e;
    ASSERT_TRUE(sky.init(kx::raw::SkyParams{}, &e)) << e;
    std::vector<uint16_t> want((size_t)640 * 360);
    sky.render(kxh::events::frame_count() - 1, want.data());
    for (int x : {16, 100, 320, 631})
        EXPECT_EQ(raw_get_pixel_ex(raw_info.buffer, x, 180), want[(size_t)180 * 640 + x]) << x;
    EXPECT_EQ(raw_get_pixel_ex(raw_info.buffer, 640, 0), 0);
    EXPECT_EQ(raw_get_pixel_ex(raw_info.buffer, -1, 0), 0);
    EXPECT_EQ(raw_get_pixel_ex(raw_info.buffer, 0, 360), 0);

    lv = 0;
    kxh::events::run_for(100);
    EXPECT_EQ(raw_info.buffer, nullptr) << "no live view, no frame";
    EXPECT_EQ(raw_update_params(), 0);
    lv = 1;

    raw_lv_release();
    raw_lv_release();  // one too many: harmless
    kxh::events::run_for(100);
    EXPECT_EQ(raw_info.buffer, nullptr);
    raw_lv_request();
    kxh::events::run_for(50);
    EXPECT_NE(raw_info.buffer, nullptr) << "the extra release did not go below zero";
    raw_lv_release();
}
