// skyflash in kxhost, end to end: a synthetic storm recorded with the lightning
// trigger, the recording read back and held against the scene; the graphs on
// screen; the converter on the recording.
#include <gtest/gtest.h>
#include <png.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "shared/raw/pgm.h"
#include "shared/raw/rawvideo.h"
#include "shared/raw/sky.h"

namespace fs = std::filesystem;
using namespace kx::raw;

namespace {

// How a child process ended and what it printed. status is the exit code, or 128 plus the signal
// number if a signal killed it.
struct HostRun {
    int status = -1;
    std::string log;
};

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs argv[0] as a child process, with no PATH search, and blocks until it ends. Stdout and
// stderr share one log file, so failure messages can show both in the order they were written.
HostRun run(const std::vector<std::string>& argv, const fs::path& log) {
    HostRun r;
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        // execv wants a null-terminated array of mutable pointers. They point into the strings of
        // argv, which stay alive until the process image is replaced.
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the test process, which would otherwise run or be flushed a second time here.
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    // A normal exit gives its own code; death by signal 11 gives 128 + 11 = 139, so a crash can't
    // pass for the exit code 1 that a test may expect.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.log = slurp(log);
    return r;
}

// A fresh card with the plug-in and its saved settings, and a scenario.
struct Card {
    fs::path root, card, out;
    explicit Card(const std::string& name, const std::string& settings) {
        // The process id keeps test binaries running side by side apart, and the name separates
        // the cards within one run. A leftover folder of the same name is cleared before use.
        root = fs::temp_directory_path() / ("skyflash_storm_" + std::to_string(getpid()) + "_" + name);
        fs::remove_all(root);
        card = root / "card";
        out = root / "out";
        fs::create_directories(card / "KX" / "MODULES");
        fs::create_directories(card / "KX" / "SETTINGS");
        fs::create_directories(out);
        fs::copy_file(SKYFLASH_MO, card / "KX" / "MODULES" / "skyflash.mo");
        // The temporary stream closes at the end of the statement, so the settings are on disk
        // before a host starts.
        std::ofstream(card / "KX" / "SETTINGS" / "skyflash.cfg") << settings;
    }
    ~Card() { fs::remove_all(root); }
    // Each call replaces test.scn and host.log, but the card and the out folder carry over. The
    // extra options follow the fixed ones.
    HostRun host(const std::string& scenario, std::vector<std::string> extra, const std::string& time_scale = "1000") {
        std::ofstream(root / "test.scn") << scenario;
        std::vector<std::string> argv = {KXHOST, "--card", card.string(), "--scenario", (root / "test.scn").string(),
                                         "--out", out.string(), "--time-scale", time_scale};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return run(argv, root / "host.log");
    }
    // Searches the whole card, since the folder of the recordings is not fixed here. Directory
    // order is unspecified, so the paths are sorted to make files[0] and files[1] repeatable.
    std::vector<fs::path> recordings() const {
        std::vector<fs::path> v;
        for (auto& e : fs::recursive_directory_iterator(card))
            if (e.path().extension() == ".KXR") v.push_back(e.path());
        std::sort(v.begin(), v.end());
        return v;
    }
    // Copies a screenshot out before the destructor deletes the card's folder. A missing
    // screenshot makes copy_file throw, which fails the test.
    void keep_shot(const std::string& name) const {
        fs::create_directories(SHOTS_DIR);
        fs::copy_file(out / name, fs::path(SHOTS_DIR) / name, fs::copy_options::overwrite_existing);
    }
};

// Writes ascending frame numbers as ranges: 5, 6, 7, 12 becomes "5-7, 12-12". A lone number is a
// range of one, and a gap or a repeated number starts a new range.
std::string runs(const std::vector<uint64_t>& n) {
    std::string s;
    for (size_t k = 0; k < n.size();) {
        size_t e = k;
        while (e + 1 < n.size() && n[e + 1] == n[e] + 1) e++;
        s += (s.empty() ? "" : ", ") + std::to_string(n[k]) + "-" + std::to_string(n[e]);
        k = e + 1;
    }
    return s.empty() ? "none" : s;
}

// The graphs' outer frame: column x - 4 = 16 holds one colour from y - 4 over the
// frame's height (the plot task redraws only that colour there, so a screenshot
// taken while it draws still shows it). Returns {first row, rows}.
std::pair<int, int> frame_column(const fs::path& png) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, png.c_str())) return {-1, 0};
    // The pixel format has to be chosen between the two read calls, because PNG_IMAGE_SIZE and the
    // conversion in png_image_finish_read both depend on it.
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {-1, 0};
    auto at = [&](int x, int y) {
        const uint8_t* p = &px[((size_t)y * img.width + (size_t)x) * 3];
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    // The search grows up and down from row 300, so that row must lie inside the frame. It does
    // for both layouts tested, whose frames start at rows 196 and 166.
    const int x = 16, mid = 300;
    const int c = at(x, mid);
    int top = mid, bottom = mid;
    while (top > 0 && at(x, top - 1) == c) top--;
    while (bottom + 1 < (int)img.height && at(x, bottom + 1) == c) bottom++;
    return {top, bottom - top + 1};
}

