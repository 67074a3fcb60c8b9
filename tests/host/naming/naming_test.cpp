// The host's file naming and text entry, and the plug-in's pieces that the
// scenarios cannot reach (the bounded copy, the keyloom_register fallback).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/ops/naming.h"
#include "framework/menu.h"
#include "host/card/card.h"
#include "host/console/console.h"
#include "host/core/core.h"
#include "host/machine/machine.h"
#include "host/events/events.h"
#include "host/naming/naming.h"
#include "host/overlay/overlay.h"
#include "tests/host/fixture.h"

namespace fs = std::filesystem;
using namespace kxh;

namespace {

// Runs the host against a card folder and checks the names it gives to pictures, the entry that
// edits text in a caller's buffer, and one function of a loaded plug-in. Existing pictures and the
// plug-in go on the card before boot(); after it, calls and button presses drive the host, and
// results are read back from the card, the transcript or the callbacks' counters. Those counters
// are globals, so Entry resets them in SetUp.
class Naming : public CardFixture {
protected:
    fs::path dcim() const { return fs::path(card) / "DCIM/100KXCAM"; }
};

TEST_F(Naming, OnlyFourCharactersOfTheCameraSetArePrefixes) {
    boot();
    // Beside wrong lengths and a null pointer, the rows hold right-length texts with a character
    // outside the set. "ÄBCD" is five bytes in UTF-8, so it fails on length as well.
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"ABCD", true}, {"A_9Z", true}, {"____", true}, {"0000", true},
        {"abcd", false}, {"ABC", false}, {"ABCDE", false}, {"AB D", false},
        {"", false}, {"AB-D", false}, {"ÄBCD", false}, {nullptr, false},
    };
    // A key of 0 means the text was refused. An accepted prefix is withdrawn with its key inside
    // the loop, so IMG_ must be back in force after each row and none leaks into the next.
    for (const Case& c : cases) {
        kx_word key = file_prefix_set(c.text);
        EXPECT_EQ(key != 0, c.ok) << (c.text ? c.text : "(null)");
        if (key) {
            EXPECT_STREQ(get_file_prefix(), c.text);
            EXPECT_EQ(file_prefix_reset(key), 0);
        }
        EXPECT_STREQ(get_file_prefix(), "IMG_");
    }
}

TEST_F(Naming, EachKeyWithdrawsItsOwnPrefix) {
    boot();
    // Fetched before any change, so the comparison below shows that a caller may keep this pointer
    // across prefix changes.
    const char* p = get_file_prefix();
    kx_word a = file_prefix_set("AAAA"), b = file_prefix_set("BBBB");
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_STREQ(get_file_prefix(), "BBBB");
    EXPECT_EQ(get_file_prefix(), p);  // the same buffer, changed in place
    EXPECT_EQ(file_prefix_reset(a), 0);  // the older one goes; the newer stays
    EXPECT_STREQ(get_file_prefix(), "BBBB");
    // A key works once: a second withdrawal and the key 0 both give -1, and neither disturbs b.
    EXPECT_EQ(file_prefix_reset(a), -1);
    EXPECT_EQ(file_prefix_reset(0), -1);
    EXPECT_EQ(file_prefix_reset(b), 0);
    EXPECT_STREQ(get_file_prefix(), "IMG_");
    // A new boot starts from the camera's prefix.
    file_prefix_set("CCCC");
    machine::shutdown();
    boot();
    EXPECT_STREQ(get_file_prefix(), "IMG_");
}

