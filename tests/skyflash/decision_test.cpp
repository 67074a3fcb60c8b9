// The skyflash plug-in driven through the recorder's five functions, the frame
// callback, the menu callbacks and the graphs, with frames built here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_raw.h"
#include "framework/ops/raw.h"
#include "skyflash_state.h"

namespace {

// Feeds built frames to the lightning trigger and follows its counters. A frame offered through
// the skip-frame callback is counted as buffered and, while the trigger is enabled, its sampled
// rows are compared with the two trigger levels. A bolt makes the frames buffered so far, itself
// and the following post frames due, and the save-buffer callback then accepts buffers until that
// many are saved. Settings, counters, logs and graph scales are shared globals, so the fixture
// resets them before each test, and loops over cases reset them again where a case needs a fresh
// start. Drawing and host requests are checked from the list of calls that the fake host records.
constexpr int kW = 64, kH = 40;

class Skyflash : public ::testing::Test {
  protected:
    // The order matters. The state is reset before init, which claims raw frames if the trigger is
    // already enabled, so enabling comes last. Init also records its own menu and task calls, and
    // these are cleared to leave each test with just the calls it causes.
    void SetUp() override {
        fake::reset_with_raw();
        skyflash_reset_state();
        fake::set_geometry(kW, kH, 0, kW);
        skyflash_init();
        fake::host.calls.clear();
        skyflash_enabled = 1;
    }
    // A frame whose sampled row (the middle one with one scan line) holds v.
    static fake::Frame flat(int v) { return fake::Frame(v); }
    // Hands over one captured frame as the recorder would. The frame is taken by value, so a
    // temporary can be passed and its pixels live until the callback returns.
    static void offer(fake::Frame f) { framevault_cbr_skip_frame(f.data()); }
};

TEST_F(Skyflash, SampledRowsAreEvenlySpacedWithEqualMargins) {
    // The number of rows is the scan line setting held to 1 to 20, and sampled row k is k times
    // height / (rows + 1), in whole numbers. Height 42 with 20 rows gives a step of 2 and rows 2
    // to 40.
    struct Case { int height, scanlines; std::vector<int> rows; };
    const Case cases[] = {
        {40, 1, {20}},                 // one scan line: half height
        {41, 1, {20}},
        {100, 3, {25, 50, 75}},
        {40, 0, {20}},                 // saved value below the range: one row
        {42, 50, {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40}},  // above: 20
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("height " + std::to_string(c.height) + ", scanlines " + std::to_string(c.scanlines));
        skyflash_reset_state();
        skyflash_init();
        skyflash_enabled = 1;
        // Written directly, past the limits of the menu, because a saved setting can hold 0 or 50
        // too.
        skyflash_scanlines = c.scanlines;
        fake::set_geometry(kW, c.height, 0, kW);
        fake::Frame f;
        // Every pixel of row y holds 100 + y, so a value found in the sample buffer tells which
        // row it came from.
        for (int y = 0; y < c.height; y++) f.row(y, 100 + y);
        offer(f);
        EXPECT_EQ(skyflash_y_step, c.height / ((int)c.rows.size() + 1));
        for (size_t k = 0; k < c.rows.size(); k++)
            EXPECT_EQ(skyflash_rel_scanlines[k][0], 100 + c.rows[k]) << "sampled row " << k + 1;
    }
}

TEST_F(Skyflash, SampledColumnsAreTheImageAreaAndAtMost6000) {
    fake::set_geometry(kW, kH, 8, 56);
    fake::Frame f;
    // Pixel x holds x + 1, so a zero in the buffer means not written. Columns 8 to 55 give 48
    // samples, from 9 to 56. The end column is not included, which leaves entry 48 at zero.
    for (int x = 0; x < kW; x++) f.set(x, kH / 2, 1 + x);
    offer(f);
    EXPECT_EQ(skyflash_x_start, 8);
    EXPECT_EQ(skyflash_x_end, 56);
    EXPECT_EQ(skyflash_rel_scanlines[0][0], 9);
    EXPECT_EQ(skyflash_rel_scanlines[0][47], 56);
    EXPECT_EQ(skyflash_rel_scanlines[0][48], 0);

    // A row wider than the buffer: only the first 6000 columns are compared.
    skyflash_reset_state();
    skyflash_init();
    skyflash_enabled = 1;
    fake::set_geometry(6400, 8, 0, 6400);
    fake::Frame wide;
    for (int x = 0; x < 6400; x++) wide.set(x, 4, 1 + x % 16000);
    offer(wide);
    EXPECT_EQ(skyflash_rel_scanlines[0][5999], 6000);
    // The sample rows lie one after the other, 6000 entries apart, so one column too many would
    // appear here as 6001.
    EXPECT_EQ(skyflash_rel_scanlines[1][0], 0);
}

TEST_F(Skyflash, TriggersFireOnlyAboveTheirLevel) {
    // Both triggers need a value strictly above their level: 10000 against 10000 stays idle and
    // 10001 fires. Level 0 therefore does not fire on a black frame.
    struct Case { bool absolute; int level, value; bool fires; };
    const Case cases[] = {
        {true, 10000, 10000, false}, {true, 10000, 10001, true}, {true, 0, 0, false}, {true, 0, 1, true},
        {false, 1000, 1000, false},  {false, 1000, 1001, true},  {false, 0, 0, false}, {false, 16384, 16383, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.absolute ? "abs" : "rel") + " level " + std::to_string(c.level) + " value " +
                     std::to_string(c.value));
        skyflash_reset_state();
        skyflash_init();
        skyflash_enabled = 1;
        // Just one trigger is on in each case, so the other cannot be what starts the recording.
        skyflash_abs_enabled = c.absolute;
        skyflash_rel_enabled = !c.absolute;
        (c.absolute ? skyflash_abs_trigger : skyflash_rel_trigger) = c.level;
        // The first analysis compares against zeros: one pixel of the sampled row holds the value.
        fake::Frame f(0);
        f.set(30, kH / 2, c.value);
        offer(f);
        EXPECT_EQ(skyflash_recording, c.fires ? 1 : 0);
        if (c.absolute) {
            EXPECT_EQ(skyflash_abs_peak[0], c.value);
            // The average covers the whole sampled row in integer division: one pixel of 10000
            // among 64 columns gives 156. The trigger looks at the peak, or so small a spot would
            // not fire.
            EXPECT_EQ(skyflash_abs_avg[0], c.value / kW);
            EXPECT_EQ(skyflash_abs_log_pos, 1);
        } else {
            EXPECT_EQ(skyflash_rel_peak[0], c.value);
            EXPECT_EQ(skyflash_rel_log_pos, 1);
        }
    }
}

