// Overlay: drawing, text from the bitmap fonts, and PNG screenshots.
#include <png.h>

#include <memory>

#include "tests/host/fixture.h"
#include "framework/ops/draw.h"
#include "framework/ops/console.h"
#include "host/console/console.h"
#include "host/events/events.h"
#include "host/overlay/overlay.h"

#include <cstring>

using namespace kxh;

// Draws through the plug-ins' calls, then reads the cells back from the framebuffer, matches them
// with shows_text or compares whole canvases. SetUp boots the host for each test, and the tests
// count on a framebuffer that starts out as 0. Direct reads of the framebuffer take
// overlay::lock() and hold it briefly. The console and the message box are not in the framebuffer:
// composite() puts them together with it on a separate Canvas, so tests for those look at a Canvas
// of their own.
class OverlayTest : public CardFixture {
protected:
    void SetUp() override {
        CardFixture::SetUp();
        boot();
    }
    static int px(int x, int y) {
        std::lock_guard g(overlay::lock());
        return overlay::framebuffer().px[y][x];
    }
    // Counts the cells of exactly this colour from (x, y) up to but not including x + w and y + h.
    // There is no clipping here, so the box must lie on the screen.
    static int count(int colour, int x, int y, int w, int h) {
        std::lock_guard g(overlay::lock());
        int n = 0;
        for (int yy = y; yy < y + h; yy++)
            for (int xx = x; xx < x + w; xx++) n += overlay::framebuffer().px[yy][xx] == colour;
        return n;
    }
};

TEST_F(OverlayTest, FontRecordsMatchTheGlyphs) {
    const struct { kx_font* rec; int size; } fonts[] = {
        {&font_small, KX_FONT_SMALL}, {&font_med, KX_FONT_MED}, {&font_large, KX_FONT_LARGE}};
    // Starting from 0 makes the height test ask for a positive small font and then for strictly
    // growing sizes.
    int last_h = 0;
    for (auto& f : fonts) {
        auto m = overlay::metrics(f.size);
        EXPECT_EQ(f.rec->height, kx_word(m.height));
        EXPECT_EQ(f.rec->width, kx_word(m.width));
        EXPECT_GT(m.height, last_h);
        last_h = m.height;
    }
    EXPECT_LE(font_med.height, 20u);  // the plug-ins space medium lines 20 pixels apart
}

TEST_F(OverlayTest, TextFillsItsCellsWithForegroundAndBackground) {
    bmp_printf(KX_FONT(1, 2, KX_FONT_MED), 30, 20, "seconds: %d", 0);
    int w = 10 * int(font_med.width), h = int(font_med.height);
    int fg = count(1, 30, 20, w, h), bg = count(2, 30, 20, w, h);
    EXPECT_GT(fg, 50);
    EXPECT_GT(bg, fg);
    // The sum equals the box of ten characters, so no cell in it kept another colour.
    EXPECT_EQ(fg + bg, w * h);
    EXPECT_EQ(count(0, 30 + w, 20, 50, h), 50 * h);  // nothing right of the text
    EXPECT_TRUE(overlay::shows_text(KX_FONT(1, 2, KX_FONT_MED), 30, 20, "seconds: 0"));
    // One digit, one pixel of offset and one background colour: each must break the match, or the
    // true result above would prove little.
    EXPECT_FALSE(overlay::shows_text(KX_FONT(1, 2, KX_FONT_MED), 30, 20, "seconds: 8"));
    EXPECT_FALSE(overlay::shows_text(KX_FONT(1, 2, KX_FONT_MED), 31, 20, "seconds: 0"));
    EXPECT_FALSE(overlay::shows_text(KX_FONT(1, 3, KX_FONT_MED), 30, 20, "seconds: 0"));

    // Background 0 leaves what is under the text.
    bmp_fill(5, 100, 200, 100, 40);
    bmp_printf(KX_FONT(1, 0, KX_FONT_SMALL), 100, 200, "X");
    EXPECT_EQ(count(2, 100, 200, 100, 40), 0);
    EXPECT_GT(count(1, 100, 200, int(font_small.width), int(font_small.height)), 0);

    // A font word with only a size draws white on what is below, never holes.
    bmp_fill(50, 300, 200, 100, 40);
    // 0x10000 carries no colours. The fill of 50 beneath makes a hole visible as a cell of 0.
    bmp_printf(0x10000, 300, 200, "X");
    EXPECT_EQ(count(0, 300, 200, 100, 40), 0);
    EXPECT_GT(count(1, 300, 200, int(font_small.width), int(font_small.height)), 0);

}