// The buffers hold 5 * 4 = 20 frames, of which 16 are sure to be full when a trigger comes, as one
// buffer may be partly filled. kPost has to equal the plug-in's default number of post frames,
// since the storm card's settings don't change it.
constexpr int kBuffers = 5, kBufferFrames = 4, kPost = 10;
const std::vector<std::string> kStorm = {"--raw-size", "320x184", "--raw-seed", "3", "--raw-bolts", "5",
                                         "--raw-flashes", "2", "--raw-period", "600"};

TEST(SkyflashStorm, RecordingHoldsEveryBoltWithItsBufferedAndPostFrames) {
    Card c("storm", "skyflash_enabled = 1\n");
    // Live view runs a second first, as a user watches the sky before recording: the
    // first analysis compares against zeros and would count as a sudden change.
    HostRun r = c.host("raw-scene\nexpect \"storm of 600 frames: bolt 99-101\"\nwait 1s\nframevault start\n"
                       "wait 19s\nframevault status\nexpect \"framevault: recording\"\nframevault stop\n"
                       "expect \"closed\"\n",
                       kStorm);
    ASSERT_EQ(r.status, 0) << r.log;
    auto files = c.recordings();
    ASSERT_EQ(files.size(), 1u) << r.log;
    Video v;
    std::string e;
    ASSERT_TRUE(read_video(files[0].string(), &v, &e)) << e;
    EXPECT_TRUE(v.warning.empty()) << v.warning;
    EXPECT_EQ(v.geometry.width, 320);
    std::vector<uint64_t> kept;
    for (auto& f : v.frames) kept.push_back(f.number);
    // runs() needs ascending numbers to form its ranges, so the order is checked before the
    // numbers are used.
    ASSERT_TRUE(std::is_sorted(kept.begin(), kept.end()));
    const std::set<uint64_t> keep(kept.begin(), kept.end());

    // Rebuilds the host's scene in this process to get the expected events and pixels. Size and
    // seed must match kStorm; its bolt count, flash count and period are not set here, so the
    // defaults of SkyParams have to agree with them.
    SkyParams p;
    p.width = 320;
    p.height = 184;
    p.seed = 3;
    Sky sky;
    ASSERT_TRUE(sky.init(p, &e)) << e;
    std::printf("scene: %s\nkept:  %s (%zu frames)\n", sky.describe().c_str(), runs(kept).c_str(), kept.size());

    std::set<uint64_t> allowed;
    int bolts = 0;
    for (const SkyEvent& ev : sky.events()) {
        // The last frame is inclusive: a bolt at frame 99 lasting 3 frames covers 99 to 101.
        const int first = ev.frame, last = ev.frame + ev.duration - 1;
        if (ev.kind == EventKind::Flash) {
            // No frame of a faint flash may be kept, not even as a buffered or post frame of a
            // bolt, so the scene must place its flashes outside the bolts' windows.
            for (int f = first; f <= last; f++) EXPECT_FALSE(keep.count((uint64_t)f)) << "faint flash frame " << f;
            continue;
        }
        bolts++;
        // Held: the frames buffered before the bolt (at least every full buffer in
        // memory), the bolt, and the post frames after its last frame.
        const int must_from = first - (kBuffers - 1) * kBufferFrames, must_to = last + kPost;
        int missing = 0;
        // Missing frames are counted first, so a lost bolt gives one failure and not one per
        // frame.
        for (int f = must_from; f <= must_to; f++) missing += keep.count((uint64_t)f) ? 0 : 1;
        EXPECT_EQ(missing, 0) << "bolt " << first << "-" << last << ": frames " << must_from << "-" << must_to;
        // Allowed beyond that: what fills the buffers at either end, and the frame
        // after the bolt whose sudden darkening triggers too.
        for (int f = first - kBuffers * kBufferFrames; f <= last + 1 + kPost + kBufferFrames; f++) allowed.insert((uint64_t)f);
        std::printf("bolt %d-%d (strength %.2f): must hold %d-%d, may hold %d-%d\n", first, last, ev.strength, must_from,
                    must_to, first - kBuffers * kBufferFrames, last + 1 + kPost + kBufferFrames);
    }
    EXPECT_EQ(bolts, 5);
    // The windows of all bolts are merged by now, so a frame between two close bolts counts as
    // allowed if either window covers it.
    std::vector<uint64_t> stray;
    for (uint64_t f : kept)
        if (!allowed.count(f)) stray.push_back(f);
    EXPECT_TRUE(stray.empty()) << "kept without a bolt: " << runs(stray);

    // The recorded pixels are the scene's own.
    std::vector<uint8_t> frame(sky.geometry().frame_size());
    // Renders the scene at the number stored with the recorded frame and compares the packed
    // bytes, so a wrong frame number fails as surely as wrong pixels.
    sky.render_packed(v.frames[0].number, frame.data());
    EXPECT_EQ(v.frames[0].data, frame);

    // The converter turns the recording into PNG frames and a contact sheet.
    fs::path png = c.root / "png";
    HostRun conv = run({CONVERT, "--columns", "10", files[0].string(), png.string()}, c.root / "convert.log");
    ASSERT_EQ(conv.status, 0) << conv.log;
    EXPECT_TRUE(fs::exists(png / "contact_sheet.png"));
    char name[40];
    // The cast matches %llu on platforms where uint64_t is unsigned long.
    std::snprintf(name, sizeof name, "frame_%06llu.png", (unsigned long long)kept.front());
    EXPECT_TRUE(fs::exists(png / name));
    {
        // A converted frame shows the landscape: a bright sky over darker fields.
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&img, (png / name).c_str()));
        img.format = PNG_FORMAT_GRAY;
        std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
        ASSERT_TRUE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr));
        // Mean grey value of the rows between two fractions of the height, so the check doesn't
        // depend on the picture's size. The outermost columns, 16 on the left and 8 on the right,
        // are left out.
        auto band = [&](double v0, double v1) {
            double sum = 0;
            int n = 0;
            for (int y = int(v0 * img.height); y < int(v1 * img.height); y++)
                for (int x = 16; x < (int)img.width - 8; x++, n++) sum += px[(size_t)y * img.width + (size_t)x];
            return sum / n;
        };
        EXPECT_GT(band(0.20, 0.35), band(0.70, 0.78) + 60) << "sky over fields";
    }
    size_t pngs = 0;
    for (auto& f : fs::directory_iterator(png)) pngs += f.path().extension() == ".png";
    // One picture for each kept frame, plus the contact sheet.
    EXPECT_EQ(pngs, kept.size() + 1);
    // Only the first eight characters of the range text are looked for, so the converter's log has
    // to write its ranges the way runs() does, at least at the start.
    EXPECT_NE(conv.log.find(runs(kept).substr(0, 8)), std::string::npos) << conv.log;
    fs::create_directories(SHOTS_DIR);
    fs::copy_file(png / "contact_sheet.png", fs::path(SHOTS_DIR) / "storm_contact_sheet.png",
                  fs::copy_options::overwrite_existing);

    // A settings file as input must end in an orderly refusal: exit code 1 and a message, not a
    // signal.
    HostRun bad = run({CONVERT, (c.card / "KX" / "SETTINGS" / "skyflash.cfg").string(), png.string()}, c.root / "bad.log");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.log.find("is not a raw video"), std::string::npos) << bad.log;
}

