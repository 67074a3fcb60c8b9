// The menus as a host facility: the plug-ins' C names, the buttons, the frame hook
// that redraws, and the scenario command "menu".
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/menu.h"
#include "host/core/core.h"
#include "host/events/events.h"
#include "host/loader/loader.h"
#include "host/overlay/overlay.h"
#include "host/scenario/scenario.h"
#include "host/tasks/tasks.h"
#include "look.h"
#include "menus.h"

namespace kxh::menus {
namespace {

// Ties the menus to the buttons, the frame hook, the scenario command and the plug-ins' C calls. A
// key from a button or a scenario step goes through press_key(), which also saves changed
// settings; once needs_draw() is true, draw_now() paints into the overlay through OverlayPainter.
// The painter's drawing methods take no lock themselves: the drawing code brackets them with
// lock() and unlock(). Scenario checks read the Screen left by the last draw, so they draw first
// when a redraw is pending. menu_check() tests the words before boot, and menu_command() acts on
// them once the machine runs.
struct OverlayPainter : Painter {
    // The same lock that expect-fill holds while it reads pixels, so it cannot be held across a
    // call to draw_now().
    void lock() override { overlay::lock().lock(); }
    void unlock() override { overlay::lock().unlock(); }
    void fill(int c, int x, int y, int w, int h) override {
        overlay::framebuffer().fill(c, x, y, w, h);
    }
    void line(int x1, int y1, int x2, int y2, int c) override {
        overlay::framebuffer().line(x1, y1, x2, y2, c);
    }
    // Returns the width drawn in pixels. The header adds it to x to place the next part, and a row
    // uses it to find where its value may start.
    int text(unsigned f, int x, int y, std::string_view s) override {
        return overlay::framebuffer().text(f, x, y, s);
    }
    int char_width(int size) override { return overlay::metrics(size).width; }
    int line_height(int size) override { return overlay::metrics(size).height; }
};

void draw_now(bool force = false) {
    OverlayPainter p;
    draw(p, force);
}

// A key as the user presses it: a value it changed (an entry edited, a select
// callback) is on the card before the next key.
bool press_key(Key k) {
    // The result is kept across the save because on_button() needs it to decide whether the press
    // belongs to the menu. Settings are saved even when the key was not used.
    bool used = key(k);
    loader::save_changed_settings();
    return used;
}

// Sets *k only when it returns true, so callers must test the result before reading the key. Menu
// and HalfShutter are missing here because on_button() handles them before asking.
bool key_of(events::Button b, Key* k) {
    using B = events::Button;
    switch (b) {
    case B::Up: *k = Key::Up; return true;
    case B::Down: *k = Key::Down; return true;
    case B::Left: *k = Key::Left; return true;
    case B::Right: *k = Key::Right; return true;
    case B::Set: *k = Key::Set; return true;
    case B::Play: *k = Key::Play; return true;
    case B::Info: *k = Key::Enter; return true;
    case B::Trash: *k = Key::Back; return true;
    case B::WheelLeft: *k = Key::TabPrev; return true;
    case B::WheelRight: *k = Key::TabNext; return true;
    default: return false;
    }
}

// Buttons the menu took when pressed; their releases are taken too.
bool taken[32];

bool on_button(events::Button b, bool pressed) {
    // Values from 31 up share the last slot, which keeps the index inside taken[32].
    size_t i = size_t(b) < 32 ? size_t(b) : 31;
    if (!pressed) {
        // A release follows its press, whatever the menu shows by then. When a press of Menu
        // closes the menu, its release is still taken although shown() is now false. Clearing the
        // slot lets a second release without a press go on to the other handlers.
        bool t = taken[i];
        taken[i] = false;
        return t;
    }
    bool use = false;
    if (b == events::Button::Menu) {
        // One button both opens and leaves: Open while the menu is hidden, Back while it is shown.
        use = press_key(shown() ? Key::Back : Key::Open);
    } else if (b == events::Button::HalfShutter) {
        // Half-pressing the shutter leaves the menu, as on the camera; the press
        // still counts as held.
        if (shown()) press_key(Key::Close);
    } else if (Key k; shown() && key_of(b, &k)) {
        // Reached only with the menu shown and k set by key_of(). While the menu is hidden, use
        // stays false and the button goes on to the other handlers.
        use = press_key(k);
    }
    taken[i] = use;
    // Draws at once, so the result of a press does not wait for the frame hook.
    if (needs_draw()) draw_now();
    return use;
}

FacilityRegistrar facility({
    .name = "menus",
    .order = 100,
    .boot =
        [] {
            // Each boot starts with reset menus and no button marked as held, also when the
            // machine is booted again in the same process.
            reset();
            for (bool& t : taken) t = false;
            // The events facility (booted before) starts with no handlers.
            events::add_button_handler(50, on_button);
        },
    .started = [] {},
    .frame =
        [](uint64_t) {
            // tick() goes first so that a redraw it asks for is drawn in this same frame.
            tick(clock::now_ms());
            if (needs_draw()) draw_now();
        },
    .shutdown = [] { reset(); },
});

// -- scenario ---------------------------------------------------------------------

// Where a screenshot of that name goes (its folder made); false with the reason.
bool out_path(const std::string& name, std::string* path, std::string* error) {
    namespace fs = std::filesystem;
    fs::path p(name);
    // The comma expression stores the reason and then returns false; count_arg() uses the same
    // form.
    if (name.empty() || p.is_absolute()) return *error = "screenshot name must be a relative path", false;
    // Compares whole path components, so "a/../b.png" is refused while "a..b.png" passes.
    for (auto& part : p)
        if (part == "..") return *error = "screenshot name must not contain \"..\"", false;
    fs::path base = config().out_dir.empty() ? fs::path(".") : fs::path(config().out_dir);
    std::error_code ec;
    // With the output folder "out", the name "a/b.png" creates "out/a". The error code is not
    // read: when the folder is missing, writing the PNG into it fails and save_png() gives the
    // reason.
    fs::create_directories((base / p).parent_path(), ec);
    *path = (base / p).string();
    return true;
}

// Quotes each text and puts commas between them. An empty list reads "none", so messages stay
// readable when there are no rows or tabs.
std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (auto& x : v) s += (s.empty() ? "\"" : ", \"") + x + "\"";
    return s.empty() ? "none" : s;
}

std::string row_text(const Row& r) {
    std::string s = "\"" + r.label + "\"";
    if (!r.value.empty()) s += " value \"" + r.value + "\"";
    if (!r.rinfo.empty()) s += " right \"" + r.rinfo + "\"";
    // The argument follows the code after a slash: icon 11 with argument 1 reads "icon 11/1".
    if (r.icon) s += " icon " + std::to_string(r.icon) + "/" + std::to_string(r.icon_arg);
    if (r.highlighted) s += " (cursor)";
    return s;
}

std::string rows_text(const Screen& sc) {
    std::vector<std::string> v;
    for (auto& r : sc.rows) v.push_back(r.label);
    return join(v);
}

// screen() describes the last draw, so a pending redraw is done first; otherwise a check would
// compare with the state before the latest key. The result is a copy, which lets expect_row() hold
// a pointer to one of its rows.
Screen fresh_screen() {
    if (needs_draw()) draw_now();
    return screen();
}

// Reads the optional repeat count at a[i], where a[0] is the action. A missing word gives 1, and 0
// is allowed and means no key. menu_check() and menu_command() share it, so both accept the same
// range, 0 to 10000.
bool count_arg(const std::vector<std::string>& a, size_t i, long long* n, std::string* err) {
    *n = 1;
    if (a.size() <= i) return true;
    if (!scenario::parse_int(a[i], n) || *n < 0 || *n > 10000)
        return *err = "bad count \"" + a[i] + "\"", false;
    return true;
}

std::string repeat(Key k, long long n) {
    // Asked once, before the first key. A key that closes the menu partway does not end the loop.
    if (!shown()) return "the menu is not shown (menu open first)";
    for (long long i = 0; i < n; i++) {
        press_key(k);
        // Draws after each key because drawing is what runs the entries' update callbacks. N
        // presses thus behave like N separate ones, not like one jump.
        if (needs_draw()) draw_now();
    }
    return "";
}

std::string expect_row(const std::vector<std::string>& a) {
    if (a.size() < 2) return "usage: menu expect \"LABEL\" [value \"V\"] [right \"R\"] [icon N] [cursor]";
    Screen sc = fresh_screen();
    if (!sc.shown) return "the menu is not shown";
    if (sc.custom) return "the screen is drawn by a plug-in, not the menu";
    const Row* r = nullptr;
    // There is no break, so of two rows with the same label the last one is checked.
    for (auto& x : sc.rows)
        if (same_label(x.label, a[1])) r = &x;
    if (!r) return "no entry \"" + a[1] + "\" shown; rows: " + rows_text(sc);
    // The row record must be what the screen shows.
    for (const Row::Drawn* d : {&r->label_at, &r->value_at, &r->rinfo_at})
        if (d->font && !overlay::shows_text(d->font, d->x, d->y, d->text))
            return "\"" + d->text + "\" of \"" + a[1] + "\" is not on the screen where it was drawn";
    // Each check except "cursor" takes the word after it. For expect "ISO" value "100" cursor, i =
    // 2 reads "value" and moves to 3 for "100", and the loop then goes on with "cursor" at 4.
    for (size_t i = 2; i < a.size(); i++) {
        const std::string& w = a[i];
        if (w == "cursor") {
            if (!r->highlighted) return "\"" + a[1] + "\" is not under the cursor";
            continue;
        }
        if (i + 1 >= a.size()) return "\"" + w + "\" needs a value";
        const std::string& v = a[++i];
        // A "value" or "right" that matches makes its own condition false and drops through to the
        // last test, which lets those two words pass and reports any other as unknown.
        if (w == "value" && r->value != v) return "\"" + a[1] + "\" shows value \"" + r->value + "\", expected \"" + v + "\"";
        else if (w == "right" && r->rinfo != v) return "\"" + a[1] + "\" shows right-hand text \"" + r->rinfo + "\", expected \"" + v + "\"";
        else if (w == "icon") {
            long long n;
            if (!scenario::parse_int(v, &n)) return "bad icon code \"" + v + "\"";
            if (r->icon != n) return "\"" + a[1] + "\" shows icon " + std::to_string(r->icon) + ", expected " + v;
        } else if (w != "value" && w != "right") return "unknown check \"" + w + "\"";
    }
    return "";
}

// Runs one action; a[0] is its name. An empty result means the step passed, other text is the
// reason it failed.
std::string menu_command(const std::vector<std::string>& a) {
    if (a.empty()) return "menu: which action?";
    const std::string& op = a[0];
    std::string err;
    long long n = 1;
    if (op == "open") {
        press_key(Key::Open);
        // The menu is opened before the tab is picked, so it stays open when no such tab is found.
        if (a.size() > 1 && !select_tab(a[1]))
            return "no menu \"" + a[1] + "\" with entries; menus: " + join(tab_names());
        draw_now();
        return "";
    }
    if (op == "close") {
        press_key(Key::Close);
        draw_now();
        return "";
    }
    if (op == "tab") {
        if (a.size() != 2) return "usage: menu tab NAME";
        if (!select_tab(a[1])) return "no menu \"" + a[1] + "\" with entries; menus: " + join(tab_names());
        draw_now();
        return "";
    }
    // "select" is a second name for "set". The names must match the list in menu_check(), which
    // refuses a word it does not know before this table is ever searched.
    static const struct { const char* name; Key key; } steps[] = {
        {"up", Key::Up}, {"down", Key::Down}, {"left", Key::Left}, {"right", Key::Right},
        {"set", Key::Set}, {"select", Key::Set}, {"play", Key::Play}, {"enter", Key::Enter}, {"back", Key::Back},
        {"tab-next", Key::TabNext}, {"tab-prev", Key::TabPrev},
    };
    for (auto& s : steps)
        if (op == s.name) {
            if (!count_arg(a, 1, &n, &err)) return err;
            return repeat(s.key, n);
        }
    if (op == "change") {
        long long d;
        if (a.size() != 2 || !scenario::parse_int(a[1], &d) || d < -100000 || d > 100000)
            return "usage: menu change DELTA (steps of LEFT or RIGHT)";
        // The sign picks the key and the size the number of presses: -3 presses Left three times,
        // 2 presses Right twice, 0 presses nothing.
        return repeat(d < 0 ? Key::Left : Key::Right, d < 0 ? -d : d);
    }
    if (op == "goto") {
        if (a.size() != 2) return "usage: menu goto \"LABEL\"";
        if (!shown()) return "the menu is not shown (menu open first)";
        // The Screen is not used here. The call is for the pending draw, so that the search starts
        // from an up-to-date menu.
        fresh_screen();
        if (!goto_label(a[1])) return "no entry \"" + a[1] + "\" here; entries: " + join(visible_labels());
        draw_now();
        return "";
    }
    if (op == "expect") return expect_row(a);
    if (op == "expect-absent") {
        if (a.size() != 2) return "usage: menu expect-absent \"LABEL\"";
        Screen sc = fresh_screen();
        for (auto& r : sc.rows)
            if (same_label(r.label, a[1])) return "entry \"" + a[1] + "\" is shown";
        return "";
    }
    if (op == "expect-cursor") {
        if (a.size() != 2) return "usage: menu expect-cursor \"LABEL\"";
        Screen sc = fresh_screen();
        // The first highlighted row decides, whether it matches or not; the message after the loop
        // is reached only when no row is highlighted.
        for (auto& r : sc.rows)
            if (r.highlighted) return same_label(r.label, a[1]) ? "" : "the cursor is on \"" + r.label + "\", expected \"" + a[1] + "\"";
        return "no entry under the cursor; rows: " + rows_text(sc);
    }
    if (op == "expect-path") {
        Screen sc = fresh_screen();
        if (!sc.shown) return "the menu is not shown";
        // The tab comes first, then each submenu on the way down. The lists must be equal in
        // length, order and text: unlike labels elsewhere, these do not go through same_label().
        std::vector<std::string> want(a.begin() + 1, a.end());
        std::vector<std::string> have{sc.tab};
        have.insert(have.end(), sc.path.begin(), sc.path.end());
        return want == have ? "" : "the menu shows " + join(have) + ", expected " + join(want);
    }
    if (op == "expect-custom" || op == "expect-not-custom") {
        Screen sc = fresh_screen();
        if (!sc.shown) return "the menu is not shown";
        bool want = op == "expect-custom";
        if (sc.custom != want)
            return want ? "the menu drew the screen itself" : "a plug-in drew the screen itself";
        return "";
    }
    if (op == "expect-tabs") {
        // With no names given, want is empty and the check passes only when no menu has entries.
        // tab_names() is asked directly, so no redraw is needed.
        std::vector<std::string> want(a.begin() + 1, a.end());
        auto have = tab_names();
        return want == have ? "" : "the menus with entries are " + join(have) + ", expected " + join(want);
    }
    if (op == "expect-fill") {
        // Holds X, Y, W, H and COLOUR in that order, read from a[1] to a[5].
        long long v[5];
        if (a.size() != 6) return "usage: menu expect-fill X Y W H COLOUR";
        for (int i = 0; i < 5; i++)
            if (!scenario::parse_int(a[size_t(i) + 1], &v[i])) return "bad number \"" + a[size_t(i) + 1] + "\"";
        if (needs_draw()) draw_now();
        // Taken after draw_now(), which takes the same lock itself through the painter.
        std::lock_guard g(overlay::lock());
        auto& fb = overlay::framebuffer();
        // The area is cut to the screen: X = -5 with W = 10 checks columns 0 to 4. An area wholly
        // outside, or with no width or height, passes without a pixel being compared. The first
        // wrong pixel is the one reported.
        for (long long y = std::max(0LL, v[1]); y < std::min<long long>(overlay::height, v[1] + v[3]); y++)
            for (long long x = std::max(0LL, v[0]); x < std::min<long long>(overlay::width, v[0] + v[2]); x++)
                if (fb.px[y][x] != v[4])
                    return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") has colour " +
                           std::to_string(fb.px[y][x]) + ", expected " + std::to_string(v[4]);
        return "";
    }
    if (op == "expect-shown" || op == "expect-hidden") {
        bool want = op == "expect-shown";
        return shown() == want ? "" : want ? "the menu is not shown" : "the menu is shown";
    }
    if (op == "screenshot") {
        if (a.size() != 2) return "usage: menu screenshot FILE.png";
        std::string path;
        if (!out_path(a[1], &path, &err)) return err;
        // Brings the overlay up to date first, so the PNG shows the effect of the keys before it.
        if (needs_draw()) draw_now();
        if (!overlay::save_png(path, &err)) return err;
        log("screenshot %s", path.c_str());
        return "";
    }
    if (op == "dump") {
        Screen sc = fresh_screen();
        if (!sc.shown) {
            log("menu: hidden");
            return "";
        }
        std::string where = sc.tab;
        for (auto& p : sc.path) where += " > " + p;
        log("menu: %s%s", where.c_str(), sc.custom ? " (drawn by a plug-in)" : "");
        for (auto& r : sc.rows) log("menu:   %s", row_text(r).c_str());
        return "";
    }
    return "menu: unknown action \"" + op + "\"";
}

// Before boot: the action is known and its words have the right shape (what the
// menus hold is only known once the modules run).
std::string menu_check(const std::vector<std::string>& a) {
    static const char* const steps[] = {"up", "down", "left", "right", "set", "select", "play",
                                        "enter", "back", "tab-next", "tab-prev"};
    // min and max count the action word too: "tab NAME" is 2 words and "expect-fill" with its five
    // numbers is 6. An action added to menu_command() needs a row here, or it is refused before
    // boot.
    static const struct { const char* op; size_t min, max; const char* usage; } shapes[] = {
        {"open", 1, 2, "menu open [TAB]"}, {"close", 1, 1, "menu close"}, {"tab", 2, 2, "menu tab NAME"},
        {"change", 2, 2, "menu change DELTA"}, {"goto", 2, 2, "menu goto \"LABEL\""},
        {"expect", 2, 64, "menu expect \"LABEL\" [value \"V\"] [right \"R\"] [icon N] [cursor]"},
        {"expect-absent", 2, 2, "menu expect-absent \"LABEL\""}, {"expect-cursor", 2, 2, "menu expect-cursor \"LABEL\""},
        {"expect-path", 2, 64, "menu expect-path TAB [LABEL...]"}, {"expect-custom", 1, 1, "menu expect-custom"},
        {"expect-not-custom", 1, 1, "menu expect-not-custom"}, {"expect-tabs", 1, 64, "menu expect-tabs [TAB...]"},
        {"expect-fill", 6, 6, "menu expect-fill X Y W H COLOUR"}, {"expect-shown", 1, 1, "menu expect-shown"},
        {"expect-hidden", 1, 1, "menu expect-hidden"}, {"screenshot", 2, 2, "menu screenshot FILE.png"},
        {"dump", 1, 1, "menu dump"},
    };
    if (a.empty()) return "menu: which action?";
    const std::string& op = a[0];
    std::string err;
    long long n;
    for (const char* s : steps)
        if (op == s) {
            if (a.size() > 2) return "usage: menu " + op + " [N]";
            return count_arg(a, 1, &n, &err) ? "" : err;
        }
    for (auto& s : shapes)
        if (op == s.op) {
            if (a.size() < s.min || a.size() > s.max) return std::string("usage: ") + s.usage;
            // The number is tested here as well as in menu_command(), with the same limits, so a
            // bad DELTA is found before the machine starts.
            if (op == "change" && (!scenario::parse_int(a[1], &n) || n < -100000 || n > 100000))
                return "usage: menu change DELTA (steps of LEFT or RIGHT)";
            return "";
        }
    return "menu: unknown action \"" + op + "\"";
}

// Registers the action runner together with its check. The two texts are the words and the meaning
// that --list-scenario-commands prints, so they need to follow any change to the actions.
scenario::CommandRegistrar command(
    "menu",
    "open [TAB] | close | tab NAME | up|down|left|right|set|play|enter|back [N] | change DELTA | "
    "goto \"LABEL\" | expect \"LABEL\" [value \"V\"] [right \"R\"] [icon N] [cursor] | "
    "expect-absent \"LABEL\" | expect-cursor \"LABEL\" | expect-path TAB [LABEL...] | "
    "expect-custom | expect-not-custom | expect-tabs [TAB...] | expect-fill X Y W H COLOUR | expect-shown | expect-hidden | screenshot FILE | dump",
    "the host menu: opens it (on a tab), closes it, picks a tab; keys in it (N times); changes the entry's value; "
    "moves the cursor to the entry with that label; checks an entry (shown, with that value, right-hand text, icon, "
    "under the cursor), one not shown, the cursor, the submenu path, drawing by a plug-in, the tabs, a filled area, "
    "the menu shown or not; a PNG; the rows in the log. Labels match with trailing spaces ignored",
    menu_command, menu_check);

}  // namespace
}  // namespace kxh::menus

