// The camera's ranges and third-stop steps (framework/exposure.h), which the
// camera module, C scripts and kxhost's pictures all follow.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/exposure.h"

namespace {

TEST(Exposure, ValuesSnapToTheNearestStepInStops) {
    struct Case {
        int kind;
        int32_t value, step;
    } cases[] = {
        {KX_EXPOSURE_ISO, 100, 100},       {KX_EXPOSURE_ISO, 123, 125},
        {KX_EXPOSURE_ISO, 111, 100},       {KX_EXPOSURE_ISO, 112, 125},  // 111.8 is their mean
        {KX_EXPOSURE_ISO, 25600, 25600},   {KX_EXPOSURE_ISO, 3000, 3200},
        {KX_EXPOSURE_SHUTTER, 8000, 8000}, {KX_EXPOSURE_SHUTTER, 16000, 16667},
        {KX_EXPOSURE_SHUTTER, 32000, 33333}, {KX_EXPOSURE_SHUTTER, 125, 125},
        {KX_EXPOSURE_SHUTTER, 30000000, 30000000}, {KX_EXPOSURE_SHUTTER, 1100000, 1000000},
        {KX_EXPOSURE_APERTURE, 56, 56},    {KX_EXPOSURE_APERTURE, 60, 63},
        {KX_EXPOSURE_APERTURE, 14, 14},    {KX_EXPOSURE_APERTURE, 320, 320},
    };
    for (const Case& c : cases) EXPECT_EQ(kx_exposure_snap(c.kind, c.value), c.step) << c.kind << " " << c.value;
}

TEST(Exposure, ValuesOutsideTheRangeAreRefusedAndTakenAtItsEndsInForce) {
    struct Case {
        int kind;
        int32_t value, in_force;
    } cases[] = {
        {KX_EXPOSURE_ISO, 99, 100},           {KX_EXPOSURE_ISO, 0, 100},
        {KX_EXPOSURE_ISO, 25601, 25600},      {KX_EXPOSURE_SHUTTER, -5, 125},
        {KX_EXPOSURE_SHUTTER, 124, 125},      {KX_EXPOSURE_SHUTTER, 30000001, 30000000},
        {KX_EXPOSURE_APERTURE, 0, 14},        {KX_EXPOSURE_APERTURE, 13, 14},
        {KX_EXPOSURE_APERTURE, 321, 320},     {KX_EXPOSURE_ISO, INT32_MIN, 100},
        {KX_EXPOSURE_SHUTTER, INT32_MAX, 30000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kx_exposure_snap(c.kind, c.value), 0) << c.kind << " " << c.value;
        EXPECT_EQ(kx_exposure_in_force(c.kind, c.value)->value, c.in_force) << c.kind << " " << c.value;
    }
    EXPECT_EQ(kx_exposure_snap(7, 100), 0) << "an unknown setting has no steps";
    EXPECT_EQ(kx_exposure_in_force(7, 100), nullptr);
}

TEST(Exposure, StepsAreThirdsOfAStopAndNameTheirFraction) {
    for (int kind : {KX_EXPOSURE_ISO, KX_EXPOSURE_SHUTTER, KX_EXPOSURE_APERTURE}) {
        int n = 0;
        const kx_exposure_step* s = kx_exposure_steps(kind, &n);
        ASSERT_GT(n, 10);
        EXPECT_EQ(s[0].value, kx_exposure_min(kind));
        EXPECT_EQ(s[n - 1].value, kx_exposure_max(kind));
        // an f-number counts stops in its square
        const double per_stop = kind == KX_EXPOSURE_APERTURE ? 0.5 : 1.0;
        for (int i = 1; i < n; i++) {
            double stops = std::log2(double(s[i].value) / s[i - 1].value) / per_stop;
            // the marked values round a third of a stop either way (f/11 to f/13)
            EXPECT_GT(stops, 0.2) << kind << " " << s[i - 1].value << " to " << s[i].value;
            EXPECT_LT(stops, 0.5) << kind << " " << s[i - 1].value << " to " << s[i].value;
            // the nominal fraction is within 10 % of the value it names
            double nominal = double(s[i].num) / s[i].den * (kind == KX_EXPOSURE_SHUTTER ? 1e6 : kind == KX_EXPOSURE_APERTURE ? 10 : 1);
            EXPECT_NEAR(nominal / s[i].value, 1.0, 0.1) << kind << " " << s[i].value;
        }
    }
}

TEST(Exposure, APictureTakesItsExposureTimeInWholeMilliseconds) {
    EXPECT_EQ(kx_exposure_ms(30000000), 30000);
    EXPECT_EQ(kx_exposure_ms(16667), 17);
    EXPECT_EQ(kx_exposure_ms(125), 1);
    EXPECT_EQ(kx_exposure_ms(0), 0);
    EXPECT_EQ(kx_exposure_ms(-5), 0);
}

}  // namespace
