// namestem's logic over the recording fake host, with stand-ins for naming and
// text entry: the bounded copy into the edit buffer, which prefix key leads to a
// withdrawal, and the menu texts.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fake_host.h"
#include "framework/ops/naming.h"
#include "framework/menu.h"

extern "C" {
void file_prefix_enter(void* priv, int delta);
int file_prefix_enter_done(char* text, int status);
int file_prefix_enter_upd(char* text, int length);
void file_prefix_upd(kx_menu_entry* entry, kx_menu_display* info);
int namestem_init(void);
}

namespace {
// What get_file_prefix reports. A case changes it to pose as a different camera prefix,
// independently of what file_prefix_set was given.
std::string host_prefix = "IMG_";
// Key for the next accepted prefix. It starts at 7 so that a key seen in a "reset" call can be
// told from the plug-in's initial -1 and from the refusal value 0.
kx_word next_key = 7;
// One log for both fakes, so that the order of withdrawal and setting can be checked, not just
// that both happened.
std::vector<std::string> calls;
// The plug-in's own buffer, not a copy: a test "types" by writing here before it calls entry_done.
char* entry_buf = nullptr;
int entry_len = 0, entry_mode = -1, entry_flags = -1;
std::string entry_caption;
keyloom_update_fn entry_update = nullptr;
keyloom_done_fn entry_done = nullptr;
}  // namespace

extern "C" {
const char* get_file_prefix(void) { return host_prefix.c_str(); }
kx_word file_prefix_set(const char* text) {
    calls.push_back(std::string("set ") + text);
    // Four characters are accepted and use up a key; any other length returns 0 and leaves
    // next_key alone. ABCD gets 7, EFGH gets 8, AB gets 0, and WXYZ then gets 9.
    return strlen(text) == 4 ? next_key++ : 0;
}
int file_prefix_reset(kx_word key) {
    calls.push_back("reset " + std::to_string(key));
    return 0;
}
// Opens no dialog and calls nothing back. It records the arguments, and the test later plays the
// user's part through entry_done.
int keyloom_start(const char* caption, char* text, int length, int mode, int flags, keyloom_update_fn update,
                  keyloom_done_fn done, kx_word, kx_word, kx_word, kx_word) {
    entry_caption = caption;
    entry_buf = text;
    entry_len = length;
    entry_mode = mode;
    entry_flags = flags;
    entry_update = update;
    entry_done = done;
    return 0;
}
}

namespace {

// Gives the update callback real storage to write its texts into. The pointers in d refer to this
// object's own arrays, so a copy would still point into the original.
struct Display {
    char name[64] = "", value[64] = "", rinfo[64] = "";
    kx_menu_display d{};
    Display() {
        d.name = name;
        d.value = value;
        d.rinfo = rinfo;
    }
};

// ctest runs each case in a process of its own; the plug-in's key starts at -1.
TEST(NamestemPlugin, InitAddsTheEntryToPrefs) {
    fake::reset();
    ASSERT_EQ(namestem_init(), 0);
    ASSERT_EQ(fake::host.menu_added.size(), 1u);
    EXPECT_EQ(fake::host.menu_added[0].menu, "Prefs");
    ASSERT_EQ(fake::host.menu_added[0].count, 1);
    const kx_menu_entry* added = fake::host.menu_added[0].first;
    ASSERT_NE(added, nullptr);
    EXPECT_STREQ(added->name, "File prefix");
    EXPECT_EQ(added->select, file_prefix_enter);
    EXPECT_EQ(added->update, file_prefix_upd);
    EXPECT_STREQ(added->help, "Custom file prefix (e.g. IMG_1234.JPG -> ABCD1234.JPG).");
    EXPECT_STREQ(added->help2, "There can be some conflict with Twin Gain prefixes.");
    EXPECT_EQ(file_prefix_enter_upd(nullptr, 4), 0);
}

// A 300-character prefix must be cut to seven plus the terminator, although the dialog itself is
// told a length of 4.
TEST(NamestemPlugin, TheEditBufferTakesAtMostSevenCharacters) {
    host_prefix = std::string(300, 'X');
    file_prefix_enter(nullptr, 1);
    ASSERT_NE(entry_buf, nullptr);
    EXPECT_EQ(entry_caption, "Enter file prefix");
    EXPECT_EQ(entry_len, 4);
    EXPECT_EQ(entry_mode, 0);
    EXPECT_EQ(entry_flags, 0x40);
    EXPECT_STREQ(entry_buf, "XXXXXXX");
    // An empty prefix has to overwrite the X's left by the previous call, since the plug-in may
    // use the same buffer again.
    host_prefix = "";
    file_prefix_enter(nullptr, 1);
    EXPECT_STREQ(entry_buf, "");
    host_prefix = "IMG_";
    file_prefix_enter(nullptr, 1);
    EXPECT_STREQ(entry_buf, "IMG_");
}

// The steps build on each other: the key held by the plug-in goes from -1 to 7, 8, 0 and 9, and
// only 7 and 8 lead to a "reset" in the calls checked here. Reordering the steps changes the
// expected strings.
TEST(NamestemPlugin, KeysDecideTheWithdrawal) {
    host_prefix = "IMG_";
    file_prefix_enter(nullptr, 1);
    ASSERT_NE(entry_done, nullptr);
    Display ds;
    file_prefix_upd(nullptr, &ds.d);
    EXPECT_STREQ(ds.value, "IMG_");
    EXPECT_STREQ(ds.rinfo, "");

    calls.clear();
    EXPECT_EQ(entry_done(entry_buf, 1), 0);  // cancelled: nothing
    EXPECT_TRUE(calls.empty());

    strcpy(entry_buf, "ABCD");
    entry_done(entry_buf, 0);  // first prefix (key -1): no withdrawal
    EXPECT_EQ(calls, (std::vector<std::string>{"set ABCD"}));

    calls.clear();
    strcpy(entry_buf, "EFGH");
    entry_done(entry_buf, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"reset 7", "set EFGH"}));

    calls.clear();
    strcpy(entry_buf, "AB");
    entry_done(entry_buf, 0);  // refused: key 0, "FAILED"
    EXPECT_EQ(calls, (std::vector<std::string>{"reset 8", "set AB"}));
    file_prefix_upd(nullptr, &ds.d);
    EXPECT_STREQ(ds.rinfo, "FAILED");

    calls.clear();
    entry_done(entry_buf, 2);  // cancelled: still "FAILED"
    EXPECT_TRUE(calls.empty());
    file_prefix_upd(nullptr, &ds.d);
    EXPECT_STREQ(ds.rinfo, "FAILED");

    strcpy(entry_buf, "WXYZ");
    entry_done(entry_buf, 0);  // after a refusal: no withdrawal
    EXPECT_EQ(calls, (std::vector<std::string>{"set WXYZ"}));
    // A successful set also clears the "FAILED" mark left by the refusal.
    file_prefix_upd(nullptr, &ds.d);
    EXPECT_STREQ(ds.rinfo, "");
}

TEST(NamestemPlugin, TheValueTextIsBounded) {
    host_prefix = std::string(100, 'Y');
    Display ds;
    file_prefix_upd(nullptr, &ds.d);
    // The 100 characters must be cut to exactly the menu's limit, which shows that the bound is
    // reached and not passed.
    EXPECT_EQ(strlen(ds.value), size_t(KX_MENU_VALUE_MAX));
    host_prefix = "IMG_";
}

}  // namespace
