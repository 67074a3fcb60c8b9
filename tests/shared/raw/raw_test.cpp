// The raw frame model on its own: the packed layout, the synthetic sky, PGM
// folders, the raw video file and the recorder's buffering.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "shared/raw/framevault.h"
#include "shared/raw/pgm.h"
#include "shared/raw/raw_frame.h"
#include "shared/raw/rawvideo.h"
#include "shared/raw/sky.h"

using namespace kx::raw;
namespace fs = std::filesystem;

namespace {

// Gives a test its own empty folder. The process id keeps parallel runs apart, and what an earlier
// run left under the same name is removed first. Each caller deletes its folder at the end.
fs::path temp_dir(const std::string& name) {
    fs::path p = fs::temp_directory_path() / ("skyflash_test_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

TEST(PackedLayout, EightPixelsInSevenWordsMostSignificantBitFirst) {
    // Pixel 0 = all ones, the rest 0: the top 14 bits of word 0.
    const struct { int pixel; std::vector<uint8_t> bytes; } cases[] = {
        {0, {0xFC, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {1, {0x00, 0x00, 0xF0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {7, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x3F}},
    };
    for (const auto& c : cases) {
        uint16_t v[8] = {0};
        v[c.pixel] = 0x3FFF;
        uint8_t row[14];
        pack_row(v, 8, row);
        // pixel 1 straddles words 0 and 1: its top two bits are word 0's low bits.
        std::vector<uint8_t> want = c.bytes;
        // Completes the table's row for pixel 1: two of its bits make word 0 equal 0x0003, the
        // other twelve make word 1 equal 0xFFF0.
        if (c.pixel == 1) want[0] = 0x03;
        EXPECT_EQ(std::vector<uint8_t>(row, row + 14), want) << "pixel " << c.pixel;
        // Reading back also shows that the neighbours of the full pixel stay 0, so no bit leaks
        // over a word border.
        for (int x = 0; x < 8; x++) EXPECT_EQ(get_pixel(row, x), x == c.pixel ? 0x3FFF : 0);
    }
}

TEST(PackedLayout, RoundTripAndBounds) {
    Geometry g;
    ASSERT_TRUE(make_geometry(48, 5, &g));
    // 48 pixels of 14 bits are 672 bits, or 84 bytes for each row.
    EXPECT_EQ(g.pitch(), 84);
    // A fixed seed keeps the pixels the same in each run. The mask below holds them to 14 bits,
    // the most a packed pixel can carry.
    std::mt19937 rng(7);
    std::vector<uint16_t> v((size_t)g.width * g.height);
    for (auto& x : v) x = (uint16_t)(rng() & 0x3FFF);
    std::vector<uint8_t> f(g.frame_size());
    for (int y = 0; y < g.height; y++) pack_row(&v[(size_t)y * g.width], g.width, &f[(size_t)y * g.pitch()]);
    for (int y = 0; y < g.height; y++)
        for (int x = 0; x < g.width; x++) ASSERT_EQ(get_pixel(f.data(), g, x, y), v[(size_t)y * g.width + x]);
    // A missing frame and places just outside the picture read as 0 and do not touch memory.
    // Column 48 and row 5 are the first ones past the edge.
    EXPECT_EQ(get_pixel(nullptr, g, 1, 1), 0);
    EXPECT_EQ(get_pixel(f.data(), g, -1, 0), 0);
    EXPECT_EQ(get_pixel(f.data(), g, 48, 0), 0);
    EXPECT_EQ(get_pixel(f.data(), g, 0, 5), 0);
    EXPECT_FALSE(make_geometry(50, 5, &g)) << "width must be a multiple of 8";
    EXPECT_FALSE(make_geometry(0, 5, &g));
}

TEST(SyntheticSky, DeterministicWithBoltsOnTheSampledRow) {
    SkyParams p;
    p.width = 320;
    p.height = 180;
    // Two skies from the same parameters must give the same bytes for the same frame, noise
    // included.
    Sky a, b;
    std::string e;
    ASSERT_TRUE(a.init(p, &e)) << e;
    ASSERT_TRUE(b.init(p, &e)) << e;
    ASSERT_EQ(a.events().size(), 7u);
    std::vector<uint8_t> fa(a.geometry().frame_size()), fb(fa.size());
    a.render_packed(123, fa.data());
    b.render_packed(123, fb.data());
    EXPECT_EQ(fa, fb);
    const auto bolts = a.frames_with(EventKind::Bolt);
    ASSERT_FALSE(bolts.empty());
    // Every bolt frame differs from the frame before by far more than noise on the
    // middle row; a frame without an event by little.
    const Geometry& g = a.geometry();
    // Returns the largest change of any pixel between frame n-1 and frame n, on the middle row and
    // between x1 and x2 only. n must be at least 1, since the frame before 0 would wrap to a huge
    // unsigned number.
    auto largest_change = [&](int n) {
        std::vector<uint8_t> f0(g.frame_size()), f1(g.frame_size());
        a.render_packed((uint64_t)n - 1, f0.data());
        a.render_packed((uint64_t)n, f1.data());
        int d = 0;
        for (int x = g.x1; x < g.x2; x++)
            d = std::max(d, std::abs(get_pixel(f1.data(), g, x, g.height / 2) - get_pixel(f0.data(), g, x, g.height / 2)));
        return d;
    };
    // The limits leave a gap on purpose: a bolt must exceed 2000, a flash must stay below 1000,
    // and frame 30, which has no event, below 200. A change to the sky's noise or strengths has to
    // keep these three apart.
    for (const SkyEvent& ev : a.events()) {
        if (ev.kind == EventKind::Bolt) EXPECT_GT(largest_change(ev.frame), 2000) << "bolt at " << ev.frame;
        else EXPECT_LT(largest_change(ev.frame), 1000) << "faint flash at " << ev.frame;
    }
    EXPECT_LT(largest_change(30), 200);
    // The storm repeats (with fresh noise).
    EXPECT_GT(largest_change(bolts[0] + 600), 2000);
}

TEST(SyntheticSky, ChosenEventsAndTheirErrors) {
    std::vector<SkyEvent> ev;
    std::string e;
    // The fields are frame:kind:strength:duration. The second event leaves out the last two and
    // gets strength 1.0.
    ASSERT_TRUE(parse_events("120:bolt:0.8:3,300:flash", &ev, &e)) << e;
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].frame, 120);
    EXPECT_EQ(ev[0].duration, 3);
    EXPECT_EQ(ev[1].kind, EventKind::Flash);
    EXPECT_EQ(ev[1].strength, 1.0);
    // Each text breaks one rule and is matched by a part of its message only, so the wording
    // around that part may change.
    const struct { const char* text; const char* error; } bad[] = {
        {"12", "is not frame:kind"},       {"12:rain", "kind must be bolt or flash"},
        {"12:bolt:2", "strength must be"}, {"12:bolt:0.5:0", "duration must be"},
        {"12:bolt:x", "bad strength"},     {"1:bolt,,2:bolt", "empty event"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(parse_events(b.text, &ev, &e)) << b.text;
        EXPECT_NE(e.find(b.error), std::string::npos) << b.text << ": " << e;
    }
    SkyParams p;
    // Frame 700 lies outside the 600-frame period, so it would never be shown; init refuses it
    // with a message.
    p.events = {{700, EventKind::Bolt, 1, 2}};
    Sky s;
    EXPECT_FALSE(s.init(p, &e));
    EXPECT_NE(e.find("beyond the storm period"), std::string::npos);
    // A duration of 3 from frame 100 covers the frames 100, 101 and 102, and frames_with() lists
    // each of them.
    p.events = {{100, EventKind::Bolt, 1, 3}};
    ASSERT_TRUE(s.init(p, &e));
    EXPECT_EQ(s.frames_with(EventKind::Bolt), (std::vector<int>{100, 101, 102}));
}

TEST(PgmFolder, ServesGoodFramesAndNamesTheBadOnes) {
    fs::path d = temp_dir("pgm");
    std::vector<uint16_t> v(20 * 4);
    // The largest value is 79 * 800 = 63200, which still fits in 16 bits, so no pixel wraps.
    for (size_t i = 0; i < v.size(); i++) v[i] = (uint16_t)(i * 800);
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the folder is opened.
    auto put = [&](const std::string& name, const std::string& data) { std::ofstream(d / name, std::ios::binary) << data; };
    put("a.pgm", format_pgm16(20, 4, v.data()));
    put("b.PGM", "P5\n20 4\n255\n" + std::string(80, '\x80'));  // 8 bits
    put("c.pgm", "P6\n1 1\n255\n...");
    // A valid picture, but 8 pixels wide where a.pgm set 20: all frames of a folder must share one
    // size.
    put("d.pgm", format_pgm16(8, 4, v.data()));
    // The header promises 20 * 4 pixels of two bytes, 160 bytes, and only five follow.
    put("e.pgm", "P5\n20 4\n65535\nshort");
    put("notes.txt", "ignored");
    PgmFolder f;
    std::string e;
    ASSERT_TRUE(f.open(d.string(), &e)) << e;
    // a.pgm and b.PGM are usable, so upper-case endings count too. The three bad pictures are
    // named as problems, while notes.txt is neither a frame nor a problem.
    EXPECT_EQ(f.count(), 2u);
    ASSERT_EQ(f.problems().size(), 3u);
    EXPECT_NE(f.problems()[0].find("c.pgm: not a binary PGM"), std::string::npos);
    EXPECT_NE(f.problems()[1].find("d.pgm: 8x4 differs"), std::string::npos);
    EXPECT_NE(f.problems()[2].find("e.pgm: PGM data short"), std::string::npos);
    EXPECT_EQ(f.geometry().width, 16) << "cut to a multiple of 8";
    std::vector<uint8_t> fr(f.geometry().frame_size());
    ASSERT_TRUE(f.render_packed(0, fr.data(), &e)) << e;
    // Scales 16-bit levels to 14 bits and rounds down: 800 * 16383 / 65535 is just under 200 and
    // gives 199.
    EXPECT_EQ(get_pixel(fr.data(), f.geometry(), 1, 0), 800 * 16383 / 65535);
    // With two frames, number 3 is frame 1 again. Its 8-bit level 0x80 is scaled from its own
    // maximum: 128 * 16383 / 255 gives 8223.
    ASSERT_TRUE(f.render_packed(3, fr.data(), &e)) << e;  // the folder repeats: b.PGM
    EXPECT_EQ(get_pixel(fr.data(), f.geometry(), 0, 0), 128 * 16383 / 255);

    fs::path empty = temp_dir("pgm_empty");
    EXPECT_FALSE(f.open(empty.string(), &e));
    EXPECT_NE(e.find("no usable PGM frame"), std::string::npos);
    EXPECT_FALSE(f.open((empty / "missing").string(), &e));
    EXPECT_NE(e.find("is not a folder"), std::string::npos);
    fs::remove_all(d);
    fs::remove_all(empty);
}

// -- the recorder ------------------------------------------------------------------------
struct Trace {
    // The callbacks in the order they came, as short texts; keep is what t_save answers, where 0
    // drops the offered buffer.
    std::vector<std::string> calls;
    int keep = 1;
};
// The callbacks get no context argument, so they find the running test's Trace here. It has to be
// set before the vault starts, as the start already calls one of them.
Trace* trace = nullptr;
int t_starting() { trace->calls.push_back("starting"); return 0; }
int t_stopping() { trace->calls.push_back("stopping"); return 0; }
// The test fills frame n with the value n, so pixel 0 tells which frame was passed.
int t_skip_frame(void* f) { trace->calls.push_back("frame " + std::to_string(get_pixel((const uint8_t*)f, 0))); return 0; }
int t_save(kx_word, kx_word index, int n) {
    trace->calls.push_back("save " + std::to_string(index) + "/" + std::to_string(n));
    return trace->keep;
}
int t_skip(kx_word index, int n) { trace->calls.push_back("skip " + std::to_string(index) + "/" + std::to_string(n)); return 1; }

TEST(Framevault, OffersTheOldestBufferWhenNoneIsFreeAndTheRestAtStop) {
    Geometry g;
    ASSERT_TRUE(make_geometry(16, 2, &g));
    fs::path d = temp_dir("vault");
    Trace t;
    trace = &t;
    VaultCallbacks cb{t_starting, t_stopping, t_skip_frame, t_save, t_skip};
    Vault v;
    std::string e;
    // Two frames to a buffer and three buffers, so six frames fit before one has to be given up.
    ASSERT_TRUE(v.start(g, 30, cb, VaultOptions{2, 3}, (d / "a.kxr").string(), &e)) << e;
    std::vector<uint16_t> row(16);
    std::vector<uint8_t> f(g.frame_size());
    for (int n = 0; n < 9; n++) {
        // Set before the call, because the offer is made inside v.frame(). After frame 7 the
        // buffers hold 2-3, 4-5 and 6-7, and the oldest is offered.
        t.keep = n != 7;  // the buffer offered after frame 7 (frames 2, 3) is dropped
        std::fill(row.begin(), row.end(), (uint16_t)n);
        pack_row(row.data(), 16, f.data());
        pack_row(row.data(), 16, f.data() + g.pitch());
        // The stored number is 100 + n while the pixels hold n, so a mix-up of the two would show
        // in the checks below.
        ASSERT_TRUE(v.frame(f.data(), 100 + n, &e)) << e;
    }
    // stop() offers the buffers that are left, and these are all to be kept.
    t.keep = 1;
    ASSERT_TRUE(v.stop(&e)) << e;
    // A refused save is followed by a skip with the same index. At the stop the rest goes out
    // oldest first, and "save 4/1" is the last buffer, which holds frame 8 alone.
    EXPECT_EQ(t.calls, (std::vector<std::string>{
                           "starting", "frame 0", "frame 1", "frame 2", "frame 3", "frame 4", "frame 5",
                           "save 0/2",  // three buffers full: the oldest goes
                           "frame 6", "frame 7", "save 1/2", "skip 1/2", "frame 8",
                           "save 2/2", "save 3/2", "save 4/1", "stopping"}));
    Video rec;
    ASSERT_TRUE(read_video((d / "a.kxr").string(), &rec, &e)) << e;
    EXPECT_TRUE(rec.warning.empty()) << rec.warning;
    // Nine frames less the two of the dropped buffer.
    EXPECT_EQ(rec.header_count, 7u);
    std::vector<uint64_t> numbers;
    for (auto& fr : rec.frames) numbers.push_back(fr.number);
    EXPECT_EQ(numbers, (std::vector<uint64_t>{100, 101, 104, 105, 106, 107, 108}));
    // The third recorded frame is number 104, so its pixels are 4. The second row is read to show
    // that whole frames were kept.
    EXPECT_EQ(get_pixel(rec.frames[2].data.data(), rec.geometry, 5, 1), 4);
    EXPECT_EQ(v.stats().dropped, 2u);
    // t is about to go out of scope, and the global must not keep pointing at it.
    trace = nullptr;
    fs::remove_all(d);
}

TEST(Framevault, WithoutATriggerEveryFrameIsWritten) {
    Geometry g;
    ASSERT_TRUE(make_geometry(8, 1, &g));
    fs::path d = temp_dir("vault_plain");
    Vault v;
    std::string e;
    // No callbacks and default options: with nobody to refuse a buffer, all eleven frames have to
    // reach the file.
    ASSERT_TRUE(v.start(g, 30, VaultCallbacks{}, VaultOptions{}, (d / "b.kxr").string(), &e)) << e;
    std::vector<uint8_t> f(g.frame_size(), 0);
    for (int n = 0; n < 11; n++) ASSERT_TRUE(v.frame(f.data(), n, &e));
    ASSERT_TRUE(v.stop(&e));
    EXPECT_EQ(v.stats().written, 11u);
    Video rec;
    ASSERT_TRUE(read_video((d / "b.kxr").string(), &rec, &e)) << e;
    EXPECT_EQ(rec.frames.size(), 11u);
    fs::remove_all(d);
}

TEST(Framevault, BadPlacesAndBadFilesAreReported) {
    Geometry g;
    ASSERT_TRUE(make_geometry(8, 1, &g));
    Vault v;
    std::string e;
    EXPECT_FALSE(v.start(g, 30, VaultCallbacks{}, VaultOptions{}, "/nonexistent/dir/x.kxr", &e));
    EXPECT_NE(e.find("cannot create"), std::string::npos);
    // A buffer of zero frames could never hold anything, so the options are refused before
    // recording.
    EXPECT_FALSE(v.start(g, 30, VaultCallbacks{}, VaultOptions{0, 5}, "/tmp/x.kxr", &e));
    // This device takes part in no storage: each write to it fails for lack of space. It does not
    // exist on all systems, hence the check.
    if (fs::exists("/dev/full")) {
        // The recording grows under NAME.part: point that at a full device. Not
        // even its header fits: no recording starts and nothing is left.
        fs::path full = temp_dir("full");
        fs::create_symlink("/dev/full", full / "x.kxr.part");
        EXPECT_FALSE(v.start(g, 30, VaultCallbacks{}, VaultOptions{1, 2}, (full / "x.kxr").string(), &e));
        EXPECT_NE(e.find("the card is full"), std::string::npos) << e;
        EXPECT_TRUE(v.card_full());
        EXPECT_FALSE(v.active());
        EXPECT_FALSE(fs::exists(full / "x.kxr")) << "a recording that failed keeps no trusted name";
        // is_symlink looks at the link itself. exists() would follow it and answer for the device
        // behind it.
        EXPECT_FALSE(fs::is_symlink(full / "x.kxr.part"));
        fs::remove_all(full);
    }

    fs::path d = temp_dir("video");
    Video rec;
    EXPECT_FALSE(read_video((d / "none.kxr").string(), &rec, &e));
    // Long enough that the file is not refused for its size alone; the message has to be about its
    // content.
    std::ofstream(d / "junk.kxr") << "not a video at all, but long enough to hold a header......................";
    EXPECT_FALSE(read_video((d / "junk.kxr").string(), &rec, &e));
    EXPECT_NE(e.find("not a raw video"), std::string::npos);
    EXPECT_FALSE(read_video(d.string(), &rec, &e));
    EXPECT_NE(e.find("cannot read " + d.string() + ": Is a directory"), std::string::npos) << e;
    // A recording cut off inside a frame keeps the frames before it.
    VideoWriter w;
    // One row of eight pixels makes frames of 14 bytes. The checks below patch this one file again
    // and again, and each puts its bytes back so that the next sees a single fault.
    ASSERT_TRUE(w.open((d / "cut.kxr").string(), g, 30, &e));
    std::vector<uint8_t> f(g.frame_size(), 0x11);
    ASSERT_TRUE(w.add(f.data(), 1, 0, &e));
    ASSERT_TRUE(w.add(f.data(), 2, 0, &e));
    // Until it is closed whole the recording has only its temporary name.
    EXPECT_FALSE(fs::exists(d / "cut.kxr"));
    EXPECT_TRUE(fs::exists(d / "cut.kxr.part"));
    ASSERT_TRUE(w.close(&e));
    EXPECT_TRUE(fs::exists(d / "cut.kxr"));
    EXPECT_FALSE(fs::exists(d / "cut.kxr.part"));
    // A damaged header names the field that is wrong.
    {
        std::fstream h(d / "cut.kxr", std::ios::in | std::ios::out | std::ios::binary);
        // The header size is at byte 8, low byte first. The length is passed to write() because
        // the restored value 40 00 00 00 contains zeros that would end a string.
        h.seekp(8);
        h.write("\xff\xff\xff\xff", 4);
    }
    EXPECT_FALSE(read_video((d / "cut.kxr").string(), &rec, &e));
    EXPECT_NE(e.find("header size 4294967295 is not 64"), std::string::npos) << e;
    {
        std::fstream h(d / "cut.kxr", std::ios::in | std::ios::out | std::ios::binary);
        h.seekp(8);
        h.write("\x40\0\0\0", 4);
    }
    // Levels the pixels cannot be scaled by: black at or above white.
    for (const char* levels : {"\x80\x3e\0\0\x98\x3a\0\0", "\x00\x08\0\0\x00\x08\0\0"}) {
        std::fstream h(d / "cut.kxr", std::ios::in | std::ios::out | std::ios::binary);
        h.seekp(32);
        // Keeps the eight original bytes, which are written back at the end of each round.
        std::string old(8, '\0');
        h.seekg(32);
        h.read(old.data(), 8);
        h.seekp(32);
        h.write(levels, 8);
        // The bytes have to reach the file before read_video opens it on its own.
        h.close();
        EXPECT_FALSE(read_video((d / "cut.kxr").string(), &rec, &e));
        EXPECT_NE(e.find("is not below its white level"), std::string::npos) << e;
        std::fstream back(d / "cut.kxr", std::ios::in | std::ios::out | std::ios::binary);
        back.seekp(32);
        back.write(old.data(), 8);
    }
    // A rate the recorder never writes: the frames are read, with a warning.
    for (const char* rate : {"\0\0\0\0", "\xe9\x03\0\0", "\xff\xff\xff\xff"}) {
        std::fstream h(d / "cut.kxr", std::ios::in | std::ios::out | std::ios::binary);
        h.seekp(56);
        h.write(rate, 4);
        h.close();
        ASSERT_TRUE(read_video((d / "cut.kxr").string(), &rec, &e)) << e;
        EXPECT_EQ(rec.frames.size(), 2u);
        EXPECT_NE(rec.warning.find("frames per second (1 to 1000 expected)"), std::string::npos) << rec.warning;
    }
    {
        std::fstream h(d / "cut.kxr", std::ios::in | std::ios::out | std::ios::binary);
        h.seekp(56);
        // 0x1E is 30, the rate the file was written with. The read below then has no warning,
        // which shows that all patches were undone.
        h.write("\x1e\0\0\0", 4);
    }
    ASSERT_TRUE(read_video((d / "cut.kxr").string(), &rec, &e)) << e;
    EXPECT_TRUE(rec.warning.empty()) << rec.warning;
    // Three bytes off the end leave the second frame incomplete. Frames count from 0 in the
    // warning, so it is named frame 1, and the one before it is still returned.
    fs::resize_file(d / "cut.kxr", fs::file_size(d / "cut.kxr") - 3);
    ASSERT_TRUE(read_video((d / "cut.kxr").string(), &rec, &e)) << e;
    EXPECT_EQ(rec.frames.size(), 1u);
    EXPECT_NE(rec.warning.find("ends inside frame 1"), std::string::npos) << rec.warning;
    fs::remove_all(d);
}

}  // namespace
