// The logger's handlers, frame marks, display and task against a fake host, with
// hand-made write lists.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fake_watch.h"
#include "sensortap_state.h"

namespace {

// The ADTG end marker and each word of a frame mark have the same value. They cannot be confused
// in the log, because a handler stops at an end marker without logging it.
constexpr uint32_t kEnd = 0xFFFFFFFFu;
constexpr uint32_t kCmos = 0x00FF0000u, kCmos16 = 0xFF000000u, kMark = 0xFFFFFFFFu;

// A log of `words` words owned by the test, as the task would set it up.
struct Log {
    // Declared by the test and lent to the plug-in, so the plug-in must not free it. The size is
    // that of the task's own buffer, 131136 words, 64 more than the default limit. The 0xDEADBEEF
    // filling shows which words were never written.
    std::vector<uint32_t> mem;
    explicit Log(int max_words = 131072) : mem(131136, 0xDEADBEEF) {
        // The reset comes first because it clears state that the next two lines set.
        sensortap_reset_state();
        adtg_buf = mem.data();
        adtg_buf_pos_max = max_words;
    }
    // This body runs before mem is destroyed, so the plug-in's state is reset while the buffer
    // still exists.
    ~Log() { sensortap_reset_state(); }
    std::vector<uint32_t> words() const { return {mem.begin(), mem.begin() + adtg_buf_pos}; }
};

// Registers as the ADTG routine has them when its watchpoint is hit: the context word in r7 and
// the list's address in r8. The list is passed by address, so it must outlive the handler call.
kx_gdb_context adtg_ctx(uint32_t context_word, uint32_t* list) {
    kx_gdb_context c;
    std::memset(&c, 0, sizeof c);
    c.r[7] = context_word;
    c.r[8] = (kx_word)list;
    return c;
}
// The CMOS routines carry their list in r7, where the ADTG routine has its context word. There is
// no context word here; the handlers put a fixed type word in its place.
kx_gdb_context cmos_ctx(uint16_t* list) {
    kx_gdb_context c;
    std::memset(&c, 0, sizeof c);
    c.r[7] = (kx_word)list;
    return c;
}

TEST(SensortapHandlers, AppendPairsOfTheirKind) {
    // One row per rule. Each handler logs pairs, a type or context word followed by the list word,
    // and stops at the end marker, so a list that begins with its marker logs nothing even if more
    // words follow.
    struct Case {
        const char* what;
        int routine;  // 0 ADTG, 1 CMOS, 2 16-bit CMOS, 3 frame mark
        uint32_t context;
        std::vector<uint32_t> list;   // with its end marker
        std::vector<uint32_t> logged;
    };
    const Case cases[] = {
        {"ADTG pairs: context word, list word unchanged", 0, 0x6,
         {0x00820B3A, 0x81720011, kEnd}, {0x6, 0x00820B3A, 0x6, 0x81720011}},
        {"ADTG context word logged whole", 0, 0x12345674, {0xFFFF0000, kEnd}, {0x12345674, 0xFFFF0000}},
        {"CMOS type word and command word", 1, 0, {0x2FF0, 0x0123, 0xFFFF}, {kCmos, 0x2FF0, kCmos, 0x0123}},
        {"16-bit CMOS type word", 2, 0, {0x441C, 0xFFFF}, {kCmos16, 0x441C}},
        {"bit 15 logged as written", 1, 0, {0xA123, 0xFFFF}, {kCmos, 0xA123}},
        {"ADTG list that begins with its end marker", 0, 0x2, {kEnd, 0x00820B3A, kEnd}, {}},
        {"CMOS list that begins with its end marker", 1, 0, {0xFFFF, 0x2FF0, 0xFFFF}, {}},
        {"16-bit CMOS list that begins with its end marker", 2, 0, {0xFFFF, 0xFFFF}, {}},
        {"frame mark", 3, 0, {}, {kMark, kMark}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log log;
        // Each routine gets its own copies: the CMOS handlers write to the list they are given,
        // and the table has to stay unchanged. The CMOS copy narrows each word to 16 bits, which
        // turns the table's 0xFFFF into that list's end marker.
        std::vector<uint32_t> adtg_list = c.list;
        std::vector<uint16_t> cmos_list(c.list.begin(), c.list.end());
        if (c.routine == 0) {
            kx_gdb_context ctx = adtg_ctx(c.context, adtg_list.data());
            sensortap(&ctx);
            EXPECT_EQ(adtg_list, c.list) << "the ADTG list is never rewritten";
        } else if (c.routine == 1 || c.routine == 2) {
            kx_gdb_context ctx = cmos_ctx(cmos_list.data());
            (c.routine == 1 ? cmos_log : cmos16_log)(&ctx);
        } else {
            // The callback takes no list. It appends the mark as a pair of two equal words, so the
            // log stays a sequence of pairs.
            EXPECT_EQ(sensortap_vsync_cbr(0), 0u);
        }
        EXPECT_EQ(log.words(), c.logged);
    }
}

// Each pair takes two words: mark at 0, a pair at 2, mark at 4, pairs at 6 and 8, mark at 10,
// which leaves the position at 12. On every mark the newest position moves to adtg_last_vsync_pos,
// so the two variables enclose the last complete frame, the one the display lists.
TEST(SensortapHandlers, FrameMarksTrackTheTwoNewestPositions) {
    Log log;
    uint32_t list[] = {0x00820B3A, kEnd};
    kx_gdb_context ctx = adtg_ctx(2, list);
    sensortap_vsync_cbr(0);  // mark at 0
    sensortap(&ctx);         // 2..3
    sensortap_vsync_cbr(0);  // mark at 4
    EXPECT_EQ(adtg_last_vsync_pos, 0);
    EXPECT_EQ(adtg_current_vsync_pos, 4);
    sensortap(&ctx);
    sensortap(&ctx);
    sensortap_vsync_cbr(0);  // mark at 10
    EXPECT_EQ(adtg_last_vsync_pos, 4);
    EXPECT_EQ(adtg_current_vsync_pos, 10);
    EXPECT_EQ(adtg_buf_pos, 12);
}

TEST(SensortapHandlers, FullLogStopsEveryAppendIncludingFrameMarks) {
    uint32_t adtg[] = {0x00010001, 0x00020002, 0x00030003, kEnd};
    uint16_t cmos[] = {0x1001, 0x2002, 0xFFFF};
    {
        // Room for exactly one more pair (pos + 2 < max holds once).
        Log log(3);
        kx_gdb_context ctx = adtg_ctx(4, adtg);
        sensortap(&ctx);
        EXPECT_EQ(log.words(), (std::vector<uint32_t>{4, 0x00010001}));
        sensortap(&ctx);
        sensortap_vsync_cbr(0);
        kx_gdb_context cc = cmos_ctx(cmos);
        cmos_log(&cc);
        cmos16_log(&cc);
        EXPECT_EQ(adtg_buf_pos, 2) << "nothing after the log is full";
        EXPECT_EQ(adtg_current_vsync_pos, 0) << "a full log takes no frame mark";
        EXPECT_EQ(cmos[0], 0x1001) << "nor rewrites CMOS lists";
        // The first word after the accepted pair still has its filling, so nothing was written
        // past the position.
        EXPECT_EQ(log.mem[2], 0xDEADBEEFu);
    }
    {
        // The toggle's way of ending: the limit set to the position.
        Log log;
        kx_gdb_context ctx = adtg_ctx(4, adtg);
        sensortap(&ctx);
        // Three pairs have brought the position to 6. With the limit at 6 as well, 6 + 2 < 6
        // fails, so lowering the limit stops the handlers at once while the buffer is still there
        // for the task to save.
        adtg_buf_pos_max = adtg_buf_pos;
        sensortap(&ctx);
        sensortap_vsync_cbr(0);
        EXPECT_EQ(adtg_buf_pos, 6);
    }
}

TEST(SensortapHandlers, NothingWithoutALog) {
    sensortap_reset_state();
    // There is plenty of room by the limit, so only the missing buffer can be what stops the
    // handlers here.
    adtg_buf_pos_max = 131072;
    uint32_t adtg[] = {0x00010001, kEnd};
    uint16_t cmos[] = {0x2FF0, 0xFFFF};
    // With a log in place this offset would turn 0x2FF0 into 0x2054. The list, the position and
    // cmos_regs must all stay as they were.
    sensortap_cmos_offset[2] = 100;
    kx_gdb_context a = adtg_ctx(2, adtg), c = cmos_ctx(cmos);
    sensortap(&a);
    cmos_log(&c);
    sensortap_vsync_cbr(0);
    EXPECT_EQ(adtg_buf_pos, 0);
    EXPECT_EQ(cmos[0], 0x2FF0) << "offsets apply only while logging";
    EXPECT_EQ(cmos_regs[2], 0);
    sensortap_reset_state();
}

TEST(SensortapHandlers, CmosOffsetsRewriteTheFirmwaresList) {
    // The offset is added to the low 12 bits, which wrap, and bits 12 to 14 keep the register:
    // 0x010 - 100 is -84, which wraps to 4012, or 0xFAC, and 0xFFF + 1000 is 5095, which wraps to
    // 999, or 0x3E7. Bit 15 is cleared even without an offset. cmos_regs keeps the value from
    // before the offset.
    struct Case {
        const char* what;
        int reg_offset[8];
        uint16_t word, rewritten;
        int reg;
        uint16_t shown;  // cmos_regs[reg]
    };
    const Case cases[] = {
        {"offset 100 on register 2: 0xFF0 wraps to 0x054", {0, 0, 100}, 0x2FF0, 0x2054, 2, 0xFF0},
        {"no offset: unchanged", {}, 0x3003, 0x3003, 3, 0x003},
        {"negative offset wraps below zero", {0, -100}, 0x1010, 0x1FAC, 1, 0x010},
        {"bit 15 cleared, register kept", {}, 0xF123, 0x7123, 7, 0x123},
        {"only the register's own offset", {0, 0, 0, 0, 5, 7}, 0x5100, 0x5107, 5, 0x100},
        {"largest offset", {1000}, 0x0FFF, 0x03E7, 0, 0xFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (auto routine : {cmos_log, cmos16_log}) {
            Log log;
            // Set after Log is built, since its constructor resets the plug-in's state.
            for (int i = 0; i < 8; i++) sensortap_cmos_offset[i] = c.reg_offset[i];
            uint16_t list[] = {c.word, 0xFFFF};
            kx_gdb_context ctx = cmos_ctx(list);
            routine(&ctx);
            EXPECT_EQ(list[0], c.rewritten);
            EXPECT_EQ(list[1], 0xFFFF) << "the end marker stays";
            // Word 0 of the log is the type word, so word 1 is the list word as it stood before
            // the change.
            EXPECT_EQ(log.mem[1], c.word) << "logged before the offset";
            EXPECT_EQ(cmos_regs[c.reg], c.shown);
        }
    }
}

// Each decoded bit is the XOR of the Gray bits from the top down to it. 0x0011 has bits 4 and 0
// set, so bits 4 to 1 come out as 1 and bit 0 as 0: 0x001E.
TEST(SensortapHandlers, GrayDecoding) {
    const struct { uint16_t g, n; } cases[] = {
        {0x8000, 0xFFFF}, {0x0000, 0x0000}, {0x0001, 0x0001}, {0x0011, 0x001E}, {0xFFFF, 0xAAAA}, {0x0003, 0x0002},
    };
    for (auto c : cases) EXPECT_EQ(sensortap_gray_decode(c.g), c.n) << std::hex << c.g;
    // n ^ (n >> 1) is the Gray code of n, so decoding must give n back. The odd step of 251 takes
    // 262 samples across the 16-bit range and keeps the low bits changing.
    for (unsigned n = 0; n < 0x10000; n += 251) EXPECT_EQ(sensortap_gray_decode(uint16_t(n ^ (n >> 1))), n);
}

// -- the display ---------------------------------------------------------------------
std::vector<fake::Text> texts_at_x(int x) {
    std::vector<fake::Text> v;
    for (const auto& t : fake::host.texts)
        if (t.x == x && t.font == 0x10000u) v.push_back(t);
    return v;
}

TEST(SensortapDisplay, ListsTheLastCompleteFrameWithoutCmosEntries) {
    fake::reset_with_watches();
    Log log;
    // The values make each frame recognisable: Gray 1, 3 and 2 are counters 1, 2 and 3. Only the
    // middle frame lies between the two newest marks when the display is drawn.
    uint32_t f1[] = {0x81720001, kEnd}, f2[] = {0x81720003, 0x00820B3A, kEnd}, f3[] = {0x81720002, kEnd};
    uint16_t cmos[] = {0x2FF0, 0x0123, 0xFFFF};
    kx_gdb_context a;
    sensortap_vsync_cbr(0);
    a = adtg_ctx(6, f1), sensortap(&a);
    sensortap_vsync_cbr(0);
    a = adtg_ctx(6, f2), sensortap(&a);
    kx_gdb_context c = cmos_ctx(cmos);
    cmos_log(&c);
    // Starting at f2 + 1 passes the same list without its counter word, so one entry is logged
    // again under context 2 and must show as ADTG2.
    a = adtg_ctx(2, f2 + 1), sensortap(&a);
    sensortap_vsync_cbr(0);
    a = adtg_ctx(6, f3), sensortap(&a);  // the frame still being written: not listed
    sensortap_draw();

    auto& t = fake::host.texts;
    // Ten texts come before any listing line: the "cmos:" heading, eight registers and the "adtg:"
    // heading. So t[1] is register 0, t[3] register 2 and t[9] the second heading.
    ASSERT_GE(t.size(), 10u);
    EXPECT_EQ(t[0].text, "cmos:");
    EXPECT_EQ(t[0].font, 0x20000u);
    EXPECT_EQ(t[0].x, 10);
    EXPECT_EQ(t[0].y, 20);
    EXPECT_EQ(t[1].text, "[0] 0x123 ");
    EXPECT_EQ(t[3].text, "[2] 0xFF0 ");
    EXPECT_EQ(t[3].y, 40 + 2 * 20);
    EXPECT_EQ(t[9].text, "adtg:");
    EXPECT_EQ(t[9].x, 200);
    EXPECT_EQ(t[9].y, 20);
    auto lines = texts_at_x(200);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "[ADTG6] 8172 -> 0003 (2)");
    // Listing lines are one small font height apart and the first is already one line below y =
    // 30. The CMOS entries logged between the ADTG writes take up no row: the third line is at 30
    // + 3 * 14.
    EXPECT_EQ(lines[0].y, 30 + 14);
    EXPECT_EQ(lines[1].text, "[ADTG6] 0082 -> 0B3A (DD3)");
    EXPECT_EQ(lines[2].text, "[ADTG2] 0082 -> 0B3A (DD3)");
    EXPECT_EQ(lines[2].y, 30 + 3 * 14);
    // A panel behind the texts clears the last listing.
    ASSERT_FALSE(fake::host.fills.empty());
    for (const auto& f : fake::host.fills) EXPECT_NE(f.colour, 0);
}

TEST(SensortapDisplay, LongFramesContinueInColumnsToTheRight) {
    fake::reset_with_watches();
    Log log;
    std::vector<uint32_t> list;
    // Entry i writes value i to register i, so a line's text tells which entry it came from.
    for (uint32_t i = 0; i < 60; i++) list.push_back((i << 16) | i);
    list.push_back(kEnd);
    sensortap_vsync_cbr(0);
    kx_gdb_context a = adtg_ctx(4, list.data());
    sensortap(&a);
    sensortap_vsync_cbr(0);
    sensortap_draw();
    auto col1 = texts_at_x(200), col2 = texts_at_x(450), col3 = texts_at_x(700);
    // 30 + 14 k > 400 first at k = 27: that line is the column's last.
    ASSERT_EQ(col1.size(), 27u);
    EXPECT_EQ(col1.back().y, 30 + 27 * 14);
    ASSERT_EQ(col2.size(), 27u);
    EXPECT_EQ(col2.front().y, 44);
    // Entry 27, or 0x1B, opens the second column because entries 0 to 26 filled the first. Columns
    // are 250 pixels apart, and 27 + 27 + 6 makes the 60 entries.
    EXPECT_EQ(col2.front().text, "[ADTG4] 001B -> 001B (12)");
    ASSERT_EQ(col3.size(), 6u);
    EXPECT_EQ(col3.back().text, "[ADTG4] 003B -> 003B (2D)");
}

// -- the task ------------------------------------------------------------------------
struct TaskRun : ::testing::Test {
    void SetUp() override {
        // The fakes are reset before sensortap_init, because that call adds the menu and its
        // record has to land in the fresh Host.
        fake::reset_with_watches();
        sensortap_reset_state();
        sensortap_init();
    }
    void TearDown() override { sensortap_reset_state(); }

    // Frames of the fake "firmware": every watched routine runs with its list.
    static void frame(uint32_t n) {
        // Asks for the live watchpoints anew for each frame, so a removed hook no longer fires.
        // They come in the order of adding, which gives each frame ADTG, CMOS, 16-bit CMOS and
        // then the mark: 8 words.
        for (const fake::Watch& w : fake::live_watches()) {
            uint32_t adtg[] = {0x81720000u | (n ^ (n >> 1)), kEnd};
            uint16_t cmos[] = {0x2FF0, 0xFFFF};
            kx_gdb_context ctx;
            std::memset(&ctx, 0, sizeof ctx);
            // This address is the ADTG routine's; the other two both take a CMOS list in r7.
            if (w.address == 0x11644) {
                ctx.r[7] = 6;
                ctx.r[8] = (kx_word)adtg;
            } else {
                ctx.r[7] = (kx_word)cmos;
            }
            w.handler(&ctx);
        }
        sensortap_vsync_cbr(0);
    }
    // Calls the entry's select function with its own priv, as the menu would.
    static void select() { sensortap_menu[0].select(sensortap_menu[0].priv, 1); }
};

TEST_F(TaskRun, LogsUntilSelectedAgainThenWritesTheFileAndFreesTheLog) {
    ASSERT_EQ(fake::host.menus, (std::vector<std::string>{"Movie/ADTG Logging x1"}));
    select();
    ASSERT_EQ(fake::host.tasks, (std::vector<std::string>{"sensortap_task 30 4096"}));
    // Called from inside the task's msleep. A failed ASSERT in here leaves only this lambda, not
    // the test.
    fake::host.on_sleep = [](int n) {
        // The hooks are set before the first sleep, in the table's order.
        if (n == 1) {
            ASSERT_EQ(fake::watches.setups, 1);
            ASSERT_EQ(fake::watches.added.size(), 3u);
            EXPECT_EQ(fake::watches.added[0].address, 0x11644u);
            EXPECT_EQ(fake::watches.added[0].handler, &sensortap);
            EXPECT_EQ(fake::watches.added[1].address, 0x119CCu);
            EXPECT_EQ(fake::watches.added[1].handler, &cmos_log);
            EXPECT_EQ(fake::watches.added[2].address, 0x11AB8u);
            EXPECT_EQ(fake::watches.added[2].handler, &cmos16_log);
            for (auto& w : fake::watches.added) EXPECT_EQ(w.flags, 0u);
            EXPECT_NE(adtg_buf, nullptr);
            // priv is the address of the log pointer itself, so the entry's value is nonzero as
            // long as a log is allocated.
            EXPECT_NE(*(int*)sensortap_menu[0].priv, 0) << "the entry reads ON while logging";
        }
        // Sleep n logs frames 3n to 3n + 2, so four sleeps give frames 3 to 14. The select comes
        // after the fourth sleep's frames, which therefore still reach the file.
        for (uint32_t f = 0; f < 3; f++) frame(uint32_t(n) * 3 + f);
        if (n == 4) select();
    };
    fake::host.task_fn(nullptr);

    EXPECT_EQ(fake::host.sleeps, 4) << "the task ends at its next check after the select";
    EXPECT_EQ(fake::host.beeps, 1);
    EXPECT_EQ(fake::live_watches().size(), 0u);
    // Written under a temporary name and renamed only once whole.
    EXPECT_EQ(fake::host.created, (std::vector<std::string>{"A:/DCIM/100KXCAM/adtg.bin.part"}));
    EXPECT_EQ(fake::host.closes, 1);
    EXPECT_EQ(fake::host.renamed,
              (std::vector<std::string>{"A:/DCIM/100KXCAM/adtg.bin.part -> A:/DCIM/100KXCAM/adtg.bin"}));
    EXPECT_TRUE(fake::host.removed.empty());
    // 524544 bytes are 131136 words: the limit of 131072 and 64 to spare.
    ASSERT_EQ(fake::host.alloc_sizes, (std::vector<size_t>{524544}));
    EXPECT_EQ(fake::host.freed, fake::host.allocated);
    EXPECT_EQ(adtg_buf, nullptr);
    EXPECT_EQ(sensortap_running, 0);
    // 12 frames of {ADTG, CMOS, CMOS16, mark}: 8 words each.
    ASSERT_EQ(fake::host.file.size(), 12u * 8 * 4);
    std::vector<uint32_t> w(fake::host.file.size() / 4);
    std::memcpy(w.data(), fake::host.file.data(), fake::host.file.size());
    for (size_t f = 0; f < 12; f++) {
        // The first sleep is number 1, so the first frame in the file is number 3.
        const uint32_t n = uint32_t(3 + f);
        const uint32_t want[8] = {6, 0x81720000u | (n ^ (n >> 1)), kCmos, 0x2FF0, kCmos16, 0x2FF0, kMark, kMark};
        for (int k = 0; k < 8; k++) EXPECT_EQ(w[f * 8 + k], want[k]) << "frame " << f << " word " << k;
    }
    // The display ran between the sleeps, the last time with the previous frame.
    EXPECT_FALSE(fake::host.texts.empty());
}

// A failed allocation has to end the task before any hook is set, since the handlers would have no
// log to write to.
TEST_F(TaskRun, WithoutMemoryNothingHappensAndTheEntryStaysUsable) {
    fake::host.fail_alloc = true;
    select();
    fake::host.task_fn(nullptr);
    EXPECT_EQ(fake::watches.setups, 0);
    EXPECT_TRUE(fake::watches.added.empty());
    EXPECT_TRUE(fake::host.created.empty());
    EXPECT_TRUE(fake::host.console.empty()) << "no message";
    EXPECT_EQ(fake::host.beeps, 0);
    // With this flag left set, the second select below would not create a task.
    EXPECT_EQ(sensortap_running, 0);
    select();
    EXPECT_EQ(fake::host.tasks.size(), 2u) << "selecting again tries again";
}

TEST_F(TaskRun, AFileThatCannotBeCreatedIsReportedAndTheLogStillFreed) {
    fake::host.fail_create = true;
    select();
    fake::host.on_sleep = [](int n) {
        frame(uint32_t(n));
        if (n == 2) select();
    };
    fake::host.task_fn(nullptr);
    // The failed attempt is recorded as well; the empty file and the count of zero closes show
    // that nothing was done with the zero handle.
    ASSERT_EQ(fake::host.created.size(), 1u);
    EXPECT_TRUE(fake::host.file.empty());
    EXPECT_EQ(fake::host.closes, 0);
    EXPECT_TRUE(fake::host.renamed.empty());
    // The message gives the final name, not the temporary one the task tried to create.
    EXPECT_EQ(fake::host.console,
              (std::vector<std::string>{"sensortap: cannot create A:/DCIM/100KXCAM/adtg.bin; the log is not saved\n"}));
    EXPECT_EQ(fake::host.freed, fake::host.allocated);
    EXPECT_EQ(adtg_buf, nullptr);
    EXPECT_EQ(fake::live_watches().size(), 0u);
}

// Nothing runs the task between the two selects, so the first must already have marked logging as
// under way; a flag set only when the task starts would let a second task through.
TEST_F(TaskRun, ASecondSelectBeforeTheTaskRunsStartsNoSecondTask) {
    select();
    select();
    EXPECT_EQ(fake::host.tasks.size(), 1u);
}

TEST_F(TaskRun, EachLogStartsEmpty) {
    for (int run = 0; run < 2; run++) {
        // The fake appends each write to one string, so it has to be emptied for the second run's
        // size to mean anything.
        fake::host.file.clear();
        select();
        fake::host.on_sleep = [](int n) {
            frame(uint32_t(n));
            // Selecting in the same sleep as the frame ends each run after 8 words. If the
            // position were not set back at the start, the second file would hold 16.
            select();
        };
        fake::host.task_fn(nullptr);
        EXPECT_EQ(fake::host.file.size(), 8u * 4) << "run " << run << ": one frame, nothing of the last log";
    }
}

TEST_F(TaskRun, AFullLogEndsTheTaskAtItsNextCheck) {
    select();
    fake::host.on_sleep = [](int n) {
        if (n > 1) return;
        // 70000 pairs are 140000 words, so the first call alone passes the limit of 131072. The
        // second call and the frame mark must then add nothing.
        std::vector<uint32_t> big(70000, 0x00820B3A);
        big.push_back(kEnd);
        for (int k = 0; k < 2; k++) {
            kx_gdb_context ctx = adtg_ctx(2, big.data());
            sensortap(&ctx);
        }
        sensortap_vsync_cbr(0);
    };
    fake::host.task_fn(nullptr);
    EXPECT_EQ(fake::host.sleeps, 1) << "no select needed";
    // The last pair that fits ends at word 131070: one more would reach the limit.
    ASSERT_EQ(fake::host.file.size(), 131070u * 4);
    uint32_t last[2];
    std::memcpy(last, fake::host.file.data() + fake::host.file.size() - 8, 8);
    EXPECT_EQ(last[0], 2u) << "no frame mark in a full log";
    EXPECT_EQ(last[1], 0x00820B3Au);
    EXPECT_EQ(fake::host.freed, fake::host.allocated);
}

// Only the drawing pauses while the menu is open: all three frames still reach the file, at 8
// words each.
TEST_F(TaskRun, TheListingWaitsWhileTheMenuIsShown) {
    fake::host.menu_shown = true;
    select();
    fake::host.on_sleep = [](int n) {
        frame(uint32_t(n));
        if (n == 3) select();
    };
    fake::host.task_fn(nullptr);
    EXPECT_TRUE(fake::host.texts.empty());
    EXPECT_EQ(fake::host.file.size(), 3u * 8 * 4);
}

// Checks the records and the menu table that the host reads from the plug-in. The string and
// callback lists have no count; each ends with an entry whose first field is null, so that entry
// must stay last.
TEST(SensortapRecords, ModuleStringsAndCallback) {
    EXPECT_EQ(__module_info_sensortap.tag, 0x35Au);
    EXPECT_STREQ(__module_info_sensortap.name, "sensortap");
    EXPECT_STREQ(__module_strings_sensortap[0].key, "Description");
    EXPECT_STREQ(__module_strings_sensortap[0].value, "ADTG Logging");
    EXPECT_STREQ(__module_strings_sensortap[1].key, "License");
    EXPECT_STREQ(__module_strings_sensortap[1].value, "GPL");
    EXPECT_STREQ(__module_strings_sensortap[2].key, "Author");
    EXPECT_EQ(__module_strings_sensortap[3].key, nullptr);
    EXPECT_STREQ(__module_cbr_sensortap[0].type, "CBR_VSYNC");
    EXPECT_STREQ(__module_cbr_sensortap[0].name, "sensortap_vsync_cbr");
    EXPECT_EQ(__module_cbr_sensortap[0].code, 6u);
    EXPECT_EQ(__module_cbr_sensortap[1].type, nullptr);
    // The menu: the log pointer as priv, a toggle, eight offsets, the end marker.
    const kx_menu_entry& e = sensortap_menu[0];
    EXPECT_EQ(e.priv, (void*)&adtg_buf);
    EXPECT_EQ(e.min, 0);
    EXPECT_EQ(e.max, 1);
    EXPECT_STREQ(e.help, "Log ADTG writes");
    for (int i = 0; i < 8; i++) {
        // Each child edits its own slot of the offset array directly, so a change in the menu
        // takes effect at the next CMOS word the handlers see.
        const kx_menu_entry& o = e.children[i];
        EXPECT_EQ(std::string(o.name), "cmos[" + std::to_string(i) + "]");
        EXPECT_EQ(o.priv, &sensortap_cmos_offset[i]);
        EXPECT_EQ(o.min, -1000);
        EXPECT_EQ(o.max, 1000);
        EXPECT_EQ(o.flags, KX_MENU_WIDE_RANGE);
    }
    // Index 8, right after the eight offsets, has to be the end marker, since children carries no
    // count of its own.
    EXPECT_TRUE(KX_MENU_IS_END(&e.children[8]));
}

}  // namespace
