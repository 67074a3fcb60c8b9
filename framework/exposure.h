// The camera's exposure settings: the range it takes for ISO speed, exposure time
// and aperture, and the steps it sets them in (thirds of a stop). Every writer of
// PROP_ISO, PROP_SHUTTER and PROP_APERTURE on behalf of a script checks and snaps
// with these rules, and the host develops and tags pictures with them, so what a
// script reads back, the picture and its EXIF agree.
//
// Freestanding C and C++ (no library calls), for plug-ins on both
// targets, C scripts and the hosts. Values are those of the properties
// (framework/ops/control.h): ISO speed, microseconds, f-number times ten.
#ifndef KX_FRAMEWORK_EXPOSURE_H
#define KX_FRAMEWORK_EXPOSURE_H

#include <stdint.h>

#define KX_EXPOSURE_ISO 0
#define KX_EXPOSURE_SHUTTER 1
#define KX_EXPOSURE_APERTURE 2

// A step of the camera: its property value and, for the exposure time, the
// nominal fraction of a second the camera shows and writes into EXIF
// (1/60 s is 16667 us, shown as 1/60).
struct kx_exposure_step {
    int32_t value;
    uint32_t num, den;
};

static const struct kx_exposure_step kx_exposure_iso_steps[] = {
    {100, 100, 1},     {125, 125, 1},     {160, 160, 1},     {200, 200, 1},     {250, 250, 1},
    {320, 320, 1},     {400, 400, 1},     {500, 500, 1},     {640, 640, 1},     {800, 800, 1},
    {1000, 1000, 1},   {1250, 1250, 1},   {1600, 1600, 1},   {2000, 2000, 1},   {2500, 2500, 1},
    {3200, 3200, 1},   {4000, 4000, 1},   {5000, 5000, 1},   {6400, 6400, 1},   {8000, 8000, 1},
    {10000, 10000, 1}, {12800, 12800, 1}, {16000, 16000, 1}, {20000, 20000, 1}, {25600, 25600, 1},
};

static const struct kx_exposure_step kx_exposure_shutter_steps[] = {
    {125, 1, 8000},        {156, 1, 6400},        {200, 1, 5000},        {250, 1, 4000},
    {312, 1, 3200},        {400, 1, 2500},        {500, 1, 2000},        {625, 1, 1600},
    {800, 1, 1250},        {1000, 1, 1000},       {1250, 1, 800},        {1562, 1, 640},
    {2000, 1, 500},        {2500, 1, 400},        {3125, 1, 320},        {4000, 1, 250},
    {5000, 1, 200},        {6250, 1, 160},        {8000, 1, 125},        {10000, 1, 100},
    {12500, 1, 80},        {16667, 1, 60},        {20000, 1, 50},        {25000, 1, 40},
    {33333, 1, 30},        {40000, 1, 25},        {50000, 1, 20},        {66667, 1, 15},
    {76923, 1, 13},        {100000, 1, 10},       {125000, 1, 8},        {166667, 1, 6},
    {200000, 1, 5},        {250000, 1, 4},        {300000, 3, 10},       {400000, 4, 10},
    {500000, 5, 10},       {600000, 6, 10},       {800000, 8, 10},       {1000000, 1, 1},
    {1300000, 13, 10},     {1600000, 16, 10},     {2000000, 2, 1},       {2500000, 25, 10},
    {3200000, 32, 10},     {4000000, 4, 1},       {5000000, 5, 1},       {6000000, 6, 1},
    {8000000, 8, 1},       {10000000, 10, 1},     {13000000, 13, 1},     {15000000, 15, 1},
    {20000000, 20, 1},     {25000000, 25, 1},     {30000000, 30, 1},
};

static const struct kx_exposure_step kx_exposure_aperture_steps[] = {
    {14, 14, 10},  {16, 16, 10},  {18, 18, 10},  {20, 20, 10},  {22, 22, 10},  {25, 25, 10},
    {28, 28, 10},  {32, 32, 10},  {35, 35, 10},  {40, 40, 10},  {45, 45, 10},  {50, 50, 10},
    {56, 56, 10},  {63, 63, 10},  {71, 71, 10},  {80, 80, 10},  {90, 90, 10},  {100, 100, 10},
    {110, 110, 10}, {130, 130, 10}, {140, 140, 10}, {160, 160, 10}, {180, 180, 10}, {200, 200, 10},
    {220, 220, 10}, {250, 250, 10}, {290, 290, 10}, {320, 320, 10},
};

// The steps of a setting and their count; a kind other than the three gives none.
static inline const struct kx_exposure_step* kx_exposure_steps(int kind, int* count) {
    switch (kind) {
    case KX_EXPOSURE_ISO:
        *count = (int)(sizeof kx_exposure_iso_steps / sizeof kx_exposure_iso_steps[0]);
        return kx_exposure_iso_steps;
    case KX_EXPOSURE_SHUTTER:
        *count = (int)(sizeof kx_exposure_shutter_steps / sizeof kx_exposure_shutter_steps[0]);
        return kx_exposure_shutter_steps;
    case KX_EXPOSURE_APERTURE:
        *count = (int)(sizeof kx_exposure_aperture_steps / sizeof kx_exposure_aperture_steps[0]);
        return kx_exposure_aperture_steps;
    default: *count = 0; return 0;
    }
}

// Smallest and largest value the camera takes (0 for an unknown kind).
static inline int32_t kx_exposure_min(int kind) {
    int n;
    const struct kx_exposure_step* s = kx_exposure_steps(kind, &n);
    return n ? s[0].value : 0;
}
static inline int32_t kx_exposure_max(int kind) {
    int n;
    const struct kx_exposure_step* s = kx_exposure_steps(kind, &n);
    return n ? s[n - 1].value : 0;
}

// The step nearest to value, in stops (between two steps a and b, the one on
// value's side of their geometric mean, a tie going to the larger). 0 when value
// lies outside the camera's range (or kind is unknown): the camera refuses it.
// *step (when not null) is the step's index.
static inline int32_t kx_exposure_snap_index(int kind, int32_t value, int* step) {
    int n;
    const struct kx_exposure_step* s = kx_exposure_steps(kind, &n);
    if (!n || value < s[0].value || value > s[n - 1].value) return 0;
    int i = 0;
    while (i + 1 < n && s[i + 1].value <= value) i++;
    if (i + 1 < n && (int64_t)value * value >= (int64_t)s[i].value * s[i + 1].value) i++;
    if (step) *step = i;
    return s[i].value;
}

static inline int32_t kx_exposure_snap(int kind, int32_t value) {
    return kx_exposure_snap_index(kind, value, 0);
}

// What the camera does with any value it is asked for (the host developing a
// picture): the nearest step, values outside the range taken at its ends.
static inline const struct kx_exposure_step* kx_exposure_in_force(int kind, int32_t value) {
    int n, i = 0;
    const struct kx_exposure_step* s = kx_exposure_steps(kind, &n);
    if (!n) return 0;
    if (value <= s[0].value) return &s[0];
    if (value >= s[n - 1].value) return &s[n - 1];
    kx_exposure_snap_index(kind, value, &i);
    return &s[i];
}

// Milliseconds a picture at this exposure time takes, rounded up.
static inline int32_t kx_exposure_ms(int32_t shutter_us) {
    if (shutter_us <= 0) return 0;
    return shutter_us / 1000 + (shutter_us % 1000 != 0);
}

#endif
