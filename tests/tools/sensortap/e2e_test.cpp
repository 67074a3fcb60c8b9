// sensortap in kxhost, end to end: logging toggled from the menu while frames run,
// an offset and an ISO change on the way, "adtg.bin" in the image folder soon after
// the second toggle, decoded and held against the sensor model's writes; the
// listing on screen; the adtg_read command on the file.
#include <dlfcn.h>
#include <sys/wait.h>

#include <cstdio>

#include "framework/ops/files.h"
#include "framework/ops/raw.h"
#include "host/events/events.h"
#include "host/loader/loader.h"
#include "host/machine/machine.h"
#include "host/overlay/overlay.h"
#include "host/raw/live_gain.h"
#include "host/scenario/scenario.h"
#include "host/sensor/adtg_log.h"
#include "host/scene/scene.h"
#include "host/sensor/sensor.h"
#include "host/tasks/tasks.h"
#include "tests/host/fixture.h"

using namespace kxh::sensor;
namespace slog = kxh::sensor::log;

namespace {

// Mean of the live view's pixels (the scene at the exposure in force).
double live_view_mean() {
    // The buffer holds 720 x 480 pixels at three bytes each, 1,036,800 bytes. The mean is taken
    // over those bytes, colour channels mixed, which is enough to compare brightness before and
    // after a gain change.
    std::vector<uint8_t> rgb(720 * 480 * 3);
    kxh::scene::live_view(rgb.data());
    double sum = 0;
    for (uint8_t v : rgb) sum += v;
    return sum / double(rgb.size());
}

// Boots the simulated machine with the plug-in on its card. add_module has to come before boot,
// and the log line shows that the module was loaded; when an ASSERT fails in SetUp, gtest skips
// the test body.
struct Logger : CardFixture {
    void SetUp() override {
        CardFixture::SetUp();
        add_module("sensortap.mo");
        boot();
        ASSERT_TRUE(logged("module sensortap (\"ADTG Logging\")")) << log();
        // wait_for_file takes the file's presence as part of its signal, so a leftover has to go
        // first. fs::remove does not mind a missing file.
        fs::remove(file());
    }
    template <class T>
    T* sym(const char* name) {
        // The lookup goes to the loaded plug-in's own handle, so the result is the address of its
        // live variable. For adtg_buf that is a pointer to the pointer, and *buf follows later
        // changes. The result is null when the plug-in is not loaded or lacks the name; T is not
        // checked against the real type.
        for (const auto& m : kxh::loader::modules())
            if (m.name == "sensortap") return (T*)dlsym(m.handle, name);
        return nullptr;
    }
    void run(const std::string& scn) {
        // A failed ASSERT here leaves only this helper; the calling test carries on with its next
        // line.
        ASSERT_EQ(kxh::scenario::run_text(scn, "test"), 0) << log();
        kxh::clock::wait_idle(2000);
    }
    std::string file() { return card + "/DCIM/100KXCAM/adtg.bin"; }
    // One call is one select of the entry: the first starts logging, the next ends it.
    void toggle() { run("menu open Movie\nmenu goto \"ADTG Logging\"\nmenu set\nmenu close\n"); }
    // Time from now until the file is there and the log freed, in simulated ms.
    uint64_t wait_for_file() {
        // Steps the machine 5 ms at a time until the file exists and the log pointer is null;
        // either one alone could come first. After 1000 ms it gives up and still returns the
        // elapsed time, so callers must check the file themselves.
        const uint64_t t0 = kxh::clock::now_ms();
        uint32_t** buf = sym<uint32_t*>("adtg_buf");
        while (kxh::clock::now_ms() - t0 < 1000) {
            kxh::events::run_for(5);
            kxh::clock::wait_idle(2000);
            if (fs::exists(file()) && buf && !*buf) break;
        }
        return kxh::clock::now_ms() - t0;
    }
};

// Expected log entries of one write set, as the logger records them.
void expect_set(const WriteSet& w, std::vector<std::pair<uint32_t, uint32_t>>* out) {
    // Entries go out in the order ADTG, CMOS, 16-bit CMOS, with the end markers dropped because
    // the logger does not record them. The result is appended to *out, so a test can put an ISO
    // change's writes in front of a frame's writes by calling this twice.
    for (const auto& a : w.adtg)
        for (uint32_t x : a.list)
            if (x != adtg_end) out->push_back({a.context, x});
    for (uint16_t x : w.cmos)
        if (x != cmos_end) out->push_back({slog::cmos_type, x});
    for (uint16_t x : w.cmos16)
        if (x != cmos_end) out->push_back({slog::cmos16_type, x});
}

// Register 0x8172 carries the frame counter in Gray code, so each logged stretch can be matched to
// the frame that wrote it. A logged 0003, for example, is frame 2.
unsigned frame_number(const slog::Frame& f) {
    for (const slog::Write& w : f.writes)
        if (w.kind == slog::Kind::Adtg && w.adtg_reg() == 0x8172) return slog::gray_decode(uint16_t(w.adtg_value()));
    // No counter write in this stretch. The counter has 16 bits, so this value cannot be mistaken
    // for a real one.
    return ~0u;
}

// Outcome of one adtg_read run. A status of -1 means that the shell could not be started or did
// not exit normally, which no expected status equals.
struct Cmd {
    int status;
    std::string out;
};
Cmd command(const std::string& args) {
    // Error output is merged into the same pipe so that tests can search messages of both kinds.
    // The shell splits args at spaces, so a path in it must contain none.
    std::string line = std::string(ADTG_READ) + " " + args + " 2>&1";
    FILE* p = popen(line.c_str(), "r");
    Cmd c{-1, ""};
    if (!p) return c;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) c.out.append(buf, n);
    // The pipe has been read to its end by now; closing it earlier could cut the child off in the
    // middle of its output.
    int st = pclose(p);
    c.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return c;
}