// With a transparent background only the glyphs are drawn, so the text's cells
// are judged by what must not be there as well: a blank or a smaller glyph
// where letters are drawn is no match, in either text style.
TEST_F(OverlayTest, TransparentTextMatchesOnlyWhatIsDrawn) {
    const unsigned clear = KX_FONT(1, 0, KX_FONT_SMALL);
    bmp_fill(5, 90, 190, 200, 100);
    bmp_printf(clear, 100, 200, "Abs: OFF");
    bmp_printf(clear, 100, 240, "E");
    big_bmp_printf(clear, 100, 260, "Abs: OFF");
    auto mismatch = [](unsigned font, int y, const char* text, bool big = false) {
        return overlay::text_mismatch(font, 100, y, text, big);
    };
    struct { unsigned font; int y; const char* text; bool big; bool shown; } cases[] = {
        {clear, 200, "Abs: OFF", false, true},
        {clear, 200, "Abs:    ", false, false},
        {clear, 200, "Abs: O  ", false, false},
        {clear, 200, "Abs", false, true},       // a prefix: its own cells only
        {clear, 240, "F", false, false},        // F's strokes lie inside E's
        {clear, 240, " ", false, false},
        {KX_FONT(1, 5, KX_FONT_SMALL), 200, "Abs: OFF", false, true},  // the fill is that background
        {KX_FONT(1, 5, KX_FONT_SMALL), 200, "Abs:    ", false, false},
        {clear, 260, "Abs: OFF", true, true},
        {clear, 260, "Abs:    ", true, false},
    };
    for (auto& c : cases)
        EXPECT_EQ(mismatch(c.font, c.y, c.text, c.big).empty(), c.shown) << c.text << " at y " << c.y;
    EXPECT_NE(mismatch(clear, 200, "Abs:    ").find("of ' ' is colour 1, the text's colour, where the text leaves it clear"),
              std::string::npos) << mismatch(clear, 200, "Abs:    ");
    EXPECT_EQ(mismatch(clear, 200, ""), "nothing to compare: the text is empty or off the screen");
    EXPECT_EQ(overlay::text_mismatch(clear, 800, 0, "x"), "nothing to compare: the text is empty or off the screen");
}

// The large text style holds a full screen of text: 20 lines of 60 characters at
// (10, 10) within 700 x 420, every character drawn however long the text.
TEST_F(OverlayTest, BigTextFitsTwentyLinesOfSixtyAndIsNotCut) {
    auto m = overlay::big_metrics();
    // Together with the next two checks this pins the cell: 700 / 60 allows a width of 10 or 11,
    // and 420 / 20 a height of at most 21.
    EXPECT_GE(m.width, 10);
    EXPECT_LE(60 * m.width, 700);
    EXPECT_LE(20 * m.height, 420);
    EXPECT_GT(m.height, int(font_med.height));  // larger than the medium font

    std::string text;
    // 59 letters and a '#' make 60 columns, with a different letter on each of the 20 lines, A to
    // T; the '#' marks the last column.
    for (int line = 0; line < 20; line++) text += std::string(59, char('A' + line % 26)) + "#\n";
    ASSERT_GT(text.size(), 1000u);
    big_bmp_printf(KX_FONT(1, 40, KX_FONT_MED), 10, 10, "%s", text.c_str());
    // Background cells exactly over the text's 60 x 20 box, nothing beyond it.
    EXPECT_EQ(count(0, 10, 10, 60 * m.width, 20 * m.height), 0);
    EXPECT_EQ(count(0, 10 + 60 * m.width, 10, 10, 20 * m.height), 10 * 20 * m.height);
    EXPECT_EQ(count(0, 10, 10 + 20 * m.height, 60 * m.width, 10), 60 * m.width * 10);
    // The last character of the last line is there (the text is 1200 characters).
    EXPECT_GT(count(1, 10 + 59 * m.width, 10 + 19 * m.height, m.width, m.height), 10);

    // The same text drawn on a private canvas gives the expected picture for the whole screen, so
    // a stray cell outside the box would fail too. It needs no lock until the framebuffer is read.
    auto want = std::make_unique<overlay::Canvas>();
    want->fill(0, 0, 0, overlay::width, overlay::height);
    want->big_text(KX_FONT(1, 40, KX_FONT_SMALL), 10, 10, text);  // size bits do not matter
    std::lock_guard g(overlay::lock());
    EXPECT_EQ(memcmp(want->px, overlay::framebuffer().px, sizeof want->px), 0);
}

