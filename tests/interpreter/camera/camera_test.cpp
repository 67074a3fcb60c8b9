// The camera module: every function's host call and result, and the error of
// every bad argument, over the recording fake host.
#include <string>

#include "fake_camera.h"
#include "harness.h"
#include "interpreter/camera/camera.h"

namespace sntest {
namespace {

const char* const kType = "!(sn_type) TypeError: unexpected type";
const char* const kMissing = "!(_sn_list_set) KeyError";

struct Case {
    const char* fnc;
    const char* args;    // literals, see harness.h
    const char* expect;  // show() of the result, or "!" and the raised message
    const char* host;    // what the host was asked, in order
};

class Camera : public Library {
  public:
    sn_obj module{};
    void SetUp() override {
        Library::SetUp();
        camtest::reset_host();
        sn_camera_install(tp);
        module = sn_get(tp, tp->modules, sn_string("camera"));
    }
    void check(const Case* cases, size_t n) {
        for (size_t i = 0; i < n; i++) {
            const Case& c = cases[i];
            camtest::clear_log();
            std::vector<sn_obj> args = parse(c.args);
            args.insert(args.begin(), module);
            Outcome o = call_method(c.fnc, args);
            EXPECT_EQ(o.raised ? "!" + o.error : show(o.value), c.expect) << c.fnc << "(" << c.args << ")";
            EXPECT_EQ(camtest::host_log(), c.host) << c.fnc << "(" << c.args << ")";
        }
    }
};

#define CHECK_TABLE(t) check(t, sizeof t / sizeof t[0])

TEST_F(Camera, IsAModuleNotABuiltin) {
    ASSERT_EQ(module.type, SN_DICT);
    EXPECT_EQ(show(sn_get(tp, module, sn_string("__name__"))), "'camera'");
    sn_obj found;
    EXPECT_FALSE(sn_iget(tp, &found, tp->builtins, sn_string("camera")));
    EXPECT_FALSE(sn_iget(tp, &found, tp->builtins, sn_string("shoot")));
    EXPECT_EQ(tp->builtins.dict.val->len, 33);  // the 30 entries, "object", MODULES, BUILTINS
}

TEST_F(Camera, TimeAndPictures) {
    Case cases[] = {
        {"sleep", "250", "None", "msleep 250"},
        {"sleep", "2.9", "None", "msleep 2"},
        {"sleep", "-5", "None", "msleep 0"},
        {"sleep", "'1'", kType, ""},
        {"sleep", "", kMissing, ""},
        {"ticks", "", "1234", ""},
        {"shoot", "", "'A:/DCIM/100KXCAM/IMG_0001.JPG'", "take_picture 256; msleep 8"},
    };
    CHECK_TABLE(cases);
    camtest::fail_next_picture();
    Case failed[] = {{"shoot", "", "None", "take_picture 256; msleep 8"}};
    CHECK_TABLE(failed);
}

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

TEST_F(Camera, RecordingScreenAndConsole) {
    Case cases[] = {
        {"recording", "", "1", ""},
        {"record", "1", "None", "movie_start"},
        {"record", "0", "None", "movie_stop"},
        {"record", "''", "None", "movie_stop"},
        {"record", "", kMissing, ""},
        // The text is never a format.
        {"draw", "10, 20, 'a%sb'", "None", "bmp_printf 0x10201 10 20 [%s] [a%sb]"},
        {"draw", "0, 479, 42", "None", "bmp_printf 0x10201 0 479 [%s] [42]"},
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

}  // namespace
}  // namespace sntest