TEST_F(Logger, MenuToggleFramesOffsetIsoThenTheLogInTheImageFolder) {
    int* running = sym<int>("sensortap_running");
    ASSERT_NE(running, nullptr);
    toggle();
    run("menu open\nmenu expect \"ADTG Logging\" value \"ON\"\nmenu close\n");
    // One watchpoint for each routine watched: ADTG, CMOS and 16-bit CMOS.
    EXPECT_EQ(bkpt::count(), 3);
    run("wait 500ms\n");

    // The listing: the ADTG writes of one complete frame, the CMOS registers.
    fs::create_directories(SHOTS_DIR);
    std::string error;
    ASSERT_TRUE(kxh::overlay::save_png(std::string(SHOTS_DIR) + "/listing.png", &error)) << error;
    // Taken with no frames run since the picture, so the listed frame must have a lower number
    // than this.
    const uint64_t shown_at = kxh::events::frame_count();
    const int small = kxh::overlay::metrics(KX_FONT_SMALL).height;
    const int med = kxh::overlay::metrics(KX_FONT_MED).height;
    EXPECT_TRUE(kxh::overlay::shows_text(0x20000, 10, 20, "cmos:"));
    EXPECT_TRUE(kxh::overlay::shows_text(0x20000, 200, 20, "adtg:"));
    // A separate model that the plug-in never touches. It gives the writes as the firmware means
    // them, before any offset, and that is also what the log records.
    Model intended;
    WriteSet first = intended.frame_writes(0, 400);
    for (uint16_t w : first.cmos) {
        if (w == cmos_end) continue;
        char t[32];
        // Bits 12 to 14 of a CMOS word are the register and the low 12 bits its value. 0x2FF0
        // shows as "[2] 0xFF0 " on the row two medium line heights below y = 40.
        std::snprintf(t, sizeof t, "[%d] 0x%03X ", (w >> 12) & 7, w & 0xFFF);
        EXPECT_TRUE(kxh::overlay::shows_text(0x20000, 10, 40 + ((w >> 12) & 7) * med, t)) << t;
    }
    // Which frame: the frame counter line names it (Gray coded, decoded in brackets).
    unsigned listed = ~0u;
    // Tries the eight frames before the picture; the condition keeps the unsigned subtraction from
    // wrapping when fewer have run. The line for frame 2 would read "8172 -> 0003 (2)".
    for (uint64_t n = shown_at >= 8 ? shown_at - 8 : 0; n < shown_at; n++) {
        char t[48];
        std::snprintf(t, sizeof t, "[ADTG6] 8172 -> %04X (%X)", gray(uint16_t(n)), unsigned(n));
        if (kxh::overlay::shows_text(0x10000, 200, 30 + small, t)) listed = unsigned(n);
    }
    ASSERT_NE(listed, ~0u) << "no frame counter line";
    EXPECT_GE(listed + 5, shown_at) << "a frame of the last 100 ms";
    std::string lines;
    // Row 1 held the frame counter, so rows 2 to 5 take the other four writes and row 6 must stay
    // empty. The bare "[ADTG" comes last in the probes and catches a line that matches none of the
    // exact ones, which then shows up in the compared string.
    for (int k = 2; k <= 6; k++)
        for (const char* probe : {"[ADTG2] 0082 -> 0B3A (DD3)", "[ADTG2] 0084 -> 0400 (7FF)",
                                  "[ADTG4] 8882 -> 0100 (1FF)", "[ADTG4] 8884 -> 0800 (FFF)", "[ADTG"})
            if (kxh::overlay::shows_text(0x10000, 200, 30 + k * small, probe)) {
                lines += std::to_string(k) + ":" + probe + " ";
                break;
            }
    EXPECT_EQ(lines, "2:[ADTG2] 0082 -> 0B3A (DD3) 3:[ADTG2] 0084 -> 0400 (7FF) "
                     "4:[ADTG4] 8882 -> 0100 (1FF) 5:[ADTG4] 8884 -> 0800 (FFF) ")
        << "the frame's five ADTG writes in order, no CMOS line, nothing after them";

    // An offset of 100 on CMOS register 2 from the submenu.
    const double live_before = live_view_mean();
    run("menu open\nmenu enter\nmenu goto \"cmos[2]\"\nmenu change 100\nmenu expect \"cmos[2]\" value \"100\"\n"
        "menu back\nmenu close\nwait 100ms\n");
    // 0xFF0 is 4080; 4080 + 100 = 4180, which wraps at 4096 to 84, or 0x054.
    EXPECT_EQ(model().cmos(2), 0x054);
    // 100 steps of 1/1024 give a gain of about 1.098, so the 2% rise asked of the live view below
    // leaves a wide margin.
    EXPECT_NEAR(kxh::raw::live_gain(), 1.0 + 100.0 / 1024, 1e-9);
    EXPECT_GT(live_view_mean(), 1.02 * live_before) << "the live view is brighter with the gain";
    // The live image, kept on while the routines are watched, shows the gain.
    EXPECT_NE(raw_info.buffer, nullptr);
    ASSERT_TRUE(kxh::overlay::save_png(std::string(SHOTS_DIR) + "/listing_offset.png", &error)) << error;
    // An ISO change between frames: its writes come first in the next frame's stretch.
    run("prop PROP_ISO 1600\n");
    // Has to be read before the next wait: the number now is that of the first frame to run at ISO
    // 1600, the one whose stretch starts with the ISO writes.
    const uint64_t iso_frame = kxh::events::frame_count();
    run("wait 200ms\n");

    toggle();
    // The time counts from the end of the second toggle, since t0 is taken inside wait_for_file.
    const uint64_t took = wait_for_file();
    EXPECT_LE(took, 110u) << "the file within about 100 ms of the select";
    ASSERT_TRUE(fs::exists(file()));
    EXPECT_EQ(*sym<uint32_t*>("adtg_buf"), nullptr);
    EXPECT_EQ(*running, 0);
    EXPECT_EQ(bkpt::count(), 0);
    // The offset is still 100 in the menu's variable, but only the handlers apply it. With the
    // hooks gone, the firmware's own 0xFF0 reaches the sensor again.
    EXPECT_EQ(model().cmos(2), 0xFF0) << "no offset once logging ends";
    EXPECT_EQ(kxh::events::beep_count(), 1);
    // wait_for_file returns once the log is freed, so the machine gets a little more time before
    // the live raw check.
    run("wait 50ms\n");
    EXPECT_EQ(raw_info.buffer, nullptr) << "live raw frames given up with the hooks";

    slog::Log lg;
    ASSERT_TRUE(slog::read_file(file(), &lg, &error)) << error;
    // A floor for the 800 ms of waits scripted above: 500, 100 and 200.
    EXPECT_GE(lg.marks, 25u);
    // The position outlives the buffer: after the log is freed it still tells how many words were
    // written.
    EXPECT_EQ(lg.words, size_t(*sym<int>("adtg_buf_pos")));
    // Marks divide the log, so there is one stretch more than marks: the one before the first mark
    // has index 0, and the one after the last mark comes at the end.
    ASSERT_EQ(lg.frames.size(), lg.marks + 1);
    EXPECT_TRUE(lg.frames.back().writes.empty()) << "nothing after the last mark";
    unsigned prev = ~0u;
    bool saw_iso = false, saw_listed = false;
    for (const slog::Frame& f : lg.frames) {
        // Only complete stretches can be held against a whole frame's writes.
        if (!f.complete) continue;
        const unsigned n = frame_number(f);
        SCOPED_TRACE("stretch " + std::to_string(f.number) + ", frame " + std::to_string(n));
        ASSERT_NE(n, ~0u);
        // The first complete frame has no predecessor to compare with.
        if (prev != ~0u) {
            EXPECT_EQ(n, prev + 1) << "frames in order, one stretch each";
        }
        prev = n;
        std::vector<std::pair<uint32_t, uint32_t>> want, have;
        const int iso = n >= iso_frame ? 1600 : 400;
        // The ISO writes were made between frames, after the mark that closed the frame before, so
        // they are expected ahead of this frame's own writes.
        if (n == iso_frame) {
            expect_set(intended.iso_writes(1600), &want);
            saw_iso = true;
        }
        // No offset is added here although one was in force for part of the run: the handlers log
        // each CMOS word before they change it.
        expect_set(intended.frame_writes(n, iso), &want);
        for (const slog::Write& w : f.writes) have.push_back({w.first, w.second});
        EXPECT_EQ(have, want);
        saw_listed |= n == listed;
    }
    // Without these two flags the loop would also pass if the ISO frame or the listed frame were
    // absent from the log.
    EXPECT_TRUE(saw_iso);
    EXPECT_TRUE(saw_listed) << "the listed frame is a complete frame of the log";

    // The reader prints it frame by frame.
    Cmd all = command(file());
    EXPECT_EQ(all.status, 0) << all.out;
    EXPECT_NE(all.out.find(": " + std::to_string(lg.words) + " words, " + std::to_string(lg.marks) + " frame marks\n"),
              std::string::npos)
        << all.out;
    // Index 2 is the stretch that the reader prints as frame 2, because index 0 lies before the
    // first mark.
    const unsigned n2 = frame_number(lg.frames[2]);
    char block[400];
    // The reader prints the raw value and then its Gray decoding, so the counter line takes
    // gray(n2) first and n2 second.
    std::snprintf(block, sizeof block,
                  "frame 2:\n  ADTG6  8172 -> %04X (gray %04X)\n  ADTG2  0082 -> 0B3A (gray 0DD3)\n"
                  "  ADTG2  0084 -> 0400 (gray 07FF)\n  ADTG4  8882 -> 0100 (gray 01FF)\n"
                  "  ADTG4  8884 -> 0800 (gray 0FFF)\n  CMOS   [0] 2A0 (word 02A0)\n",
                  gray(uint16_t(n2)), n2);
    EXPECT_NE(all.out.find(block), std::string::npos) << all.out.substr(0, 2000);
    Cmd one = command("--frame 2 --adtg-only " + file());
    EXPECT_EQ(one.status, 0);
    EXPECT_NE(one.out.find("frame 2:\n"), std::string::npos);
    EXPECT_EQ(one.out.find("frame 3:"), std::string::npos);
    EXPECT_EQ(one.out.find("CMOS"), std::string::npos);
    // The heading and the five ADTG lines account for six of the seven lines.
    EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 7) << one.out;
}

