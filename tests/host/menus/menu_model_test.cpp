// The menu model and look over a recording painter: navigation, hidden entries,
// int editing, select and update callbacks, custom drawing, add/remove.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/menus/look.h"
#include "host/menus/menus.h"

using namespace kxh::menus;

namespace {

// Records texts and counts fills; glyphs are 8 x 16 for every size.
struct Recorder : Painter {
    // One text call as the painter received it; the tests search these by exact string.
    struct Text {
        unsigned font;
        int x, y;
        std::string s;
    };
    std::vector<Text> texts;
    // The nesting depth of lock right now and the deepest it has been. clear() leaves both alone,
    // so a check on them covers the draws of earlier tests in the same process too.
    int fills = 0, locked = 0, max_locked = 0;
    // The pre-increment counts this lock itself, so a single lock gives a peak of 1 and a lock
    // taken inside another gives 2.
    void lock() override { max_locked = std::max(max_locked, ++locked); }
    void unlock() override { --locked; }
    // A fill over the whole 720 x 480 area drops the texts recorded so far, so texts holds what
    // would still be visible. A smaller fill is counted but leaves the list as it is, even where
    // it covers a text.
    void fill(int, int x, int y, int w, int h) override {
        fills++;
        if (x <= 0 && y <= 0 && w >= 720 && h >= 480) texts.clear();  // all covered
    }
    void line(int, int, int, int, int) override {}
    // Returns the drawn width at 8 per byte, in step with char_width: "ON" gives 16.
    int text(unsigned f, int x, int y, std::string_view s) override {
        texts.push_back({f, x, y, std::string(s)});
        return int(s.size()) * 8;
    }
    int char_width(int) override { return 8; }
    int line_height(int) override { return 16; }
    // Matches a whole text call, not a part of one: has("v=7") fails if the look draws the value
    // joined to its label.
    bool has(const std::string& s) const {
        for (auto& t : texts)
            if (t.s == s) return true;
        return false;
    }
    void clear() { texts.clear(), fills = 0; }
};

Recorder rec;

// Clears first, so that texts and fills belong to this one draw. The screen() snapshot follows the
// draw and not the key, so tests call this between a key and a look at labels, rows or path.
void drawn() {
    rec.clear();
    draw(rec, true);
}

std::vector<std::string> labels() {
    std::vector<std::string> v;
    for (auto& r : screen().rows) v.push_back(r.label);
    return v;
}

// The result points into a static copy of the screen, which the next call overwrites: use one row
// before asking for another. Null when no row on screen has the label.
const Row* row(const std::string& label) {
    static Screen sc;
    sc = screen();
    for (auto& r : sc.rows)
        if (r.label == label) return &r;
    return nullptr;
}

// Calls seen by the callbacks below.
struct Call {
    void* priv;
    int delta;
};
std::vector<Call> selects;
void on_select(void* priv, int delta) { selects.push_back({priv, delta}); }
// The factor of 100 tells the two slots apart in the shared list: a delta of -1 arrives as -100
// through this one.
void on_select_alt(void* priv, int delta) { selects.push_back({priv, delta * 100}); }
// Opens the submenu from inside a select callback, so the model is re-entered while it is still
// handling the key.
void host_open(void*, int) { open_submenu(); }
void stop_select(void*, int) { stop_menu(); }

std::vector<kx_word> update_flags;
std::vector<kx_word> update_may_draw;
// Writes into the display record and leaves the entry's own name alone, so a row labelled
// "Renamed" proves that the host draws from the display. The flags are noted on entry, as the
// callback sees them.
void upd_rewrite(kx_menu_entry* e, kx_menu_display* d) {
    update_flags.push_back(e->flags);
    update_may_draw.push_back(d->can_custom_draw);
    strcpy(d->name, "Renamed");
    strcpy(d->value, "v=7");
    strcpy(d->rinfo, "right side");
    d->icon = 11;
    d->icon_arg = 1;
}
int custom_calls = 0;
// Claims the screen only while its entry is highlighted; with the cursor elsewhere the host draws
// as usual. The call is counted in both cases.
void upd_custom(kx_menu_entry* e, kx_menu_display* d) {
    custom_calls++;
    if (e->flags & KX_MENU_SELECTED) d->custom_drawing = KX_MENU_CUSTOM_DRAWN;
}

int toggle = 0, ranged = 5, offset = 0;

// Tests reach these entries by index, so their order matters. A child list carries no count: the
// record with KX_MENU_END_PRIV ends it and must stay last.
kx_menu_entry sub_list[] = {
    {.name = "Toggle", .priv = &toggle, .min = 0, .max = 1},
    {.name = "Ranged", .priv = &ranged, .min = 1, .max = 10},
    {.name = "Offset", .priv = &offset, .min = -1000, .max = 1000, .flags = KX_MENU_WIDE_RANGE},
    {.name = "Secret", .flags = KX_MENU_HIDDEN},
    {.priv = KX_MENU_END_PRIV},
};
kx_menu_entry hidden_list[] = {
    {.name = "Ghost A", .flags = KX_MENU_HIDDEN},
    {.name = "Ghost B", .flags = KX_MENU_HIDDEN},
    {.priv = KX_MENU_END_PRIV},
};
// This list needs no end record because add is given its count, 6. Tests rely on the positions,
// such as 4 for Custom and 5 for Stopper; a new entry must also change the count in SetUp and the
// wrap-around checks.
kx_menu_entry top[] = {
    {.children = sub_list, .name = "Settings"},
    {.name = "Action", .priv = (void*)(kx_word)7, .select = on_select, .select_alt = on_select_alt},
    {.children = hidden_list, .name = "Ghosts", .select = host_open},
    {.name = "Drawn", .update = upd_rewrite, .help = "First help line", .help2 = "Second help line"},
    {.name = "Custom", .update = upd_custom},
    {.name = "Stopper", .select = stop_select},
};

// The model, the entry lists and the edited ints are global and outlive a test, and the model
// writes highlight bits into the lists. SetUp therefore puts back what the tests change, except
// the hidden bits of Ranged and Offset, which the test that sets them clears itself.
class Menus : public ::testing::Test {
protected:
    void SetUp() override {
        // Without this the final add would meet records that are already in the model and return 1
        // instead of 0.
        reset();
        for (auto& e : top) e.flags &= ~kx_word(KX_MENU_SELECTED);
        for (auto& e : sub_list) e.flags &= ~kx_word(KX_MENU_SELECTED);
        sub_list[3].flags |= KX_MENU_HIDDEN;
        // A plain assignment also drops the highlight bit, which the loops above do not clear for
        // this list.
        hidden_list[0].flags = hidden_list[1].flags = KX_MENU_HIDDEN;
        toggle = 0, ranged = 5, offset = 0;
        selects.clear();
        update_flags.clear();
        update_may_draw.clear();
        custom_calls = 0;
        std::string why;
        ASSERT_EQ(add("Debug", top, 6, &why), 0) << why;
    }
    // Sends the keys with no draw in between, so cursor moves must not depend on one.
    static void press(Key k, int n = 1) {
        for (int i = 0; i < n; i++) key(k);
    }
};

TEST_F(Menus, AddShowsTabsInOrderAndRemoveTakesEntriesAway) {
    kx_menu_entry extra[] = {{.name = "Movie one"}, {.name = "Movie two"}};
    std::string why;
    ASSERT_EQ(add("Movie", extra, 2, &why), 0);
    // Movie was added after Debug yet comes first: tab order is not the order of adding.
    EXPECT_EQ(tab_names(), (std::vector<std::string>{"Movie", "Debug"}));
    key(Key::Open);
    ASSERT_TRUE(select_tab("movie"));  // tab names match without case
    drawn();
    EXPECT_EQ(labels(), (std::vector<std::string>{"Movie one", "Movie two"}));
    EXPECT_TRUE(rec.has("Movie")) << "tab drawn";
    EXPECT_TRUE(rec.has("Debug"));

    // Records are matched by address, so one entry of a group can go while the other stays.
    ASSERT_EQ(remove("Movie", extra, 1, &why), 0);
    drawn();
    EXPECT_EQ(labels(), (std::vector<std::string>{"Movie two"}));
    ASSERT_EQ(remove("Movie", extra + 1, 1, &why), 0);
    drawn();
    // The emptied menu loses its tab; the screen falls back to one that has entries.
    EXPECT_EQ(tab_names(), (std::vector<std::string>{"Debug"}));
    EXPECT_EQ(screen().tab, "Debug");
    EXPECT_EQ(labels().front(), "Settings");
}

TEST_F(Menus, BadCallsAreRefusedWithAReason) {
    std::string why;
    struct Case {
        const char* menu;
        kx_menu_entry* first;
        int count;
        const char* reason;
    } cases[] = {
        {nullptr, top, 1, "no menu name"},
        {"", top, 1, "no menu name"},
        {"Debug", nullptr, 1, "no entries"},
        {"Debug", top, -2, "negative count"},
    };
    for (auto& c : cases) {
        why.clear();
        EXPECT_EQ(add(c.menu, c.first, c.count, &why), -1);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    // The reason names the menu that was not found.
    EXPECT_EQ(remove("Nowhere", top, 1, &why), -1);
    EXPECT_NE(why.find("Nowhere"), std::string::npos);
    // Adding a record twice keeps it once.
    EXPECT_EQ(add("Prefs", top, 1, &why), 1);
    EXPECT_EQ(tab_names(), (std::vector<std::string>{"Debug"}));
}

TEST_F(Menus, CursorWrapsAndOnlyItsEntryCarriesTheHighlightBit) {
    key(Key::Open);
    drawn();
    EXPECT_TRUE(top[0].flags & KX_MENU_SELECTED);
    press(Key::Up);  // wraps to the last entry
    drawn();
    EXPECT_TRUE(top[5].flags & KX_MENU_SELECTED);
    for (int i = 0; i < 5; i++) EXPECT_FALSE(top[i].flags & KX_MENU_SELECTED) << i;
    press(Key::Down, 4);  // Stopper -> Settings -> Action -> Ghosts -> Drawn
    drawn();
    ASSERT_FALSE(update_flags.empty());
    // Earlier draws in this test also called the update, with the highlight elsewhere; the last
    // call is the one made with the cursor on Drawn.
    EXPECT_TRUE(update_flags.back() & KX_MENU_SELECTED) << "update sees its entry highlighted";
    EXPECT_EQ(update_may_draw.back(), 1u);
    key(Key::Close);
    // Closing clears the bit at once, with no draw needed.
    for (auto& e : top) EXPECT_FALSE(e.flags & KX_MENU_SELECTED);
    EXPECT_FALSE(shown());
}

TEST_F(Menus, SubmenuIsEnteredAndLeftHiddenEntriesSkipped) {
    key(Key::Open);
    key(Key::Set);  // Settings has no select callback: SET enters
    drawn();
    EXPECT_EQ(screen().path, (std::vector<std::string>{"Settings"}));
    EXPECT_EQ(labels(), (std::vector<std::string>{"Toggle", "Ranged", "Offset"}));
    EXPECT_TRUE(rec.has("Settings")) << "breadcrumb";
    // Toggle -> Ranged -> Offset -> Toggle: three steps make a full round because Secret is not
    // counted.
    press(Key::Down, 3);  // wraps past the hidden entry
    EXPECT_EQ(cursor_entry(), &sub_list[0]);

    // A hidden entry shows on the next redraw once its bit clears.
    sub_list[3].flags &= ~kx_word(KX_MENU_HIDDEN);
    drawn();
    EXPECT_EQ(labels().back(), "Secret");

    key(Key::Back);
    drawn();
    EXPECT_TRUE(screen().path.empty());
    EXPECT_EQ(cursor_entry(), &top[0]) << "the cursor returns to the parent";
    key(Key::Right);  // RIGHT enters too
    EXPECT_EQ(screen().path.size(), 0u) << "not drawn yet";
    drawn();
    EXPECT_EQ(screen().path.size(), 1u);
    // Two keys with no draw between them: the first leaves Settings, the second already acts on
    // the top level.
    key(Key::Back);
    key(Key::Back);  // MENU at the top closes
    EXPECT_FALSE(shown());
}

TEST_F(Menus, CursorOnAnEntryThatHidesMovesToTheNextVisibleOne) {
    key(Key::Open);
    key(Key::Set);
    key(Key::Down);  // Ranged
    // Hides the entry under the cursor without telling the model, which has to notice at the next
    // draw.
    sub_list[1].flags |= KX_MENU_HIDDEN;
    drawn();
    EXPECT_EQ(cursor_entry(), &sub_list[2]);
    EXPECT_TRUE(sub_list[2].flags & KX_MENU_SELECTED);
    EXPECT_FALSE(sub_list[1].flags & KX_MENU_SELECTED);
    sub_list[2].flags |= KX_MENU_HIDDEN;  // last visible one goes: the one before takes over
    drawn();
    EXPECT_EQ(cursor_entry(), &sub_list[0]);
    // SetUp does not restore these two bits. Left set, they would make the loops in the int
    // editing test, which press Down until the cursor reaches Ranged or Offset, run forever.
    sub_list[1].flags &= ~kx_word(KX_MENU_HIDDEN);
    sub_list[2].flags &= ~kx_word(KX_MENU_HIDDEN);
}

TEST_F(Menus, AllHiddenSubmenuShowsNoEntriesUntilABitClears) {
    key(Key::Open);
    press(Key::Down, 2);
    key(Key::Set);  // select is the host's own menu_open_submenu
    drawn();
    EXPECT_EQ(screen().path, (std::vector<std::string>{"Ghosts"}));
    EXPECT_TRUE(labels().empty());
    EXPECT_TRUE(rec.has("No entries"));
    // Clears the hidden bit of the second ghost, so the cursor has to find an entry that is not
    // the first.
    hidden_list[1].flags = 0;
    drawn();
    EXPECT_EQ(labels(), (std::vector<std::string>{"Ghost B"}));
    EXPECT_EQ(cursor_entry(), &hidden_list[1]);
    EXPECT_TRUE(hidden_list[1].flags & KX_MENU_SELECTED);
    key(Key::Left);  // nothing to change: LEFT leaves the submenu
    drawn();
    EXPECT_TRUE(screen().path.empty());
}

// The cases run in order and each starts from the value the one before left: Ranged goes from 5 up
// to 10 and down to 1, Offset from 0 to -1000 and then one step up to -999.
TEST_F(Menus, IntsAreEditedWithinTheirRange) {
    key(Key::Open);
    key(Key::Set);
    struct Case {
        int entry;
        Key k;
        int times;
        int* var;
        int want;
        const char* shown;
    } cases[] = {
        {0, Key::Set, 1, &toggle, 1, "ON"},     // SET flips a toggle
        {0, Key::Set, 1, &toggle, 0, "OFF"},
        {0, Key::Right, 3, &toggle, 1, "ON"},   // RIGHT clamps at 1
        {0, Key::Left, 4, &toggle, 0, "OFF"},   // LEFT clamps at 0
        {1, Key::Right, 20, &ranged, 10, "10"},
        {1, Key::Left, 30, &ranged, 1, "1"},
        {1, Key::Play, 1, &ranged, 1, "1"},
        {2, Key::Left, 1005, &offset, -1000, "-1000"},
        {2, Key::Right, 1, &offset, -999, "-999"},
    };
    // Down wraps, so the search for the entry works from any cursor position.
    for (auto& c : cases) {
        while (cursor_entry() != &sub_list[c.entry]) key(Key::Down);
        for (int i = 0; i < c.times; i++) key(c.k);
        EXPECT_EQ(*c.var, c.want) << sub_list[c.entry].name << " " << key_name(c.k);
        drawn();
        ASSERT_NE(row(sub_list[c.entry].name), nullptr);
        EXPECT_EQ(row(sub_list[c.entry].name)->value, c.shown);
    }
    // A value stored outside the range is shown as the plug-in uses it, clamped,
    // and pulled in by an edit.
    ranged = 50;
    drawn();
    EXPECT_EQ(row("Ranged")->value, "10");
    while (cursor_entry() != &sub_list[1]) key(Key::Down);
    // The step is taken from the stored value and then clamped: 50 - 1 = 49, which becomes 10.
    // Clamping first would give 9.
    key(Key::Left);
    EXPECT_EQ(ranged, 10);
}

TEST_F(Menus, AValueChangedBehindTheMenuIsRedrawnAtOnce) {
    key(Key::Open);
    key(Key::Set);
    tick(1000);
    drawn();
    ASSERT_FALSE(needs_draw());
    // A task changes what an entry shows (a log that ends): the next frame
    // redraws it, long before the periodic redraw.
    toggle = 1;
    // The int was written directly, with no key and no call into the model, so tick itself must
    // compare the value with what was last drawn.
    tick(1001);
    EXPECT_TRUE(needs_draw());
    drawn();
    EXPECT_EQ(row("Toggle")->value, "ON");
    tick(1002);
    EXPECT_FALSE(needs_draw()) << "nothing changed since";
}

TEST_F(Menus, SelectCallbacksGetPrivAndASignedDelta) {
    key(Key::Open);
    key(Key::Down);
    key(Key::Set);
    key(Key::Right);
    key(Key::Left);
    key(Key::Play);  // the second slot, when set, answers PLAY
    ASSERT_EQ(selects.size(), 4u);
    // SET and RIGHT pass 1, LEFT passes -1, and PLAY passes -1 to the second slot, which records
    // it as -100.
    int want[] = {1, 1, -1, -100};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(selects[size_t(i)].priv, (void*)(kx_word)7);
        EXPECT_EQ(selects[size_t(i)].delta, want[i]) << i;
    }
    EXPECT_EQ(toggle, 0) << "no host editing beside a select callback";
}

TEST_F(Menus, StopMenuFromASelectCallbackClosesTheMenu) {
    key(Key::Open);
    key(Key::Up);
    key(Key::Set);
    EXPECT_FALSE(shown());
    rec.clear();
    // Not drawn(): this leaves out the second argument, so the draw has to clear the screen
    // because the menu has just closed.
    draw(rec);
    EXPECT_GT(rec.fills, 0) << "the closed menu is cleared from the screen";
    EXPECT_TRUE(rec.texts.empty());
}

TEST_F(Menus, UpdateCallbackTextsAreDrawnAndUntouchedOnesGetTheHostsDrawing) {
    key(Key::Open);
    press(Key::Down, 3);
    drawn();
    const Row* r = row("Renamed");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->value, "v=7");
    EXPECT_EQ(r->rinfo, "right side");
    EXPECT_EQ(r->icon, 11);
    EXPECT_TRUE(rec.has("Renamed"));
    EXPECT_TRUE(rec.has("v=7"));
    EXPECT_TRUE(rec.has("right side"));
    EXPECT_FALSE(rec.has("Drawn"));
    EXPECT_TRUE(rec.has("First help line"));
    EXPECT_TRUE(rec.has("Second help line"));
    EXPECT_TRUE(rec.has("Settings")) << "ordinary entries get the host's drawing";
    // Locks and unlocks balance, and a lock is not taken while another is held.
    EXPECT_EQ(rec.locked, 0);
    EXPECT_EQ(rec.max_locked, 1);
}

