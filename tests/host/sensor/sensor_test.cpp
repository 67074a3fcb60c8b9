// The image sensor inside kxhost without any module: the model, the driver's runs
// each frame and on ISO changes, and the breakpoint facility's handlers seeing and
// rewriting the routines' lists before they are applied.
#include <cmath>
#include <cstring>
#include <vector>

#include "framework/ops/camera.h"
#include "framework/ops/raw.h"
#include "host/events/events.h"
#include "host/raw/live_gain.h"
#include "shared/raw/sky.h"
#include "host/sensor/sensor.h"
#include "host/tasks/tasks.h"
#include "tests/host/fixture.h"

using namespace kxh::sensor;

namespace {

// A stop is a whole doubling above ISO 100, kept within 0 to 7. 1600 is 100 doubled four times, so
// 4. Zero, negative and low values give 0, and 25600, eight doublings, still gives 7, as does the
// largest int.
TEST(SensorModel, IsoStops) {
    const struct { int iso, stops; } cases[] = {
        {0, 0}, {-5, 0}, {50, 0}, {100, 0}, {200, 1}, {400, 2}, {800, 3}, {1600, 4}, {3200, 5},
        {6400, 6}, {12800, 7}, {25600, 7}, {2147483647, 7},
    };
    for (auto c : cases) EXPECT_EQ(Model::iso_stops(c.iso), c.stops) << c.iso;
}

// Frame 10 at ISO 1600: register 0 carries 0x0A0 plus 0x100 per stop, so 4 stops give 0x4A0. The
// ISO change's CMOS list holds that one register and its marker, while the frame lists are checked
// for their markers at the end.
TEST(SensorModel, ListsEndWithTheirMarkersAndFollowIso) {
    Model m;
    WriteSet w = m.frame_writes(10, 1600);
    ASSERT_EQ(w.adtg.size(), 3u);
    EXPECT_EQ(w.adtg[0].context, chip_both);
    EXPECT_EQ(w.adtg[0].list, (std::vector<uint32_t>{adtg_word(0x8172, gray(10)), adtg_end}));
    for (auto& a : w.adtg) EXPECT_EQ(a.list.back(), adtg_end);
    EXPECT_EQ(w.cmos.back(), cmos_end);
    EXPECT_EQ(w.cmos16.back(), cmos_end);
    EXPECT_EQ(w.cmos[0], cmos_word(0, 0x0A0 + 4 * 0x100));
    WriteSet iso = m.iso_writes(1600);
    EXPECT_EQ(iso.cmos, (std::vector<uint16_t>{cmos_word(0, 0x4A0), cmos_end}));
}

// One model is used throughout, so register values and their intended values carry over from call
// to call. The later gains depend on the earlier writes.
TEST(SensorModel, AppliesUpToTheEndMarkerOrTheListsEnd) {
    Model m;
    m.apply_adtg(chip_both, {adtg_word(0x10, 0x1234), adtg_end, adtg_word(0x11, 0x5555)});
    EXPECT_EQ(m.adtg(chip_a, 0x10), 0x1234);
    EXPECT_EQ(m.adtg(chip_b, 0x10), 0x1234);
    EXPECT_EQ(m.adtg(chip_a, 0x11), 0) << "nothing after the end marker";
    m.apply_adtg(chip_a, {adtg_word(0x12, 0x0042)});  // no end marker: read to the end
    EXPECT_EQ(m.adtg(chip_a, 0x12), 0x0042);
    EXPECT_EQ(m.adtg(chip_b, 0x12), 0);

    m.apply_cmos({cmos_word(2, 0x054), cmos_end}, {cmos_word(2, 0xFF0), cmos_end});
    EXPECT_EQ(m.cmos(2), 0x054);
    EXPECT_EQ(m.cmos_intended(2), 0xFF0);
    // Differences are taken within 12 bits and read as signed: 0x054 - 0xFF0 is -3996, which wraps
    // to +100. Each 1024 of difference moves the gain by 1.
    EXPECT_NEAR(m.gain(), 1.0 + 100.0 / 1024, 1e-9) << "0xFF0 + 100 wrapped is 100 above, not 3996 below";
    m.apply_cmos({uint16_t(0x8000 | cmos_word(1, 0x7F0)), cmos_end}, {cmos_word(1, 0x800), cmos_end});
    EXPECT_EQ(m.cmos(1), 0x7F0) << "bit 15 is ignored";
    // Register 2 keeps its +100 from the previous call and register 1 adds 0x7F0 - 0x800 = -16, so
    // the differences of the registers sum to 84.
    EXPECT_NEAR(m.gain(), 1.0 + (100.0 - 16) / 1024, 1e-9);
    // Registers 1 and 3 are now 2047 below what was intended, and with register 2's +100 the sum
    // is -3994. That would make the gain about -2.9, so the lower limit of 0.25 shows. Neither
    // list has an end marker here.
    m.apply_cmos({cmos_word(1, 0x000), cmos_word(3, 0x000)}, {cmos_word(1, 0x7FF), cmos_word(3, 0x7FF)});
    EXPECT_EQ(m.gain(), 0.25) << "kept within its range";
}

// -- in the host ---------------------------------------------------------------------
struct Seen {
    uint32_t address;
    // The words as the handler found them. ADTG runs pass the context in r7 and the list's address
    // in r8; CMOS runs pass the list's address in r7.
    kx_word r7, r8;
    std::vector<uint32_t> list;  // copied up to and with its end marker
};
// Filled by the handlers in the order they run and emptied in SetUp, so a test can check the order
// of the routines by index.
std::vector<Seen> seen;
// The register whose CMOS values record() shifts, and by how much. -1 matches no register, because
// the register field is three bits wide, 0 to 7.
int offset_reg = -1, offset = 0;

// Copies the list behind the context and, for the CMOS routines, may rewrite it in place. The copy
// holds the words from before the rewrite.
void record(kx_gdb_context* ctx, uint32_t address) {
    Seen s{address, ctx->r[7], ctx->r[8], {}};
    if (address == adtg_write_addr) {
        const uint32_t* l = (const uint32_t*)ctx->r[8];
        // The marker is pushed before the test ends the loop, so the copy compares equal to a
        // whole list from the model.
        do s.list.push_back(*l); while (*l++ != adtg_end);
    } else {
        uint16_t* l = (uint16_t*)ctx->r[7];
        for (;; l++) {
            s.list.push_back(*l);
            // Leaving before the rewrite keeps the end marker intact; a changed marker would let
            // the reader run past the list.
            if (*l == cmos_end) break;
            // Keeps the register bits and wraps the value within 12 bits: 0x2FF0 with offset 100
            // becomes 0x3054, of which 0x054 is kept, giving 0x2054.
            if (((*l >> 12) & 7) == offset_reg) *l = uint16_t((*l & 0x7000) | ((*l + offset) & 0xFFF));
        }
    }
    seen.push_back(s);
}
void on_adtg(kx_gdb_context* c) {
    EXPECT_EQ(c->pc, adtg_write_addr);
    record(c, adtg_write_addr);
}
void on_cmos(kx_gdb_context* c) { record(c, cmos_write_addr); }
void on_cmos16(kx_gdb_context* c) { record(c, cmos16_write_addr); }
// Ends the current call from inside a handler, which the host reports as the handler calling
// exit().
void quits(kx_gdb_context*) { kxh::tasks::end_current(0); }

struct SensorHost : CardFixture {
    // The handlers share globals, so what one test recorded or set as an offset must not reach the
    // next.
    void SetUp() override {
        CardFixture::SetUp();
        seen.clear();
        offset_reg = -1;
        offset = 0;
    }
};

// A handle of 0 means the watchpoint was refused. A handle can be deleted once; deleting it again,
// or deleting 0, gives -1.
TEST_F(SensorHost, WatchpointsNeedSetUpAHandlerAndNoFlags) {
    boot();
    EXPECT_EQ(gdb_add_watchpoint(adtg_write_addr, 0, on_adtg), 0u);
    EXPECT_TRUE(logged("gdb_add_watchpoint(0x11644): gdb_setup was not called"));
    EXPECT_EQ(gdb_setup(), 0);
    EXPECT_EQ(gdb_add_watchpoint(adtg_write_addr, 0, nullptr), 0u);
    EXPECT_TRUE(logged("gdb_add_watchpoint(0x11644): no handler"));
    EXPECT_EQ(gdb_add_watchpoint(adtg_write_addr, 1, on_adtg), 0u);
    EXPECT_TRUE(logged("gdb_add_watchpoint(0x11644): flags must be 0"));
    kx_word h = gdb_add_watchpoint(adtg_write_addr, 0, on_adtg);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(gdb_delete_bkpt(h), 0);
    EXPECT_EQ(gdb_delete_bkpt(h), -1);
    EXPECT_TRUE(logged("no such watchpoint"));
    EXPECT_EQ(gdb_delete_bkpt(0), -1);
}

TEST_F(SensorHost, EachFrameRunsTheThreeRoutinesAndHandlersSeeTheirContext) {
    boot();
    gdb_setup();
    kx_word h[3] = {gdb_add_watchpoint(adtg_write_addr, 0, on_adtg), gdb_add_watchpoint(cmos_write_addr, 0, on_cmos),
                    gdb_add_watchpoint(cmos16_write_addr, 0, on_cmos16)};
    // Frames are numbered from 0, so the count so far is also the number of the next frame to
    // come, the first one recorded.
    const uint64_t f0 = kxh::events::frame_count();
    kxh::events::run_for(100);
    const uint64_t frames = kxh::events::frame_count() - f0;
    ASSERT_GE(frames, 2u);
    ASSERT_EQ(seen.size(), frames * 5) << "three ADTG lists, a CMOS and a 16-bit CMOS list per frame";
    // A fresh model computes the expected lists from the frame number and ISO alone, independent
    // of the host's own model.
    Model m;
    const int iso = kxh::events::prop_int(KX_PROP_ISO, 0);
    for (uint64_t k = 0; k < frames; k++) {
        const uint64_t n = f0 + k;
        SCOPED_TRACE("frame " + std::to_string(n));
        WriteSet w = m.frame_writes(n, iso);
        for (size_t a = 0; a < 3; a++) {
            const Seen& s = seen[k * 5 + a];
            EXPECT_EQ(s.address, adtg_write_addr);
            EXPECT_EQ(s.r7, w.adtg[a].context) << "word 7: the context word";
            EXPECT_EQ(s.list, w.adtg[a].list) << "word 8: the list";
        }
        EXPECT_EQ(seen[k * 5 + 3].address, cmos_write_addr);
        // Seen keeps 32-bit words for both kinds of list, so the 16-bit CMOS words are widened
        // before comparing.
        EXPECT_EQ(seen[k * 5 + 3].list, std::vector<uint32_t>(w.cmos.begin(), w.cmos.end())) << "word 7: the list";
        EXPECT_EQ(seen[k * 5 + 4].address, cmos16_write_addr);
        EXPECT_EQ(seen[k * 5 + 4].list, std::vector<uint32_t>(w.cmos16.begin(), w.cmos16.end()));
    }
    EXPECT_EQ(runs(cmos_write_addr), frames);

    // Removed: never called again.
    for (kx_word x : h) EXPECT_EQ(gdb_delete_bkpt(x), 0);
    seen.clear();
    kxh::events::run_for(100);
    EXPECT_TRUE(seen.empty());
}

// The handler's in-place change is what gets applied, while the model keeps the original value as
// the intended one. Live gain follows from the difference between the two.
TEST_F(SensorHost, AHandlerRewritingTheListChangesWhatIsWrittenAndTheLiveGain) {
    boot();
    gdb_setup();
    gdb_add_watchpoint(cmos_write_addr, 0, on_cmos);
    kxh::events::run_for(100);
    EXPECT_EQ(model().cmos(2), 0xFF0);
    EXPECT_EQ(kxh::raw::live_gain(), 1.0);

    raw_lv_request();
    offset_reg = 2;
    offset = 100;
    kxh::events::run_for(100);
    EXPECT_EQ(model().cmos(2), 0x054) << "0xFF0 + 100 within 12 bits";
    EXPECT_EQ(model().cmos_intended(2), 0xFF0);
    const double g = 1.0 + 100.0 / 1024;
    EXPECT_NEAR(kxh::raw::live_gain(), g, 1e-9);

    // The live frame is the sky's frame brightened above black by the gain.
    ASSERT_NE(raw_info.buffer, nullptr);
    kx::raw::Sky sky;
    std::string e;
    ASSERT_TRUE(sky.init(kx::raw::SkyParams{}, &e)) << e;
    std::vector<uint16_t> plain((size_t)640 * 360);
    // The live frame belongs to the last frame counted, whose number is one less than the count.
    sky.render(kxh::events::frame_count() - 1, plain.data());
    int brighter = 0;
    for (int x = 20; x < 620; x += 37)
        for (int y = 20; y < 340; y += 41) {
            const int v = plain[(size_t)y * 640 + x];
            // The gain works on the distance from black, 2048, and the result stays within 14
            // bits. A value of 3072 is 1024 above black, becomes 1124 above and reads 3172.
            const int want = std::clamp((int)std::lround((v - 2048) * g + 2048), 0, 16383);
            EXPECT_EQ(raw_get_pixel_ex(raw_info.buffer, x, y), want) << x << "," << y;
            brighter += want > v;
        }
    // Samples at or below black would match without any brightening, so at least one must really
    // have risen.
    EXPECT_GT(brighter, 0);
    raw_lv_release();
}

// No time is run after the property is set: the routines have finished when set_prop_int returns.
// The ADTG list comes first, for chip_b, then the CMOS list with register 0 alone.
TEST_F(SensorHost, AnIsoChangeRunsTheRoutinesAtOnce) {
    boot();
    gdb_setup();
    gdb_add_watchpoint(cmos_write_addr, 0, on_cmos);
    gdb_add_watchpoint(adtg_write_addr, 0, on_adtg);
    kxh::events::set_prop_int(KX_PROP_ISO, 1600);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].address, adtg_write_addr);
    EXPECT_EQ(seen[0].r7, chip_b);
    EXPECT_EQ(seen[1].list, (std::vector<uint32_t>{cmos_word(0, 0x4A0), cmos_end}));
    EXPECT_EQ(model().cmos(0), 0x4A0);
    kxh::events::set_prop_int(KX_PROP_ISO, 100);
    EXPECT_EQ(model().cmos(0), 0x0A0);
}