TEST_F(OverlayTest, LongTextIsDrawnWhole) {
    std::string text;
    for (int line = 0; line < 29; line++) text += std::string(24, 'x') + "\n";
    // 29 lines of 25 characters, newlines included, put END at offset 725, on row 29 counted from
    // 0.
    text += "END";  // past the 700th character, on screen
    bmp_printf(KX_FONT(1, 2, KX_FONT_SMALL), 0, 0, "%s", text.c_str());
    EXPECT_TRUE(overlay::shows_text(KX_FONT(1, 2, KX_FONT_SMALL), 0, 0, text));
    EXPECT_GT(count(1, 0, 29 * int(font_small.height), 3 * int(font_small.width), int(font_small.height)), 10);
}

TEST_F(OverlayTest, DrawingIsClippedToTheScreen) {
    bmp_fill(3, -50, -50, 100, 100);
    EXPECT_EQ(count(3, 0, 0, 50, 50), 2500);
    bmp_fill(3, 700, 470, 1000000, 1000000);
    EXPECT_EQ(px(719, 479), 3);
    // A negative width draws nothing, so (10, 10) keeps the 3 of the first fill.
    bmp_fill(4, 10, 10, -5, 20);  // empty
    EXPECT_EQ(px(10, 10), 3);
    // With both ends far outside, the part on the screen must still cover the 720 cells of row
    // 240.
    draw_line(-100000000, 240, 100000000, 240, 7);
    EXPECT_EQ(count(7, 0, 240, 720, 1), 720);
    draw_line(0, 0, 719, 479, 6);
    EXPECT_EQ(px(0, 0), 6);
    EXPECT_EQ(px(719, 479), 6);
    // No check follows the last three calls; they have to get through drawing beyond the edges and
    // return.
    draw_line(-10, -10, -1, -1, 8);  // entirely off screen
    bmp_printf(KX_FONT(1, 2, KX_FONT_LARGE), 710, 470, "clipped text");
    bmp_printf(KX_FONT(1, 2, KX_FONT_LARGE), -30, -10, "%s", "off the edge");
}