TEST(SkyflashStorm, RecordButtonAndShutdownWithTheTriggerDisabledKeepEveryFrame) {
    Card c("disabled", "skyflash_enabled = 0\n");
    // The Record button starts and stops; the second recording is closed by the shutdown.
    HostRun r = c.host("press record\nwait 1s\npress record\nwait 100ms\nexpect \"closed\"\npress record\nwait 500ms\n",
                       kStorm);
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_NE(r.log.find("framevault: stopped by shutdown"), std::string::npos) << r.log;
    auto files = c.recordings();
    ASSERT_EQ(files.size(), 2u) << r.log;
    // The recordings last 1 s and 500 ms. These minimums are one frame below what 30 frames a
    // second would give, 30 and 15.
    const size_t least[] = {29, 14};
    for (size_t k = 0; k < 2; k++) {
        Video v;
        std::string e;
        ASSERT_TRUE(read_video(files[k].string(), &v, &e)) << e;
        EXPECT_TRUE(v.warning.empty()) << files[k] << ": " << v.warning;
        ASSERT_GE(v.frames.size(), least[k]) << files[k];
        // With the trigger off nothing may be dropped, so the numbers have to rise by exactly one.
        for (size_t i = 1; i < v.frames.size(); i++) EXPECT_EQ(v.frames[i].number, v.frames[i - 1].number + 1);
    }
}