TEST_F(Menus, CustomDrawingSuppressesTheHostsDrawing) {
    key(Key::Open);
    press(Key::Down, 4);
    ASSERT_EQ(cursor_entry(), &top[4]);
    drawn();
    EXPECT_TRUE(screen().custom);
    EXPECT_TRUE(screen().rows.empty());
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(rec.texts.empty()) << "the host drew " << rec.texts.front().s;
    // Next redraws go to it first and still draw nothing of the host's.
    custom_calls = 0;
    drawn();
    // One draw asks the entry once, even though nothing else is drawn.
    EXPECT_EQ(custom_calls, 1);
    EXPECT_TRUE(rec.texts.empty());
    key(Key::Down);
    drawn();
    EXPECT_FALSE(screen().custom);
    EXPECT_TRUE(rec.has("Stopper"));
}

// At namespace scope because the model keeps using these records after the callback returns.
kx_menu_entry added[5] = {{.name = "A0"}, {.name = "A1"}, {.name = "A2"}, {.name = "A3"}, {.name = "A4"}};
// Runs again on later draws; by then the records are already in the model and the repeated adds
// change nothing. The menu list grows while draw is at work, so draw must not rely on references
// into it across a callback.
void upd_adds_menus(kx_menu_entry*, kx_menu_display*) {
    static const char* names[5] = {"X0", "X1", "X2", "X3", "X4"};
    std::string why;
    for (int i = 0; i < 5; i++) add(names[i], &added[i], 1, &why);
}