TEST_F(Skyflash, BoltMakesBufferedTriggerAndPostFramesDue) {
    // The frames due are the buffered ones, the bolt and the post frames, and the buffers written
    // are that sum divided by the buffer size, rounded up. With 20 buffered and 5 post frames, 26
    // are due, which is 13 buffers of 2.
    struct Case { int buffered, post, buffer_frames, due, buffers_written; };
    const Case cases[] = {
        {7, 10, 4, 18, 5},  // 4, 8, 12, 16 are short of 18; the fifth reaches 20
        {0, 0, 1, 1, 1},
        {3, 2, 3, 6, 2},
        {7, 0, 8, 8, 1},
        {20, 5, 2, 26, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("buffered " + std::to_string(c.buffered) + ", post " + std::to_string(c.post) + ", n " +
                     std::to_string(c.buffer_frames));
        skyflash_reset_state();
        skyflash_init();
        skyflash_enabled = 1;
        // With the relative trigger off, the absolute level of 10000 alone decides: 300 is below
        // it and 12000 above.
        skyflash_rel_enabled = 0;
        skyflash_abs_enabled = 1;
        skyflash_post_frames = c.post;
        // Starting a recording clears the counters, so it has to come before the first frame is
        // offered.
        framevault_cbr_starting();
        for (int i = 0; i < c.buffered; i++) offer(flat(300));
        ASSERT_EQ(skyflash_buffered, c.buffered);
        ASSERT_EQ(skyflash_recording, 0);

        offer(flat(12000));  // the bolt
        EXPECT_EQ(skyflash_recording, 1);
        // The frames from before the bolt become due at the moment it is seen, not when the
        // recording ends.
        EXPECT_EQ(skyflash_save_count, c.buffered + 1);
        EXPECT_EQ(skyflash_saved, 0);
        for (int i = 0; i < c.post; i++) offer(flat(300));
        // The last post frame still belongs to the recording. It takes one more quiet frame to end
        // it, and that frame is not added to those due.
        EXPECT_EQ(skyflash_recording, 1);
        EXPECT_EQ(skyflash_save_count, c.due);
        offer(flat(300));  // one past the post frames: back to idle, nothing more due
        EXPECT_EQ(skyflash_recording, 0);
        EXPECT_EQ(skyflash_save_count, c.due);

        int written = 0;
        // Now that the recording has ended, a buffer is accepted while fewer frames are saved than
        // are due. The first refusal ends the loop.
        while (framevault_cbr_save_buffer(0, 0, c.buffer_frames)) {
            written++;
            // Stops the test if the callback never refuses a buffer.
            ASSERT_LE(written, 1000);
        }
        EXPECT_EQ(written, c.buffers_written);
        EXPECT_GE(skyflash_saved, c.due);
        // One buffer fewer would not have been enough: in the first case 20 frames cover the 18
        // due, while 16 would not.
        EXPECT_LT(skyflash_saved - c.buffer_frames, c.due);
        // A refused buffer changes nothing; dropping it is counted.
        const int before = skyflash_buffered;
        EXPECT_EQ(skyflash_saved, written * c.buffer_frames);
        // Besides the buffered and post frames, two more were offered, the bolt and the quiet
        // frame that ended the recording. In the first case 19 frames went in and 20 were written,
        // so the count stops at 0 and does not go negative.
        EXPECT_EQ(before, std::max(0, c.buffered + c.post + 2 - written * c.buffer_frames));
    }
}

TEST_F(Skyflash, EveryBufferIsWrittenWhileABoltIsRecorded) {
    skyflash_rel_enabled = 0;
    skyflash_abs_enabled = 1;
    framevault_cbr_starting();
    offer(flat(12000));
    ASSERT_EQ(skyflash_save_count, 1);
    // One frame is due, yet five buffers of four are accepted: while recording, the number due
    // does not limit writing, since more frames may still be added to it.
    for (int i = 0; i < 5; i++) EXPECT_EQ(framevault_cbr_save_buffer(0, 0, 4), 1) << "buffer " << i;
    EXPECT_EQ(skyflash_saved, 20);
}

TEST_F(Skyflash, TriggerDuringPostFramesExtendsTheRecording) {
    skyflash_rel_enabled = 0;
    skyflash_abs_enabled = 1;
    framevault_cbr_starting();
    for (int i = 0; i < 5; i++) offer(flat(300));
    offer(flat(12000));
    for (int i = 0; i < 3; i++) offer(flat(300));
    // Three is below the default of 10 post frames, so the recording is still running when the
    // second bolt comes.
    EXPECT_EQ(skyflash_post_frames_recorded, 3);
    offer(flat(12000));  // a second stroke of the same flash
    // The count of post frames starts again from the new bolt, while the frames due go on from
    // their old total.
    EXPECT_EQ(skyflash_post_frames_recorded, 0);
    EXPECT_EQ(skyflash_save_count, 5 + 1 + 3 + 1);
    EXPECT_EQ(skyflash_saved, 0);
}

TEST_F(Skyflash, DroppedBuffersAreCountedOnlyWhileEnabled) {
    skyflash_buffered = 9;
    // A return of 1 agrees to drop the buffer, and its 4 frames leave the count of those held.
    EXPECT_EQ(framevault_cbr_skip_buffer(0, 4), 1);
    EXPECT_EQ(skyflash_buffered, 5);
    // The count never goes below zero, whatever the recorder reports.
    EXPECT_EQ(framevault_cbr_skip_buffer(0, 8), 1);
    EXPECT_EQ(skyflash_buffered, 0);
    skyflash_saved = 0;
    skyflash_save_count = 3;
    // Three frames are still due, so the buffer is written. The count of buffered frames is
    // already 0 and must stay there.
    EXPECT_EQ(framevault_cbr_save_buffer(0, 0, 4), 1);
    EXPECT_EQ(skyflash_buffered, 0);

    skyflash_enabled = 0;
    skyflash_buffered = 14;
    skyflash_saved = 2;
    skyflash_save_count = 0;
    // No frame is due here, but a disabled trigger does not hold back a normal recording. Three
    // buffers of 4 bring the count from 14 to 2.
    for (int i = 0; i < 3; i++) EXPECT_EQ(framevault_cbr_save_buffer(0, 0, 4), 1) << "disabled writes every buffer";
    EXPECT_EQ(skyflash_buffered, 2) << "written buffers leave the count while disabled too";
    // While disabled the callback refuses to drop a buffer, so nothing is taken off the count.
    EXPECT_EQ(framevault_cbr_skip_buffer(0, 4), 0);
    EXPECT_EQ(skyflash_buffered, 2);
    // Writes made while disabled are not counted as saved. Otherwise they would use up part of
    // what a later bolt makes due.
    EXPECT_EQ(skyflash_saved, 2);
    offer(flat(12000));
    EXPECT_EQ(skyflash_buffered, 3) << "a captured frame is counted while disabled";
    EXPECT_EQ(skyflash_abs_max, 0);
    EXPECT_EQ(skyflash_rel_max, 0);
    EXPECT_EQ(skyflash_recording, 0) << "no analysis while disabled";
}

TEST_F(Skyflash, SwitchedOnWhileRecordingKeepsTheFramesAlreadyBuffered) {
    // The recorder holds 18 frames (4 buffers written already) when the trigger is
    // switched on, off and on again; a bolt then makes all of them due.
    skyflash_rel_enabled = 0;
    skyflash_abs_enabled = 1;
    skyflash_post_frames = 2;
    skyflash_enabled = 0;
    framevault_cbr_starting();
    // Buffers are written after frames 4, 8, 12 and 16, so 16 of the 34 frames leave and 18
    // remain.
    for (int i = 0; i < 34; i++) {
        offer(flat(300));
        if (i % 4 == 3 && i < 16) {
            EXPECT_EQ(framevault_cbr_save_buffer(0, 0, 4), 1);
        }
    }
    EXPECT_EQ(skyflash_buffered, 18);
    // Switching must not restart the count. The frames offered while on and while off bring it
    // from 18 to 20, and the bolt makes 21 due.
    skyflash_enabled = 1;
    offer(flat(300));
    skyflash_enabled = 0;
    offer(flat(300));
    skyflash_enabled = 1;
    offer(flat(12000));
    EXPECT_EQ(skyflash_save_count, 21);
    // Two of these are the post frames, which raises the number due to 23, and the third ends the
    // recording.
    for (int i = 0; i < 3; i++) offer(flat(300));
    EXPECT_EQ(skyflash_save_count, 23);
    ASSERT_EQ(skyflash_recording, 0);
    int written = 0;
    while (written < 100 && framevault_cbr_save_buffer(0, 0, 4)) written++;
    // Five buffers of 4 hold 20 frames, short of 23, so a sixth is needed.
    EXPECT_EQ(written, 6) << "every buffered frame, the bolt and its post frames";
}

TEST_F(Skyflash, StartingClearsTheDecisionAndStoppingTheScales) {
    // The counters get values other than zero first, so that clearing them can be seen.
    skyflash_vsync_calls = 4;
    skyflash_buffered = 3;
    skyflash_saved = 8;
    skyflash_save_count = 9;
    skyflash_recording = 1;
    EXPECT_EQ(framevault_cbr_starting(), 0);
    // None of these counters is expected to be negative, so a sum of zero means that each was
    // cleared.
    EXPECT_EQ(skyflash_vsync_calls + skyflash_buffered + skyflash_saved + skyflash_save_count + skyflash_recording, 0);
    EXPECT_EQ(framevault_cbr_stopping(), 0);
    EXPECT_EQ(skyflash_abs_max, 0);
    EXPECT_EQ(skyflash_rel_max, 0);
}

TEST_F(Skyflash, LiveFramesAreAnalysedOnlyWhenTheRecorderIsSilent) {
    fake::Frame bright(5000);
    // The plug-in reads live frames through this pointer, so the frame has to outlive the calls
    // below.
    raw_info.buffer = bright.data();
    for (int i = 0; i < 11; i++) skyflash_vsync_cbr(0);
    EXPECT_EQ(skyflash_rel_log_pos, 0) << "the first 11 frame starts analyse nothing";
    skyflash_vsync_cbr(0);
    EXPECT_EQ(skyflash_rel_log_pos, 1);
    // The first comparison is made against zeros, so 5000 is above the default relative level of
    // 1000 and starts a recording.
    EXPECT_EQ(skyflash_recording, 1);

    offer(flat(5000));  // a recorder frame resets the count
    // While the recorder delivers frames the count keeps going back to 0, which prevents live
    // frames from being analysed as well.
    EXPECT_EQ(skyflash_vsync_calls, 0);
    EXPECT_EQ(skyflash_rel_log_pos, 2);
    // Puts the count well past the waiting time, so that the missing buffer is the one thing left
    // to prevent an analysis.
    skyflash_vsync_calls = 20;
    raw_info.buffer = nullptr;  // live view without raw frames
    skyflash_vsync_cbr(0);
    EXPECT_EQ(skyflash_rel_log_pos, 2) << "no frame, no analysis";

    // A frame start while disabled must leave both graph scales at 0, even though bright frames
    // were analysed before.
    skyflash_enabled = 0;
    skyflash_vsync_cbr(0);
    EXPECT_EQ(skyflash_abs_max, 0);
    EXPECT_EQ(skyflash_rel_max, 0);
}

// -- graphs --------------------------------------------------------------------------
int medium_height() { return 16; }

TEST_F(Skyflash, GraphsMoveUpToStayOnScreen) {
    struct Case { int height, y, drawn_y; };
    // The drawn y is the smaller of the y asked for and 470 minus three times the graph height.
    // Height 50 gives a limit of 320, so 321 moves up by one and 320 stays.
    const Case cases[] = {{100, 200, 170}, {50, 200, 200}, {50, 320, 320}, {50, 321, 320}, {20, 460, 410}};
    for (const Case& c : cases) {
        SCOPED_TRACE("height " + std::to_string(c.height) + " at y " + std::to_string(c.y));
        fake::host.calls.clear();
        skyflash_plot_height = c.height;
        skyflash_draw_graphs(20, c.y);
        auto fills = fake::calls_of("fill");
        ASSERT_GE(fills.size(), 7u);
        // Two graphs, two text rows and one separating pixel row: 233 for a graph height of 100.
        const int H = 2 * c.height + 2 * medium_height() + 1;
        // Colour, x offset and y offset of the five background boxes. They have the same size and
        // are shifted against each other, so their order decides which edges stay visible.
        const int expect[5][3] = {{62, -3, -3}, {62, -4, -4}, {46, -1, -1}, {46, 0, 0}, {50, -2, -2}};
        for (int i = 0; i < 5; i++) {
            EXPECT_EQ(fills[i].a, expect[i][0]);
            EXPECT_EQ(fills[i].b, 20 + expect[i][1]);
            EXPECT_EQ(fills[i].c, c.drawn_y + expect[i][2]);
            EXPECT_EQ(fills[i].d, 108);
            EXPECT_EQ(fills[i].e, H);
        }
        EXPECT_EQ(fills[5].a, 38);
        EXPECT_EQ(fills[5].c, c.drawn_y);
        EXPECT_EQ(fills[5].e, c.height);
        // The second graph begins one pixel row below the end of the first.
        EXPECT_EQ(fills[6].c, c.drawn_y + c.height + 1);
    }
}

TEST_F(Skyflash, ScaleOfZeroDrawsWithFullScaleOne) {
    // Stopping sets both scales to 0. The graph has to be drawn with a scale of 1 then, because it
    // divides by the scale.
    framevault_cbr_stopping();
    for (auto& v : skyflash_abs_peak) v = 1;
    skyflash_draw_graphs(20, 200);
    auto lines = fake::calls_of("line");
    // abs graph: 100 peak columns (colour 8) interleaved with 100 average columns (6), then
    // the trigger line; rel graph: 100 columns and its trigger line.
    ASSERT_EQ(lines.size(), 100u * 2 + 1 + 100 + 1);
    for (int i = 0; i < 100; i++) {
        // Peak and average lines alternate, so column i has its peak at 2 * i and its average
        // right after it.
        const auto& l = lines[(size_t)2 * i];
        EXPECT_EQ(l.e, 8);
        EXPECT_EQ(l.a, 20 + i);
        EXPECT_EQ(l.b, 250);
        EXPECT_EQ(l.d, 200) << "a value of 1 fills the graph at scale 1";
        EXPECT_EQ(lines[(size_t)2 * i + 1].e, 6);
        // The averages are still 0, so their lines start and end on the bottom row, at 250.
        EXPECT_EQ(lines[(size_t)2 * i + 1].d, 250);
    }
    const auto& trig = lines[200];
    EXPECT_EQ(trig.e, 1);
    // The default level of 10000 at a scale of 1 would lie far above the graph.
    EXPECT_EQ(trig.b, 200) << "trigger line capped at the graph's height";
    // The line reaches past the columns on both sides, which run from 20 to 119.
    EXPECT_EQ(trig.a, 19);
    EXPECT_EQ(trig.c, 121);
}

TEST_F(Skyflash, GraphShowsHistoryOldestFirstAndTheTriggerLevel) {
    skyflash_rel_max = 800;
    skyflash_rel_trigger = 400;
    // The log is a ring and this is the next position to be written, so it holds the oldest entry
    // and the one before it the newest.
    skyflash_rel_log_pos = 37;
    skyflash_rel_peak[37] = 800;   // oldest: full height
    skyflash_rel_peak[36] = 200;   // newest: a quarter
    skyflash_rel_peak[38] = 5000;  // above the scale: capped
    skyflash_draw_graphs(20, 200);
    auto lines = fake::calls_of("line");
    // The relative graph starts at 251, below the 50 rows of the first graph and the separator.
    const int y = 200 + 50 + 1, h = 50;
    // Skips the 200 column lines and the trigger line of the absolute graph, which are drawn
    // first.
    const auto* rel = &lines[201];
    EXPECT_EQ(rel[0].a, 20);
    EXPECT_EQ(rel[0].d, y);
    EXPECT_EQ(rel[1].d, y);
    // 200 of 800 over 50 rows is 12.5, cut to 12.
    EXPECT_EQ(rel[99].d, y + h - 12);
    EXPECT_EQ(rel[100].b, y + h - 25) << "trigger 400 of 800";
    EXPECT_EQ(rel[100].e, 1);
}

TEST_F(Skyflash, GraphLabels) {
    skyflash_abs_enabled = 0;
    skyflash_rel_enabled = 1;
    skyflash_buffered = 7;
    skyflash_draw_graphs(20, 200);
    auto texts = fake::calls_of("text");
    ASSERT_EQ(texts.size(), 4u);
    // The labels have a fixed width of 8 characters: blanks take the place of OFF when a trigger
    // is on and fill up a short frame count. Their y values follow the graph height, as in 302 =
    // 200 + 2 * 50 + 2.
    struct Want { int x, y; const char* text; } want[] = {
        {22, 202, "Abs: OFF"}, {22, 253, "Rel:    "}, {24, 302, "Rec: OFF"}, {24, 318, "Buf: 7  "}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(texts[i].a, 0x110000);
        EXPECT_EQ(texts[i].b, want[i].x);
        EXPECT_EQ(texts[i].c, want[i].y);
        EXPECT_EQ(texts[i].text, want[i].text);
    }
    skyflash_recording = 1;
    fake::host.calls.clear();
    skyflash_draw_graphs(20, 200);
    EXPECT_EQ(fake::calls_of("text")[2].text, "Rec: ON ");
}

// -- menu and life -------------------------------------------------------------------
TEST_F(Skyflash, MenuEntriesAndTheirCallbacks) {
    kx_menu_entry& top = skyflash_menu[0];
    EXPECT_STREQ(top.name, "Bolt trigger");
    EXPECT_EQ(top.priv, &skyflash_enabled);
    EXPECT_EQ(top.min, 0);
    EXPECT_EQ(top.max, 1);
    EXPECT_STREQ(top.help, "Record 14-bit RAW video of lightning bolts.");
    EXPECT_EQ(top.layout, 710u);
    EXPECT_EQ(top.depends_on, 2u);
    // The last column says whether an entry has an update callback. The two trigger values have
    // one, because the graphs help to choose a level.
    struct Want { const char* label; int* var; int lo, hi; bool graphs; } want[] = {
        {"Post-bolt frame count", &skyflash_post_frames, 0, 1000, false},
        {"Plot height", &skyflash_plot_height, 20, 100, false},
        {"Scanlines", &skyflash_scanlines, 1, 20, false},
        {"Abs: trigger enabled", &skyflash_abs_enabled, 0, 1, false},
        {"Rel: trigger enabled", &skyflash_rel_enabled, 0, 1, false},
        {"Abs: trigger value", &skyflash_abs_trigger, 0, 16384, true},
        {"Rel: trigger value", &skyflash_rel_trigger, 0, 16384, true},
    };
    kx_menu_entry* sub = top.children;
    for (int i = 0; i < 7; i++) {
        EXPECT_STREQ(sub[i].name, want[i].label);
        EXPECT_EQ(sub[i].priv, want[i].var);
        EXPECT_EQ(sub[i].min, want[i].lo);
        EXPECT_EQ(sub[i].max, want[i].hi);
        EXPECT_EQ(sub[i].select, nullptr);
        EXPECT_EQ(sub[i].update != nullptr, want[i].graphs);
    }
    // The end marker is needed because the menu list carries no length.
    EXPECT_TRUE(KX_MENU_IS_END(&sub[7]));
    EXPECT_EQ(sub[7].name, nullptr);

    // The toggle claims raw frames when switching on and gives them up when off.
    skyflash_enabled = 0;
    // The callback flips the setting: two calls with the same argument switch it on and then off
    // again.
    top.select(top.priv, 1);
    EXPECT_EQ(skyflash_enabled, 1);
    top.select(top.priv, 1);
    EXPECT_EQ(skyflash_enabled, 0);
    std::vector<std::string> ops;
    for (auto& c : fake::host.calls) ops.push_back(c.op + (c.op == "sleep" ? std::to_string(c.a) : ""));
    // Raw frames are requested before the update, and both directions end with a pause of 50. The
    // order is part of what is checked, not just the calls.
    EXPECT_EQ(ops, (std::vector<std::string>{"request", "update", "sleep50", "release", "sleep50"}));

    // The trigger value entries draw the graphs at (595, 110) when highlighted.
    skyflash_enabled = 1;
    kx_menu_display info{};
    fake::host.calls.clear();
    sub[6].update(&sub[6], &info);
    EXPECT_TRUE(fake::host.calls.empty()) << "not highlighted";
    sub[6].flags |= KX_MENU_SELECTED;
    // This is the one call that may draw. The recorded calls are not cleared until the end, so the
    // seven fills below also show that the calls before and after it drew nothing.
    sub[6].update(&sub[6], &info);
    fake::set_live_view(false);
    sub[6].update(&sub[6], &info);
    sub[6].flags &= ~KX_MENU_SELECTED;
    auto fills = fake::calls_of("fill");
    ASSERT_EQ(fills.size(), 7u) << "drawn once: highlighted with live view";
    // The fourth fill is the one with no offset, so it gives the graph position itself.
    EXPECT_EQ(fills[3].b, 595);
    EXPECT_EQ(fills[3].c, 110);
}

TEST_F(Skyflash, InitAndDeinitFollowTheSavedEnableSetting) {
    for (int enabled : {0, 1}) {
        SCOPED_TRACE(enabled);
        fake::host.calls.clear();
        skyflash_reset_state();
        // Has to follow the reset, which would put the setting back to its default of 0.
        skyflash_enabled = enabled;
        EXPECT_EQ(skyflash_init(), 0);
        EXPECT_EQ(skyflash_deinit(), 0);
        auto menus = fake::calls_of("menu");
        ASSERT_EQ(menus.size(), 1u);
        EXPECT_EQ(menus[0].text, "Movie/Bolt trigger");
        EXPECT_EQ(menus[0].a, 1);
        auto tasks = fake::calls_of("task");
        ASSERT_EQ(tasks.size(), 1u);
        EXPECT_EQ(tasks[0].text, "skyflash_plot_task");
        EXPECT_EQ(tasks[0].a, 30);
        EXPECT_EQ(tasks[0].b, 4096);
        // The setting doubles as the expected count: raw frames are claimed once when enabled and
        // not at all otherwise, and the release has to match.
        EXPECT_EQ(fake::calls_of("request").size(), (size_t)enabled);
        EXPECT_EQ(fake::calls_of("release").size(), (size_t)enabled);
        // Init points the 20 rows into a single buffer, 6000 entries apart. This fixed spacing is
        // why no more than 6000 columns are sampled.
        for (int k = 0; k < 20; k++) EXPECT_EQ(skyflash_rel_scanlines[k], skyflash_rel_scanline_buf + 6000 * k);
    }
}

TEST(SkyflashRecords, ModuleRecordsAndSettings) {
    EXPECT_EQ(__module_info_skyflash.tag, 0x35Au);
    EXPECT_STREQ(__module_info_skyflash.name, "skyflash");
    EXPECT_EQ(__module_info_skyflash.init, &skyflash_init);
    EXPECT_EQ(__module_info_skyflash.deinit, &skyflash_deinit);
    const char* keys[] = {"Description", "License", "Author", "Credits"};
    for (int i = 0; i < 4; i++) EXPECT_STREQ(__module_strings_skyflash[i].key, keys[i]);
    EXPECT_STREQ(__module_strings_skyflash[0].value, "start video on lightning");
    EXPECT_STREQ(__module_strings_skyflash[1].value, "GPL");
    EXPECT_EQ(__module_strings_skyflash[4].key, nullptr);

    EXPECT_STREQ(__module_cbr_skyflash[0].type, "CBR_VSYNC");
    EXPECT_STREQ(__module_cbr_skyflash[0].name, "skyflash_vsync_cbr");
    EXPECT_EQ(__module_cbr_skyflash[0].code, 6u);
    EXPECT_EQ(__module_cbr_skyflash[0].handler, &skyflash_vsync_cbr);
    EXPECT_EQ(__module_cbr_skyflash[1].type, nullptr);

    // Earlier tests change the settings, so they are put back before being compared with their
    // defaults.
    skyflash_reset_state();
    struct Want { const char* full; const char* name; int* var; int def; } want[] = {
        {"skyflash_enabled", "enabled", &skyflash_enabled, 0},
        {"skyflash_post_frames", "post_frames", &skyflash_post_frames, 10},
        {"skyflash_plot_height", "plot_height", &skyflash_plot_height, 50},
        {"skyflash_scanlines", "scanlines", &skyflash_scanlines, 1},
        {"skyflash_rel_enabled", "rel_enabled", &skyflash_rel_enabled, 1},
        {"skyflash_rel_trigger", "rel_trigger", &skyflash_rel_trigger, 1000},
        {"skyflash_abs_enabled", "abs_enabled", &skyflash_abs_enabled, 0},
        {"skyflash_abs_trigger", "abs_trigger", &skyflash_abs_trigger, 10000},
    };
    for (int i = 0; i < 8; i++) {
        EXPECT_STREQ(__module_config_skyflash[i].full_name, want[i].full);
        EXPECT_STREQ(__module_config_skyflash[i].var->short_name, want[i].name);
        // The record has to hold the address of the live variable. A mix-up between two settings
        // would otherwise go unnoticed when their defaults are equal.
        EXPECT_EQ(__module_config_skyflash[i].var->variable, want[i].var);
        EXPECT_EQ((int)__module_config_skyflash[i].var->default_value, want[i].def);
        // The default in the record and the value after a reset are kept in two places and must
        // agree.
        EXPECT_EQ(*want[i].var, want[i].def);
    }
    // The list ends with an entry that has no name.
    EXPECT_EQ(__module_config_skyflash[8].full_name, nullptr);
}

}  // namespace