TEST_F(Logger, AFileThatCannotBeCreatedIsReportedAndTheLogFreed) {
    fs::create_directories(file());  // a folder where the file should go
    toggle();
    run("wait 300ms\n");
    toggle();
    // file() exists from the start here, as a folder, so the wait ends as soon as the log pointer
    // is null.
    wait_for_file();
    EXPECT_TRUE(logged("sensortap: cannot create A:/DCIM/100KXCAM/adtg.bin; the log is not saved")) << log();
    EXPECT_TRUE(fs::is_directory(file()));
    EXPECT_FALSE(fs::exists(file() + ".part")) << "no temporary file is left behind";
    EXPECT_EQ(*sym<uint32_t*>("adtg_buf"), nullptr);
    EXPECT_EQ(*sym<int>("sensortap_running"), 0);
    EXPECT_EQ(bkpt::count(), 0);
    // After the failure the entry must read OFF again; a log pointer left set would keep it at ON.
    run("wait 300ms\nmenu open Movie\nmenu goto \"ADTG Logging\"\nmenu expect \"ADTG Logging\" value \"OFF\"\nmenu close\n");
}

TEST_F(Logger, ShutdownWhileLoggingSavesTheLogAndFreesIt) {
    // There is no second toggle in this test: the shutdown itself has to end the logging, write
    // the file and remove the hooks.
    toggle();
    run("wait 300ms\n");
    uint32_t** buf = sym<uint32_t*>("adtg_buf");
    ASSERT_NE(*buf, nullptr) << log();
    kxh::machine::shutdown();
    // Checked with no wait in between, so the file must be complete by the time shutdown returns.
    EXPECT_TRUE(fs::exists(file())) << log();
    EXPECT_GT(fs::file_size(file()), 0u);
    EXPECT_FALSE(logged("still set at shutdown")) << log();
    EXPECT_EQ(bkpt::count(), 0);
    // The words are a whole log: frame marks among the writes, nothing cut.
    std::string error;
    slog::Log l;
    ASSERT_TRUE(slog::read_file(file(), &l, &error)) << error;
    EXPECT_GE(l.frames.size(), 5u);
}

