// The camera module: every function's host call and result, and the error of
// every bad argument, over the recording fake host.
#include <string>

#include "fake_camera.h"
#include "framework/ops/control.h"
#include "harness.h"
#include "interpreter/camera/camera.h"

namespace sntest {
namespace {

// The leading "!" is what check() puts before a raised message, so these stand in the expect
// column like any result.
const char* const kType = "!(sn_type) TypeError: unexpected type";
const char* const kMissing = "!(_sn_list_set) KeyError";

struct Case {
    const char* fnc;
    const char* args;    // literals, see harness.h
    const char* expect;  // show() of the result, or "!" and the raised message
    const char* host;    // what the host was asked, in order
};

// Runs tables of calls against the module. reset_host() comes before each test, but between the
// rows of a table only the record is cleared, so levels, held buttons and properties carry over.
class Camera : public Library {
  public:
    sn_obj module{};
    void SetUp() override {
        Library::SetUp();
        camtest::reset_host();
        sn_camera_install(tp);
        // Installing puts the module among the interpreter's modules; it is fetched from there as
        // an import would find it.
        module = sn_get(tp, tp->modules, sn_string("camera"));
    }
    // Each row is one call, checked for its result or error and for exactly what it asked of the
    // host. An empty host column therefore also proves that a refused call did nothing.
    void check(const Case* cases, size_t n) {
        for (size_t i = 0; i < n; i++) {
            const Case& c = cases[i];
            // Besides emptying the record this puts the fake clock back to 1234, since the clock
            // is worked out from the recorded sleeps.
            camtest::clear_log();
            std::vector<sn_obj> args = parse(c.args);
            // Methods get the module itself as their first argument, ahead of the parsed ones.
            args.insert(args.begin(), module);
            Outcome o = call_method(c.fnc, args);
            EXPECT_EQ(o.raised ? "!" + o.error : show(o.value), c.expect) << c.fnc << "(" << c.args << ")";
            EXPECT_EQ(camtest::host_log(), c.host) << c.fnc << "(" << c.args << ")";
        }
    }
};

// The row count comes from sizeof, so t must be an array in scope and not a pointer.
#define CHECK_TABLE(t) check(t, sizeof t / sizeof t[0])

TEST_F(Camera, IsAModuleNotABuiltin) {
    ASSERT_EQ(module.type, SN_DICT);
    EXPECT_EQ(show(sn_get(tp, module, sn_string("__name__"))), "'camera'");
    sn_obj found;
    EXPECT_FALSE(sn_iget(tp, &found, tp->builtins, sn_string("camera")));
    EXPECT_FALSE(sn_iget(tp, &found, tp->builtins, sn_string("shoot")));
    EXPECT_EQ(tp->builtins.dict.val->len, 33);  // the 30 entries, "object", MODULES, BUILTINS
}

// Long sleeps are cut into steps of at most 100 ms: 250 becomes 100, 100 and 50. Fractions are
// dropped and a negative time becomes 0.
TEST_F(Camera, TimeAndPictures) {
    Case cases[] = {
        {"sleep", "250", "None", "msleep 100; msleep 100; msleep 50"},
        {"sleep", "2.9", "None", "msleep 2"},
        {"sleep", "-5", "None", "msleep 0"},
        {"sleep", "'1'", kType, ""},
        {"sleep", "", kMissing, ""},
        {"ticks", "", "1234", ""},
        {"shoot", "", "'A:/DCIM/100KXCAM/IMG_0001.JPG'", "take_picture 256; msleep 8"},
    };
    CHECK_TABLE(cases);
    // The failure applies to the next picture alone. shoot then returns None, after the same calls
    // to the host as a success.
    camtest::fail_next_picture();
    Case failed[] = {{"shoot", "", "None", "take_picture 256; msleep 8"}};
    CHECK_TABLE(failed);
}

// Names match exactly, including case. The name with a zero byte inside is refused although it
// begins with "half", and its message stops at that byte. A refused name injects nothing.
TEST_F(Camera, ButtonsByName) {
    Case cases[] = {
        {"press", "'half'", "None", "inject 1 1"},
        {"release", "'full'", "None", "inject 2 0"},
        {"click", "'set'", "None", "inject 4 1; inject 4 0"},
        {"press", "'wheel_right'", "None", "inject 14 1"},
        {"press", "'record'", "None", "inject 12 1"},
        {"pressed", "'half'", "1", ""},
        {"pressed", "'menu'", "0", ""},
        {"press", "'shutter'", "!(sn_camera_button) ValueError: shutter", ""},
        {"click", "'Half'", "!(sn_camera_button) ValueError: Half", ""},
        {"pressed", "''", "!(sn_camera_button) ValueError: ", ""},
        {"press", "'half\\0x'", "!(sn_camera_button) ValueError: half", ""},
        {"press", "1", kType, ""},
        {"release", "", kMissing, ""},
    };
    CHECK_TABLE(cases);
}

// Setters return the value they requested, which may be a neighbouring step: 123 asks for 125. The
// range is checked on the number as given, so 99.5 is refused and not rounded up to 100. An id
// must fit in 32 unsigned bits, and reading an unknown one gives None. The fake does not store
// requests, so iso would still read 400 afterwards.
TEST_F(Camera, PropertiesReadAndRequested) {
    Case cases[] = {
        {"iso", "", "400", ""},
        {"shutter", "", "8000", ""},
        {"aperture", "", "56", ""},
        {"prop", "0x80000007", "400", ""},
        {"prop", "0x1234", "None", ""},
        {"prop", "-1", "!(sn_camera_prop) ValueError: not a property id", ""},
        {"prop", "4294967296", "!(sn_camera_prop) ValueError: not a property id", ""},
        {"prop", "'iso'", kType, ""},
        {"set_iso", "800", "800", "request 0x80000007 800 (4 bytes)"},
        {"set_shutter", "4000.7", "4000", "request 0x80000006 4000 (4 bytes)"},
        {"set_aperture", "80", "80", "request 0x80000005 80 (4 bytes)"},
        // the camera's own steps, a third of a stop apart; outside its range, refused
        {"set_iso", "123", "125", "request 0x80000007 125 (4 bytes)"},
        {"set_shutter", "32000", "33333", "request 0x80000006 33333 (4 bytes)"},
        {"set_aperture", "60", "63", "request 0x80000005 63 (4 bytes)"},
        {"set_iso", "99.5", "!(sn_camera_set_iso) ValueError: 99.500000 is outside the camera's range 100 to 25600", ""},
        {"set_iso", "1000000000", "!(sn_camera_set_iso) ValueError: 1000000000 is outside the camera's range 100 to 25600", ""},
        {"set_shutter", "-5", "!(sn_camera_set_shutter) ValueError: -5 is outside the camera's range 125 to 30000000", ""},
        {"set_aperture", "0", "!(sn_camera_set_aperture) ValueError: 0 is outside the camera's range 14 to 320", ""},
        {"set_prop", "0x80000007, 1600", "None", "request 0x80000007 1600 (4 bytes)"},
        {"set_prop", "0xdead, 1", "!(sn_camera_set_prop) ValueError: refused", "request 0xdead 1 (4 bytes)"},
        {"set_prop", "0x80000007", kMissing, ""},
        {"set_iso", "None", kType, ""},
    };
    CHECK_TABLE(cases);
}

// A character is 8 pixels wide and 14 high on a 720 by 480 screen. From x 704 there are 16 pixels
// left, room for 2 characters; from 715 there are 5, room for none, so nothing is printed. Text at
// y 466 ends exactly at 480 and still fits. The font word carries the text colour in its low byte
// and the background in the next, 1 and 2 by default. Rectangles are clipped instead of refused: x
// -10 with width 30 becomes x 0 with width 20.
TEST_F(Camera, RecordingScreenAndConsole) {
    Case cases[] = {
        {"recording", "", "1", ""},
        {"record", "1", "None", "movie_start"},
        {"record", "0", "None", "movie_stop"},
        {"record", "''", "None", "movie_stop"},
        {"record", "", kMissing, ""},
        // The text is never a format.
        {"draw", "10, 20, 'a%sb'", "4", "bmp_printf 0x10201 10 20 [%s] [a%sb]"},
        {"draw", "0, 466, 42", "2", "bmp_printf 0x10201 0 466 [%s] [42]"},
        {"draw", "0, 467, 'x'", "!(sn_camera_draw) ValueError: a line at y 467 does not fit the screen (14 high)", ""},
        // whole characters up to the right edge, their number returned
        {"draw", "704, 0, 'edge'", "2", "bmp_printf 0x10201 704 0 [%s] [ed]"},
        {"draw", "715, 0, 'edge'", "0", ""},
        {"draw", "1, 2, 'c', 4, 0", "1", "bmp_printf 0x10004 1 2 [%s] [c]"},
        {"draw", "1, 2, 'c', 7", "1", "bmp_printf 0x10207 1 2 [%s] [c]"},
        {"draw", "1, 2, 'c', 256", "!(sn_camera_draw) ValueError: colour 256 (0 to 255)", ""},
        {"draw", "1, 2, 'c', 1, -1", "!(sn_camera_draw) ValueError: colour -1 (0 to 255)", ""},
        {"rect", "10, 20, 30, 40", "None", "bmp_fill 1 10 20 30 40"},
        {"rect", "-10, 470, 30, 40, 5", "None", "bmp_fill 5 0 470 20 10"},
        {"rect", "800, 0, 5, 5", "None", ""},
        {"rect", "0, 0, -1, 5", "!(sn_camera_rect) ValueError: size -1 x 5", ""},
        {"line", "0, 0, 719, 479, 4", "None", "line"},
        {"line", "0, 0, 719", kMissing, ""},
        {"draw", "720, 0, 'x'", "!(sn_camera_draw) ValueError: (720, 0) is off the screen", ""},
        {"draw", "0, -1, 'x'", "!(sn_camera_draw) ValueError: (0, -1) is off the screen", ""},
        {"draw", "1, 'y', 'x'", kType, ""},
        {"draw", "1, 2", kMissing, ""},
        {"clear", "", "None", "bmp_fill 0 0 0 720 480"},
        {"console", "1", "None", "console_show"},
        {"console", "None", "None", "console_hide"},
        {"beep", "", "None", "beep"},
        {"menu_shown", "", "1", ""},
    };
    CHECK_TABLE(cases);
}


// The fake gives every pixel one level, so any valid area has the same brightness and the whole
// histogram falls into one bin: 117 of 256 is in bin 1 of 4, or bin 0 of 2. An area may touch the
// right edge, 700 + 20 = 720, but not cross it. Bad areas and bin counts are refused before the
// live view is requested.
TEST_F(Camera, TheLiveViewsBrightnessAndHistogram) {
    // 18 % of the way from black to white: 117 through the display's curve
    camtest::raw_levels = {4379};
    const char* raw = "raw_lv_request; raw_lv_release";
    Case cases[] = {
        {"brightness", "", "117", raw},
        {"brightness", "0, 0, 720, 480", "117", raw},
        {"brightness", "700, 0, 20, 480", "117", raw},
        {"brightness", "700, 0, 40, 10", "!(sn_camera_brightness) ValueError: (700, 0, 40, 10) is not an area of the screen", ""},
        {"brightness", "0, 0, 0, 10", "!(sn_camera_brightness) ValueError: (0, 0, 0, 10) is not an area of the screen", ""},
        {"brightness", "-1, 0, 10, 10", "!(sn_camera_brightness) ValueError: (-1, 0, 10, 10) is not an area of the screen", ""},
        {"brightness", "0, 0, 10", kMissing, ""},
        {"histogram", "4", "[0, 1, 0, 0]", raw},
        {"histogram", "2, 10, 10, 20, 20", "[1, 0]", raw},
        {"histogram", "0", "!(sn_camera_histogram) ValueError: 0 bins (1 to 256)", ""},
        {"histogram", "257", "!(sn_camera_histogram) ValueError: 257 bins (1 to 256)", ""},
    };
    CHECK_TABLE(cases);
    // the ends of the curve, and values beyond them
    struct {
        int level;
        const char* expect;
    } ends[] = {{2048, "0"}, {1000, "0"}, {15000, "255"}, {16383, "255"}, {8524, "186"}};
    // 8524 is exactly halfway from black 2048 to white 15000; a display gamma of 2.2 turns 0.5
    // into about 0.73, or 186 of 255. Levels outside black and white are held at 0 and 255.
    for (auto e : ends) {
        camtest::raw_levels = {e.level};
        Case c[] = {{"brightness", "", e.expect, raw}};
        CHECK_TABLE(c);
    }
}

// raw_levels is empty after reset_host(), so each look at the live view fails. The number of waits
// is left open: the record is checked at its start and its end.
TEST_F(Camera, NoLiveViewIsAnErrorAfterWaitingForIt) {
    camtest::clear_log();
    std::vector<sn_obj> args = {module};
    Outcome o = call_method("brightness", args);
    EXPECT_EQ(o.raised ? o.error : show(o.value), "(sn_camera_brightness) RuntimeError: no live view");
    std::string log = camtest::host_log();
    EXPECT_EQ(log.find("raw_lv_request; msleep 20"), 0u) << log;
    // 14 is the length of "raw_lv_release", so this compares the last entry of the record.
    EXPECT_EQ(log.substr(log.size() - 14), "raw_lv_release") << "the request is given back";
}

TEST_F(Camera, MotionWaitsForCellsThatChange) {
    const char* grid = "[0, 1, 2, 3]";
    // Each look moves one level on, so the fourth look, after three waits of 20 ms, is the first
    // that differs. All pixels change together, which is why all four cells of the 2 by 2 grid are
    // reported.
    camtest::raw_levels = {4379, 4379, 4379, 9000};
    Case cases[] = {{"motion", "2, 16, 1000", grid, "raw_lv_request; msleep 20; msleep 20; msleep 20; raw_lv_release"}};
    CHECK_TABLE(cases);
    // a change below the threshold is no motion; the timeout gives None
    camtest::raw_levels = {4379, 4500};
    // The table before left the look at index 3, beyond the end of the two levels set now.
    // Starting again also gives the call an unchanged first look.
    camtest::restart_live_view();
    // 4379 and 4500 differ by only a few steps of brightness, below the threshold of 16, so the
    // call waits five times 20 ms and gives up at 100. The optional fourth argument counts cells
    // and cannot exceed the grid's, 2 x 2 = 4.
    Case quiet[] = {
        {"motion", "2, 16, 100", "None", "raw_lv_request; msleep 20; msleep 20; msleep 20; msleep 20; msleep 20; raw_lv_release"},
        {"motion", "0, 16, 100", "!(sn_camera_motion) ValueError: a grid of 0 cells a side (1 to 16)", ""},
        {"motion", "17, 16, 100", "!(sn_camera_motion) ValueError: a grid of 17 cells a side (1 to 16)", ""},
        {"motion", "2, 300, 100", "!(sn_camera_motion) ValueError: threshold 300 (0 to 255)", ""},
        {"motion", "2, 16, 100, 5", "!(sn_camera_motion) ValueError: 5 cells of 4", ""},
        {"motion", "2, 16", kMissing, ""},
    };
    CHECK_TABLE(quiet);
}

TEST_F(Camera, ButtonsTheCardAndPictures) {
    // The clock begins at 1234 for each row, so the button goes down after exactly three waits of
    // 10 ms.
    camtest::held_from[KX_BUTTON_SET] = 1234 + 30;
    camtest::free_kb = 123456;
    // Three of these count as pictures: the ending matches in either case, while the .KXR file and
    // the folder are left out.
    camtest::dcim = {"IMG_0001.JPG", "img_0002.jpg", "RAW00001.KXR", "OLD.JPG/", "x.JPG"};
    Case cases[] = {
        // "half" is held from the start: only a new press counts
        {"wait_button", "1000", "'set'", "msleep 10; msleep 10; msleep 10"},
        {"wait_button", "'x'", kType, ""},
        {"free_space", "", "123456", ""},
        {"picture_count", "", "3", "find A:/DCIM/100KXCAM/"},
    };
    CHECK_TABLE(cases);
    // Without this the set button would go down at 1264, just as the call below reaches its
    // timeout. Waits come in steps of 10 ms, so a timeout of 25 takes three.
    camtest::held_from.clear();
    Case timeout[] = {{"wait_button", "25", "None", "msleep 10; msleep 10; msleep 10"}};
    CHECK_TABLE(timeout);
    // A negative answer means that the free space is unknown, which the module raises as an error
    // instead of returning.
    camtest::free_kb = -1;
    camtest::dcim.clear();
    Case none[] = {
        {"free_space", "", "!(sn_camera_free_space) IOError: the card's free space is not known", ""},
        {"picture_count", "", "0", "find A:/DCIM/100KXCAM/"},
    };
    CHECK_TABLE(none);
}

}  // namespace
}  // namespace sntest