TEST_F(SensorHost, NoFramesNoWritesWithoutLiveView) {
    boot();
    gdb_setup();
    gdb_add_watchpoint(cmos_write_addr, 0, on_cmos);
    lv = 0;
    kxh::events::run_for(100);
    // lv is a global, so it is set back before the check for whatever runs next.
    lv = 1;
    EXPECT_TRUE(seen.empty());
}

// Both handlers sit on the same address and the one that quits was added first, so a filled record
// proves that the second still gets its call.
TEST_F(SensorHost, AHandlerEndingItsCallLeavesTheOthersAndTheHostRunning) {
    boot();
    gdb_setup();
    gdb_add_watchpoint(cmos_write_addr, 0, quits);
    gdb_add_watchpoint(cmos_write_addr, 0, on_cmos);
    kxh::events::run_for(50);
    EXPECT_TRUE(logged("gdb: the handler at 0x119CC called exit()"));
    EXPECT_FALSE(seen.empty());
}

// Shutdown also forgets gdb_setup, so adding a watchpoint after the next boot is refused until it
// is called again.
TEST_F(SensorHost, ShutdownDropsWatchpointsLeftBehind) {
    boot();
    gdb_setup();
    gdb_add_watchpoint(cmos_write_addr, 0, on_cmos);
    kxh::machine::shutdown();
    EXPECT_TRUE(logged("gdb: 1 watchpoint(s) still set at shutdown removed"));
    EXPECT_EQ(bkpt::count(), 0);
    boot();
    EXPECT_EQ(gdb_add_watchpoint(cmos_write_addr, 0, on_cmos), 0u) << "a new boot needs gdb_setup again";
}

}  // namespace