// Runs the command alone, with no machine booted. Status 2 goes with a wrong command line, 1 with
// a file or frame that cannot be read, 0 with success.
TEST(AdtgRead, BadInputsGetAClearAnswer) {
    // mkdtemp replaces the X characters in place, so this has to be a writable array, and d may be
    // copied from it only after the call.
    char dir[] = "/tmp/adtg-read-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d = dir;
    // Each ofstream is a temporary that closes at the end of its statement, so the files are whole
    // before the command runs. Six bytes are one and a half words.
    std::ofstream(d + "/odd.bin", std::ios::binary) << std::string(6, '\0');
    // Twelve bytes are three words: one whole frame mark and half of a second pair.
    std::ofstream(d + "/half.bin", std::ios::binary) << std::string(12, '\xFF');
    // Eight bytes are exactly one pair, a single frame mark with nothing after it.
    std::ofstream(d + "/ok.bin", std::ios::binary) << std::string(8, '\xFF');
    const struct { std::string args; int status; const char* says; } cases[] = {
        {"", 2, "usage: adtg_read"},
        {d + "/missing.bin", 1, "cannot open"},
        {d, 1, "a folder, not a log file"},
        {d + "/odd.bin", 1, "6 bytes is not a whole number of 32-bit words"},
        {d + "/half.bin", 1, "the log ends in half an entry (3 words)"},
        {"--frame x " + d + "/ok.bin", 2, "--frame wants a frame number"},
        {"--frame 99999999999999999999 " + d + "/ok.bin", 2, "--frame wants a frame number"},
        {"--frame 5 " + d + "/ok.bin", 1, "has no frame 5 (frames 1 to 1)"},
        // the last word is the last frame mark: that frame is there, with no writes
        {"--frame 1 " + d + "/ok.bin", 0, "frame 1 (no frame mark follows):\n"},
        {"--bogus " + d + "/ok.bin", 2, "unknown option --bogus"},
        {d + "/ok.bin " + d + "/ok.bin", 2, "one file only"},
        {d + "/ok.bin", 0, "2 words, 1 frame marks\n"},
    };
    for (const auto& c : cases) {
        Cmd r = command(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    }
    // The loop uses EXPECT rather than ASSERT, so this cleanup is reached even when a case fails.
    fs::remove_all(d);
}

}  // namespace