TEST_F(Menus, AnUpdateCallbackMayAddMenusWhileTheScreenDraws) {
    kx_menu_entry adder[] = {{.name = "Adder", .update = upd_adds_menus}};
    std::string why;
    ASSERT_EQ(add("Prefs", adder, 1, &why), 0);
    key(Key::Open);
    ASSERT_TRUE(select_tab("Prefs"));
    drawn();
    EXPECT_EQ(labels(), (std::vector<std::string>{"Adder"}));
    // Debug, Prefs and X0 to X4.
    EXPECT_EQ(tab_names().size(), 7u);
    key(Key::TabNext);
    drawn();
    EXPECT_EQ(screen().tab, "X0");
    key(Key::Close);
}

TEST_F(Menus, ManyEntriesScrollWithTheCursor) {
    static kx_menu_entry many[20];
    static char names[20][8];
    for (int i = 0; i < 20; i++) {
        snprintf(names[i], sizeof names[i], "E%02d", i);
        // Resets the whole record, since the array is static and the model writes flags into it.
        many[i] = kx_menu_entry{};
        many[i].name = names[i];
    }
    std::string why;
    ASSERT_EQ(add("Prefs", many, 20, &why), 0);
    key(Key::Open);
    ASSERT_TRUE(select_tab("Prefs"));
    press(Key::Down, 15);
    drawn();
    auto l = labels();
    ASSERT_EQ(int(l.size()), look::rows_per_page);
    // The page scrolls just far enough to keep the cursor visible, which leaves E15 on the last
    // row.
    EXPECT_EQ(l.back(), "E15");
    EXPECT_EQ(cursor_entry(), &many[15]);
    ASSERT_EQ(remove("Prefs", many, 20, &why), 0);
}

TEST_F(Menus, RemovingTheOpenSubmenuReturnsToTheTop) {
    key(Key::Open);
    key(Key::Set);
    drawn();
    ASSERT_EQ(screen().path.size(), 1u);
    std::string why;
    // Takes away the parent of the list on screen, so the path has to be dropped and the cursor
    // moved to the first entry left.
    ASSERT_EQ(remove("Debug", top, 1, &why), 0);
    drawn();
    EXPECT_TRUE(screen().path.empty());
    EXPECT_EQ(cursor_entry(), &top[1]);
    EXPECT_TRUE(top[1].flags & KX_MENU_SELECTED);
    // The removed record loses its highlight bit as well, although the model no longer lists it.
    EXPECT_FALSE(top[0].flags & KX_MENU_SELECTED);
}

}  // namespace