// The number follows the highest on the card whatever its prefix: 41 from IMG_ gives TEST0042, and
// 43 follows under IMG_ once TEST is withdrawn.
TEST_F(Naming, PicturesAreJpegsNumberedAfterTheCardsHighest) {
    fs::create_directories(dcim());
    std::ofstream(dcim() / "IMG_0041.JPG") << "x";
    std::ofstream(dcim() / "ABCD0007.jpg") << "x";
    std::ofstream(dcim() / "NOTES.TXT") << "x";
    boot();
    kx_word k = file_prefix_set("TEST");
    events::press(events::Button::Shutter);
    fs::path pic = dcim() / "TEST0042.JPG";
    ASSERT_TRUE(fs::exists(pic)) << console::transcript();
    file_prefix_reset(k);
    events::press(events::Button::Shutter);
    EXPECT_TRUE(fs::exists(dcim() / "IMG_0043.JPG"));

    FILE* f = fopen(pic.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    // The header alone gives the sizes, so no scanline is decoded and the decompressor can be
    // destroyed right after the checks.
    ASSERT_EQ(jpeg_read_header(&cinfo, TRUE), JPEG_HEADER_OK);
    // A full-resolution picture of the scene.
    EXPECT_EQ(cinfo.image_width, 1920u);
    EXPECT_EQ(cinfo.image_height, 1280u);
    jpeg_destroy_decompress(&cinfo);
    fclose(f);
}

TEST_F(Naming, TheCounterWrapsAfter9999) {
    fs::create_directories(dcim());
    std::ofstream(dcim() / "IMG_9999.JPG") << "x";
    boot();
    // The number after 9999 is 1; 0000 is skipped.
    events::press(events::Button::Shutter);
    EXPECT_TRUE(fs::exists(dcim() / "IMG_0001.JPG"));
}

TEST_F(Naming, APictureNeverOverwritesAFile) {
    // A null prefix leaves IMG_ in force. In the second row ABCD9999 wraps the counter to 1,
    // img_0001.jpg blocks that number despite its lower case, IMG_0002.JPG blocks 2, and the
    // picture becomes 3.
    struct Case { std::vector<const char*> on_card; const char* prefix; const char* expect; };
    const Case cases[] = {
        // the counter wraps from 9999 to 1 past a name that is taken
        {{"IMG_0001.JPG", "ABCD9999.JPG"}, nullptr, "IMG_0002.JPG"},
        {{"img_0001.jpg", "IMG_0002.JPG", "ABCD9999.JPG"}, nullptr, "IMG_0003.JPG"},
        {{"TEST0001.JPG", "IMG_0005.JPG"}, "TEST", "TEST0006.JPG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect);
        fs::remove_all(dcim());
        fs::create_directories(dcim());
        for (const char* n : c.on_card) std::ofstream(dcim() / n) << "kept";
        boot();
        if (c.prefix) file_prefix_set(c.prefix);
        events::press(events::Button::Shutter);
        EXPECT_TRUE(fs::exists(dcim() / c.expect)) << console::transcript();
        for (const char* n : c.on_card) {
            std::ifstream f(dcim() / n);
            std::string body((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            EXPECT_EQ(body, "kept") << n;
        }
        for (auto& e : fs::directory_iterator(dcim())) EXPECT_NE(e.path().extension(), ".part");
    }
}

TEST_F(Naming, WithEveryNumberTakenThePictureIsRefused) {
    fs::create_directories(dcim());
    for (int n = 1; n <= 9999; n++) {
        char name[16];
        snprintf(name, sizeof name, "IMG_%04d.JPG", n);
        std::ofstream(dcim() / name);
    }
    std::ofstream(dcim() / "IMG_0100.JPG.part") << "half a picture from a kill";
    boot();
    EXPECT_FALSE(fs::exists(dcim() / "IMG_0100.JPG.part"));
    events::press(events::Button::Shutter);
    EXPECT_NE(console::transcript().find("picture not saved: no free number for IMG_ (IMG_0001.JPG to IMG_9999.JPG "
                                         "all exist)"),
              std::string::npos)
        << console::transcript();
    // IMG_0001.JPG, the first number after a wrap, is still the empty file made above.
    EXPECT_EQ(fs::file_size(dcim() / "IMG_0001.JPG"), 0u);
}

// -- the text entry -----------------------------------------------------------------

int updates = 0, dones = 0, last_status = -1;
std::string last_text;
int refuse_digits = 0;
// Sees the text with the change already in it; a nonzero result makes the entry undo that change.
// With refuse_digits set, a digit anywhere in the text refuses it, and the call is counted either
// way.
int on_update(char* text, int) {
    updates++;
    if (refuse_digits && strpbrk(text, "0123456789")) return 1;
    return 0;
}
// status is 0 for a confirmed entry and nonzero for a cancelled one. The text is copied because
// buf can change after the call.
int on_done(char* text, int status) {
    dones++;
    last_status = status;
    last_text = text;
    return 0;
}

class Entry : public Naming {
protected:
    // Edited in place while the entry is open. The length passed by open() is 4, which leaves room
    // here for the terminator.
    char buf[8] = "IMG_";
    void SetUp() override {
        Naming::SetUp();
        updates = dones = 0;
        last_status = -1;
        refuse_digits = 0;
        last_text.clear();
    }
    int open() { return keyloom_start("Caption", buf, 4, 0, 0x40, on_update, on_done, 0, 0, 0, 0); }
};

TEST_F(Entry, ConfirmAndCancelCallDoneOnce) {
    boot();
    ASSERT_EQ(open(), 0);
    EXPECT_NE(open(), 0);  // one entry at a time
    events::press(events::Button::Up);
    EXPECT_STREQ(buf, "JMG_");
    EXPECT_EQ(updates, 1);
    events::press(events::Button::Set);
    EXPECT_EQ(dones, 1);
    EXPECT_EQ(last_status, 0);
    EXPECT_EQ(last_text, "JMG_");
    events::press(events::Button::Set);  // closed: no second call
    EXPECT_EQ(dones, 1);

    ASSERT_EQ(open(), 0);
    events::press(events::Button::Down);
    events::press(events::Button::Down);
    EXPECT_STREQ(buf, "HMG_");
    // Cancelling restores the text as it stood when this entry opened, JMG_ from the first round,
    // not the original IMG_.
    events::press(events::Button::Menu);
    EXPECT_EQ(dones, 2);
    EXPECT_NE(last_status, 0);
    EXPECT_STREQ(buf, "JMG_");  // as it was
}

TEST_F(Entry, ARefusedChangeIsTakenBack) {
    boot();
    refuse_digits = 1;
    ASSERT_EQ(open(), 0);
    events::press(events::Button::Right);
    events::press(events::Button::Right);
    events::press(events::Button::Right);
    events::press(events::Button::Down);  // '_' -> '9': refused
    EXPECT_STREQ(buf, "IMG_");
    events::press(events::Button::Up);    // '_' -> 'a'
    EXPECT_STREQ(buf, "IMGa");
    events::press(events::Button::Set);
    EXPECT_EQ(last_text, "IMGa");
}

TEST_F(Entry, BadArgumentsOpenNothing) {
    boot();
    EXPECT_NE(keyloom_start("c", nullptr, 4, 0, 0x40, on_update, on_done, 0, 0, 0, 0), 0);
    EXPECT_NE(keyloom_start("c", buf, 0, 0, 0x40, on_update, on_done, 0, 0, 0, 0), 0);
    EXPECT_NE(keyloom_start("c", buf, 4, 0, 0x40, on_update, nullptr, 0, 0, 0, 0), 0);
    // Buttons go on to their usual owners.
    events::press(events::Button::Shutter);
    EXPECT_TRUE(fs::exists(dcim() / "IMG_0001.JPG"));
    EXPECT_EQ(dones, 0);
}

// -- the plug-in ----------------------------------------------------------------------

class Plugin : public Naming {
protected:
    void* handle = nullptr;
    // The copy has to be on the card before boot(), as sym() finds the module only once something
    // has loaded it.
    void SetUp() override {
        Naming::SetUp();
        fs::copy_file(NAMESTEM_MO, card + "/KX/MODULES/namestem.mo");
    }
    // RTLD_NOLOAD opens the module only if it is already in the process, so the symbol belongs to
    // the copy the host runs. Call it after boot(); it gives null when the module is not loaded or
    // lacks the name.
    template <class F>
    F sym(const char* name) {
        if (!handle) handle = dlopen((card + "/KX/MODULES/namestem.mo").c_str(), RTLD_NOW | RTLD_NOLOAD);
        return handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
    }
    void TearDown() override {
        // RTLD_NOLOAD still adds a reference, which has to be given back here.
        if (handle) dlclose(handle);
        Naming::TearDown();
    }
};

// The weak stand-in for the input-method plug-in's registration.
TEST_F(Plugin, KeyloomRegisterFallbackTellsWhichHandlerFoundNoKeyloom) {
    boot();
    auto reg = sym<int (*)(keyloom_record*)>("keyloom_register");
    ASSERT_NE(reg, nullptr) << dlerror();
    {
        std::lock_guard g(overlay::lock());
        overlay::framebuffer().fill(2, 0, 150, 720, 100);  // the text must change these cells
    }
    const char* text = "IME Handler jp106 intalled, but 'keyloom' missing.";
    // Checked first so that the match at the end has to come from reg().
    ASSERT_FALSE(overlay::shows_text(0x20000, 30, 190, text));
    int beeps = events::beep_count();
    keyloom_record rec = {"jp106"};
    EXPECT_EQ(reg(&rec), 2);
    EXPECT_EQ(events::beep_count(), beeps + 1);
    EXPECT_TRUE(overlay::shows_text(0x20000, 30, 190, text));
}

}  // namespace