TEST(SkyflashStorm, FolderOfPgmFramesIsTheLiveView) {
    Card c("pgm", "skyflash_enabled = 1\n");
    fs::path frames = c.root / "frames";
    fs::create_directories(frames);
    std::vector<uint16_t> v(64 * 48);
    for (int n = 0; n < 40; n++) {
        // The brightness rises by 8 with each file, so a pixel tells which file a recorded frame
        // came from.
        std::fill(v.begin(), v.end(), (uint16_t)(12000 + 8 * n));
        if (n == 25) std::fill(v.begin() + 64 * 20, v.begin() + 64 * 30, (uint16_t)60000);  // a flash
        char name[32];
        // Zero-padded numbers make the order of the names the order of the frames.
        std::snprintf(name, sizeof name, "f%03d.pgm", n);
        std::ofstream(frames / name, std::ios::binary) << format_pgm16(64, 48, v.data());
    }
    HostRun r = c.host("wait 500ms\nframevault start\nwait 1s\nframevault stop\n",
                       {"--raw-frames", frames.string()});
    ASSERT_EQ(r.status, 0) << r.log;
    auto files = c.recordings();
    ASSERT_EQ(files.size(), 1u) << r.log;
    Video rec;
    std::string e;
    ASSERT_TRUE(read_video(files[0].string(), &rec, &e)) << e;
    std::vector<uint64_t> kept;
    bool has_flash = false;
    for (auto& f : rec.frames) {
        kept.push_back(f.number);
        // The 16-bit grey value is scaled to 14 bits, rounding down: file 0 gives 12000 * 16383 /
        // 65535 = 2999 and file 1 gives 3001. The modulo covers the folder starting over after 40
        // files.
        const int expect_base = (12000 + 8 * (int)(f.number % 40)) * 16383 / 65535;
        // Row 2 lies outside the flash in rows 20 to 29, so the base value holds for frame 25 too.
        EXPECT_EQ(get_pixel(f.data.data(), rec.geometry, 3, 2), expect_base) << "frame " << f.number;
        has_flash |= f.number == 25;
    }
    std::printf("PGM folder, flash at 25: kept %s\n", runs(kept).c_str());
    EXPECT_TRUE(has_flash);
}