// -- the plug-ins' names --------------------------------------------------------------
using namespace kxh;

namespace {
// Stored settings the entries edit must lie in the entries' ranges (a damaged
// or hand-edited file); the loader replaces one that does not by its default.
void check_ranges(kx_menu_entry* e, int depth) {
    // The entry itself is depth 0, so its children are checked down to depth 8. The limit also
    // ends the walk when a plug-in's child lists lead back to an entry already visited.
    if (!e || depth > 8) return;
    // has_int() goes first because only then is priv read as a pointer to int.
    if (menus::has_int(e)) loader::check_setting_range(static_cast<const int*>(e->priv), e->min, e->max, e->name);
    for (kx_menu_entry* c : menus::children_of(e)) check_ranges(c, depth + 1);
}
}  // namespace

// menus::add() has three outcomes: 0 is silent success, a positive result is logged but still
// returns 0 to the plug-in, and a negative one is logged and returns -1. Ranges are checked in the
// first two cases, for each of the count entries starting at first.
extern "C" int menu_add(const char* menu, kx_menu_entry* first, int count) {
    std::string why;
    int r = menus::add(menu, first, count, &why);
    if (r != 0) log("menu_add(\"%s\"): %s", menu ? menu : "(null)", why.c_str());
    if (r >= 0)
        for (int i = 0; i < count; i++) check_ranges(first + i, 0);
    return r < 0 ? -1 : 0;
}

// Maps results as menu_add() does: any nonzero one is logged, and only a negative one reaches the
// plug-in as -1.
extern "C" int menu_remove(const char* menu, kx_menu_entry* first, int count) {
    std::string why;
    int r = menus::remove(menu, first, count, &why);
    if (r != 0) log("menu_remove(\"%s\"): %s", menu ? menu : "(null)", why.c_str());
    return r < 0 ? -1 : 0;
}

// Both arguments are ignored; which submenu opens depends on the state of the menus, not on what
// the caller passes.
extern "C" void menu_open_submenu(void*, int) { menus::open_submenu(); }
extern "C" int gui_menu_shown(void) { return menus::shown() ? 1 : 0; }
extern "C" void gui_stop_menu(void) { menus::stop_menu(); }
// Only asks for a redraw. The drawing happens at a later needs_draw() test, such as the frame
// hook's, and not inside the plug-in's call.
extern "C" void redraw(void) { menus::request_redraw(); }