TEST_F(OverlayTest, ScreenshotHoldsThePaletteColours) {
    bmp_fill(4, 0, 0, 10, 10);  // red
    bmp_fill(1, 10, 0, 10, 10);  // white
    std::string path = card + "/shot.png", error;
    ASSERT_TRUE(overlay::save_png(path, &error)) << error;

    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str()));
    // Set after the header is read, because that call stores the file's own format here.
    // PNG_IMAGE_SIZE below depends on it: 720 x 480 x 3 bytes.
    img.format = PNG_FORMAT_RGB;
    ASSERT_EQ(img.width, 720u);
    ASSERT_EQ(img.height, 480u);
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr));
    // Row stride 0 packs the rows without gaps, so (15, 5) starts at (5 * 720 + 15) * 3 = 10845.
    auto at = [&](int x, int y) {
        const uint8_t* p = &rgb[(size_t(y) * 720 + size_t(x)) * 3];
        return overlay::Rgb{p[0], p[1], p[2]};
    };
    auto same = [](overlay::Rgb a, overlay::Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
    EXPECT_TRUE(same(at(5, 5), overlay::palette(4)));
    EXPECT_TRUE(same(at(15, 5), overlay::palette(1)));
    // If both palette entries were equal, the two matches above could not tell the fills apart.
    EXPECT_FALSE(same(overlay::palette(4), overlay::palette(1)));
    EXPECT_FALSE(overlay::save_png(card + "/no/such/dir/x.png", &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos);
}

TEST_F(OverlayTest, ConsoleAndMessageBoxAreLayersOverTheFramebuffer) {
    auto shot = std::make_unique<overlay::Canvas>();
    // Composes the screen anew on each call and tells whether a layer changes a cell of the
    // framebuffer.
    auto differs = [&] {
        overlay::composite(*shot);
        std::lock_guard g(overlay::lock());
        return memcmp(shot->px, overlay::framebuffer().px, sizeof shot->px) != 0;
    };
    EXPECT_FALSE(differs());
    console_printf("line %d\n", 1);
    EXPECT_FALSE(differs());  // hidden console draws nothing
    console_show();
    console_set_help_text("SET: show/hide");
    console_set_status_text("Script running...");
    console_printf("Compiling script %s...\n", "A:/KX/SCRIPTS/HELLO.C");
    EXPECT_TRUE(differs());
    std::string error;
    ASSERT_TRUE(overlay::save_png(card + "/console.png", &error)) << error;
    // Optional copy for viewing; the folder named by the variable must exist, since copy_file
    // creates none.
    if (const char* keep = getenv("KXHOST_TEST_SHOTS")) fs::copy_file(card + "/console.png", std::string(keep) + "/console.png", fs::copy_options::overwrite_existing);
    // The framebuffer itself is untouched: plug-in drawing and the console never mix.
    EXPECT_EQ(count(0, 0, 0, 720, 480), 720 * 480);
    console_hide();
    EXPECT_FALSE(differs());
    NotifyBox(2000, "Scripts dir %s", "missing");
    EXPECT_TRUE(differs());
    EXPECT_TRUE(logged("NotifyBox: Scripts dir missing"));
    events::run_for(2100);
    EXPECT_FALSE(differs());
}

// The shown console: a title bar with "Console" and the status text, the newest
// lines with long ones wrapped and tabs expanded, the help text at the foot.
// A host line in the middle of a plug-in's line starts a line of its own in the
// transcript (what stdout and console.log show); the console on screen keeps the
// plug-in's line whole.
TEST_F(OverlayTest, HostLinesDoNotJoinAPluginsUnfinishedLine) {
    size_t from = console::transcript_size();
    console_puts("taking ");
    kxh::log("picture taken");
    console_puts("done\n");
    kxh::log("beep");
    EXPECT_EQ(console::transcript(from), "taking \nkxhost: picture taken\ndone\nkxhost: beep\n");
    auto lines = console::lines(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "taking done");
}

// The shown console: a title bar with "Console" and the status text, the newest
// lines with long ones wrapped and tabs expanded, the help text at the foot.
TEST_F(OverlayTest, ConsoleShowsItsNewestLinesWrappedUnderATitle) {
    console_show();
    console_set_status_text("Script running...");
    console_set_help_text("SET: show/hide");
    for (int i = 1; i <= 30; i++) console_printf("line %d\n", i);
    auto L = console::layout();
    // Eight characters too long for one row: five 'w' and END go on to the next.
    std::string long_line(size_t(L.cols) + 5, 'w');
    long_line += "END";
    console_printf("%s\n\tTabbed\n", long_line.c_str());

    auto shot = std::make_unique<overlay::Canvas>();
    overlay::composite(*shot);
    const unsigned small = KX_FONT(1, 0, KX_FONT_SMALL);
    auto row_y = [&](int k) { return L.text_y + k * L.line_h; };
    EXPECT_GE(L.x, 0);
    EXPECT_LE(L.x + L.w, overlay::width);
    EXPECT_LE(L.y + L.h, overlay::height);
    EXPECT_GT(L.cols, 60);
    EXPECT_TRUE(overlay::shows_text(*shot, KX_FONT(254, 0, KX_FONT_SMALL), L.text_x, L.title_y, "Console"));
    // Right-aligned: the 17 characters of the status text end 10 pixels inside the console's right
    // edge.
    int stat_x = L.x + L.w - 10 - 17 * int(font_small.width);
    EXPECT_TRUE(overlay::shows_text(*shot, KX_FONT(220, 0, KX_FONT_SMALL), stat_x, L.title_y, "Script running..."));
    EXPECT_TRUE(overlay::shows_text(*shot, KX_FONT(246, 0, KX_FONT_SMALL), L.text_x, L.foot_y, "SET: show/hide"));
    // Rows: lines 22..30 (9), the long line in two rows, the tabbed one: 12 in all.
    ASSERT_EQ(L.rows, 12);
    EXPECT_TRUE(overlay::shows_text(*shot, small, L.text_x, row_y(0), "line 22"));
    EXPECT_TRUE(overlay::shows_text(*shot, small, L.text_x, row_y(8), "line 30"));
    EXPECT_TRUE(overlay::shows_text(*shot, small, L.text_x, row_y(9), std::string(size_t(L.cols), 'w')));
    EXPECT_TRUE(overlay::shows_text(*shot, small, L.text_x, row_y(10), "wwwwwEND"));
    // A tab at the start of a line takes eight columns.
    EXPECT_TRUE(overlay::shows_text(*shot, small, L.text_x, row_y(11), "        Tabbed"));
    EXPECT_FALSE(overlay::shows_text(*shot, small, L.text_x, row_y(0), "line 21"));
}