// Each bad option must stop the host with a nonzero status and a message that points to the faulty
// value. The status alone would also accept a crash.
TEST(SkyflashStorm, BadRawOptionsAreRefusedByName) {
    Card c("options", "");
    const struct { std::vector<std::string> args; const char* message; } cases[] = {
        {{"--raw-frames", "/nonexistent/frames"}, "/nonexistent/frames is not a folder"},
        {{"--raw-size", "321x100"}, "--raw-size 321x100"},
        {{"--raw-size", "big"}, "--raw-size wants WxH"},
        {{"--raw-events", "10:hail"}, "kind must be bolt or flash"},
        {{"--rec-buffers", "1"}, "--rec-buffers must be 2 to 64"},
    };
    for (const auto& k : cases) {
        HostRun r = c.host("wait 100ms\n", k.args);
        EXPECT_NE(r.status, 0) << k.args[0];
        EXPECT_NE(r.log.find(k.message), std::string::npos) << r.log;
    }
}

TEST(SkyflashStorm, GraphsOnScreen) {
    std::pair<int, int> normal;
    {
        // Both triggers on, bolts and a faint flash in the last hundred frames. At
        // ISO 100 the landscape's sky on the analysed row stays below the absolute
        // trigger (at the start-up ISO 400 it is above it, as a day sky is).
        Card c("graphs", "skyflash_enabled = 1\nskyflash_abs_enabled = 1\nskyflash_abs_trigger = 7000\n");
        HostRun r = c.host(
            "prop PROP_ISO 100\n"
            "wait 3s\n"
            "screenshot skyflash_graphs.png\n"
            "framevault start\nwait 2s\nframevault stop\nwait 150ms\n"
            "screenshot skyflash_scale0.png\n"
            // In the menu the highlighted trigger value entries draw the graphs at (595, 110).
            "menu open Movie\nmenu goto \"Bolt trigger\"\nmenu expect \"Bolt trigger\" value \"ON\"\n"
            "menu right\nmenu goto \"Rel: trigger value\"\nwait 300ms\n"
            "expect-drawn 599 212 0x110000 \"Rec: OFF\"\n"
            // The label's states differ by their text alone: a blank state is no match.
            "expect-not-drawn 599 212 0x110000 \"Rec:    \"\n"
            "menu screenshot skyflash_menu.png\n"
            // The toggle: off gives up the raw frames, on claims them again.
            "menu back\nmenu goto \"Bolt trigger\"\nmenu set\nwait 200ms\n"
            "menu expect \"Bolt trigger\" value \"OFF\"\nraw-status\nexpect \"raw: no live frame\"\n"
            "menu set\nwait 200ms\nmenu expect \"Bolt trigger\" value \"ON\"\nraw-status\n"
            "expect \"raw: live frame\"\n",
            {"--raw-events", "30:bolt:0.9:3,55:flash:0.3:2,75:bolt:0.5:2"}, "20");
        ASSERT_EQ(r.status, 0) << r.log;
        c.keep_shot("skyflash_graphs.png");
        normal = frame_column(c.out / "skyflash_graphs.png");
        EXPECT_EQ(normal.first, 196) << "graphs at (20, 200) fit: not moved";
        c.keep_shot("skyflash_scale0.png");
        c.keep_shot("skyflash_menu.png");
    }
    {
        Card c("height", "skyflash_enabled = 1\nskyflash_plot_height = 100\n");
        HostRun r = c.host("wait 2s\nscreenshot skyflash_height100.png\n", {}, "20");
        ASSERT_EQ(r.status, 0) << r.log;
        c.keep_shot("skyflash_height100.png");
        auto tall = frame_column(c.out / "skyflash_height100.png");
        EXPECT_EQ(tall.first, 166) << "a plot height of 100 at y 200 moves up to 170";
        EXPECT_EQ(tall.second - normal.second, 2 * (100 - 50)) << "the frame is 2h + 2 font lines + 1 high";
    }
}

}  // namespace
