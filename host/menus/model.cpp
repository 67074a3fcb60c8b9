// Menu state and navigation: which list is shown, where the cursor is, what keys do.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "framework/ops/draw.h"
#include "look.h"
#include "menus.h"

namespace kxh::menus {
namespace {

// Holds the menu's state behind one lock and turns keys into cursor moves, value edits, submenu
// changes and calls of plug-in callbacks. key() changes the state and marks it dirty; draw() then
// collects a Page, has draw_page() run the update callbacks and paint, and keeps the resulting
// rows in the Screen that goto_label() and tick() consult. Lists are read afresh from the
// plug-ins' records, so fix_cursor() runs before the cursor is used, as an entry may have been
// hidden or removed meanwhile. Stop requests only set flags, which key() and draw() act on later.
constexpr int max_depth = 8;  // submenus within submenus; guards against cycles

// The entries are pointers to the plug-ins' own records. Cursor and scroll are kept per menu, so
// coming back to a tab finds the place where it was left.
struct TopMenu {
    std::string name;
    std::vector<kx_menu_entry*> entries;
    kx_menu_entry* cursor = nullptr;
    int scroll = 0;
};
// A new level starts with no cursor, which makes fix_cursor() choose the first visible entry. Its
// place is forgotten when the level is popped.
struct Level {
    kx_menu_entry* parent;
    kx_menu_entry* cursor = nullptr;
    int scroll = 0;
};

// The mutex is recursive because callbacks run while key() or draw() holds it, and they may call
// add(), remove() or open_submenu() on the same thread. The atomics are the part that shown(),
// stop_menu(), request_redraw() and needs_draw() use without the lock.
struct State {
    std::recursive_mutex mu;
    std::vector<TopMenu> menus;
    std::string tab;            // current top-level menu
    std::vector<Level> sub;     // open submenus, innermost last
    std::atomic<bool> shown{false};
    std::atomic<bool> dirty{false};
    std::atomic<bool> stop_requested{false};
    // The next draw() while hidden has to wipe the screen once.
    std::atomic<bool> clear_pending{false};
    kx_menu_entry* highlighted = nullptr;
    kx_menu_entry* last_custom = nullptr;
    uint64_t last_tick = 0;
    Screen screen;
};

State& st() {
    static State* s = new State;  // never destroyed: plug-in tasks may call in at exit
    return *s;
}

// reset() registers these empty, which fixes their order ahead of menus that plug-ins create. A
// menu without entries is not offered as a tab.
const char* const standard_menus[] = {"Scripts", "Movie", "Debug", "Prefs"};

bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // tolower() is undefined for negative values, hence the casts for bytes above 127.
    for (size_t i = 0; i < a.size(); i++)
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
    return true;
}

// The pointer leads into the menus vector, so it must not be used after a menu has been appended.
TopMenu* find_menu(const std::string& name, bool exact) {
    for (auto& m : st().menus)
        if (exact ? m.name == name : same_name(m.name, name)) return &m;
    return nullptr;
}

bool hidden(const kx_menu_entry* e) { return (e->flags & KX_MENU_HIDDEN) != 0; }

// Atomic read-modify-write, so a plug-in changing another flag bit at the same moment does not
// lose its change.
void set_bit(kx_menu_entry* e, bool on) {
    if (on) __atomic_fetch_or(&e->flags, kx_word(KX_MENU_SELECTED), __ATOMIC_RELAXED);
    else __atomic_fetch_and(&e->flags, ~kx_word(KX_MENU_SELECTED), __ATOMIC_RELAXED);
}

void highlight(kx_menu_entry* e) {
    State& s = st();
    if (s.highlighted == e) {
        // Set again even for the same entry, since the plug-in may have rewritten its flags since.
        if (e) set_bit(e, true);
        return;
    }
    if (s.highlighted) set_bit(s.highlighted, false);
    s.highlighted = e;
    if (e) set_bit(e, true);
}

// The tab shown: the named one while it has entries, else the first that has some.
TopMenu* current_menu() {
    State& s = st();
    TopMenu* m = find_menu(s.tab, true);
    if (m && !m->entries.empty()) return m;
    for (auto& t : s.menus)
        if (!t.entries.empty()) {
            // The open submenus hang under the tab being left, so they cannot stay open under
            // another one.
            if (m != &t) s.sub.clear();
            s.tab = t.name;
            return &t;
        }
    return nullptr;
}

// A null level means the current top-level list. The result is a copy that still includes hidden
// entries, because fix_cursor() needs their positions.
std::vector<kx_menu_entry*> list_of(const Level* lv) {
    if (!lv) {
        TopMenu* m = current_menu();
        return m ? m->entries : std::vector<kx_menu_entry*>{};
    }
    return children_of(lv->parent);
}

std::vector<kx_menu_entry*> visible(const std::vector<kx_menu_entry*>& all) {
    std::vector<kx_menu_entry*> v;
    for (auto* e : all)
        if (!hidden(e)) v.push_back(e);
    return v;
}

// The cursor slot of the list shown.
struct Slot {
    // Both point into the state: get a fresh slot after anything that may open or close a submenu
    // or add a menu.
    kx_menu_entry** cursor;
    int* scroll;
};
Slot slot() {
    State& s = st();
    if (!s.sub.empty()) return {&s.sub.back().cursor, &s.sub.back().scroll};
    TopMenu* m = current_menu();
    static kx_menu_entry* none = nullptr;
    static int none_scroll = 0;
    // With no menu to show, writes through the slot land in this dummy; clearing it keeps an
    // earlier write from being read as a cursor.
    none = nullptr;
    if (!m) return {&none, &none_scroll};
    return {&m->cursor, &m->scroll};
}

// Keeps the cursor on a visible entry: a hidden or vanished one gives its place to
// the next visible entry after it, else the one before.
kx_menu_entry* fix_cursor() {
    State& s = st();
    auto all = list_of(s.sub.empty() ? nullptr : &s.sub.back());
    Slot sl = slot();
    kx_menu_entry* c = *sl.cursor;
    auto pos = std::find(all.begin(), all.end(), c);
    if (c && pos != all.end() && !hidden(c)) return c;
    kx_menu_entry* pick = nullptr;
    // The cursor's entry is still listed but hidden. With A, B, C and the cursor on a hidden B
    // this picks C, or A when C is hidden too.
    if (pos != all.end()) {
        for (auto it = pos; it != all.end() && !pick; ++it)
            if (!hidden(*it)) pick = *it;
        for (auto it = pos; it != all.begin() && !pick;) {
            --it;
            if (!hidden(*it)) pick = *it;
        }
    } else {
        // The old entry is not in the list, or none was set yet, so there is no position to search
        // from: take the first visible one.
        for (auto* e : all)
            if (!hidden(e)) {
                pick = e;
                break;
            }
    }
    *sl.cursor = pick;
    return pick;
}

void mark_dirty() { st().dirty = true; }

// Open submenus and cursors are left as they are, so opening the menu again shows the same place.
void do_close() {
    State& s = st();
    if (!s.shown) return;
    s.shown = false;
    highlight(nullptr);
    s.last_custom = nullptr;
    s.clear_pending = true;
    s.dirty = true;
}

void apply_stop() {
    // The exchange takes the request, so one stop closes the menu once and does not hit a later
    // opening.
    if (st().stop_requested.exchange(false)) do_close();
}

void do_open() {
    State& s = st();
    if (s.shown) return;
    s.shown = true;
    s.clear_pending = false;
    // Called for its side effect: if the current tab has lost its entries, this changes the tab
    // and drops its submenus before fix_cursor() looks at them.
    current_menu();
    highlight(fix_cursor());
    s.dirty = true;
}

void enter(kx_menu_entry* e) {
    State& s = st();
    if (!e || children_of(e).empty() || int(s.sub.size()) >= max_depth) return;
    // The depth limit alone would let a submenu that leads back to itself open eight times over.
    for (auto& lv : s.sub)
        if (lv.parent == e) return;  // already open further up: a cycle
    s.sub.push_back(Level{e});
    highlight(fix_cursor());
    mark_dirty();
}

void back() {
    State& s = st();
    if (s.sub.empty()) {
        do_close();
        return;
    }
    s.sub.pop_back();
    highlight(fix_cursor());
    mark_dirty();
}

void move(int dir) {
    auto all = visible(list_of(st().sub.empty() ? nullptr : &st().sub.back()));
    if (all.empty()) return;
    // Makes sure the cursor is one of the visible entries, so the search below finds an index
    // inside the list.
    kx_menu_entry* c = fix_cursor();
    int i = int(std::find(all.begin(), all.end(), c) - all.begin());
    int n = int(all.size());
    // The remainder of a negative number is negative in C++, so n is added before the second one.
    // Up from the first of 5 entries: -1 % 5 = -1, + 5 = 4, the last entry.
    i = ((i + dir) % n + n) % n;
    *slot().cursor = all[size_t(i)];
    highlight(all[size_t(i)]);
    mark_dirty();
}

void switch_tab(int dir) {
    State& s = st();
    std::vector<TopMenu*> tabs;
    for (auto& m : s.menus)
        if (!m.entries.empty()) tabs.push_back(&m);
    if (tabs.empty()) return;
    // Some tab has entries here, so this returns one of those collected above.
    TopMenu* cur = current_menu();
    int i = int(std::find(tabs.begin(), tabs.end(), cur) - tabs.begin());
    int n = int(tabs.size());
    i = ((i + dir) % n + n) % n;
    s.tab = tabs[size_t(i)]->name;
    s.sub.clear();
    highlight(fix_cursor());
    mark_dirty();
}

// Call only when has_int() holds, as priv is written as an int. A toggle on a 0..1 range flips the
// value; otherwise the result is clamped, so with 0..10 a step up from 10 stays at 10, and a
// stored 50 stepped down becomes 10.
void edit_int(kx_menu_entry* e, int delta, bool toggle) {
    int* v = static_cast<int*>(e->priv);
    long lo = long(e->min), hi = long(e->max);
    if (lo > hi) std::swap(lo, hi);
    long nv;
    if (toggle && lo == 0 && hi == 1) nv = *v ? 0 : 1;
    else nv = std::clamp(long(*v) + delta, lo, hi);
    *v = int(nv);
    mark_dirty();
}

// Packs the arguments behind one pointer, the form call_module_code() takes. It lives on
// call_select()'s stack, so the call has to finish before that returns.
struct SelectCall {
    kx_menu_select_fn fn;
    void* priv;
    int delta;
};
void run_select(void* p) {
    auto* c = static_cast<SelectCall*>(p);
    c->fn(c->priv, c->delta);
}

void call_select(kx_menu_select_fn fn, kx_menu_entry* e, int delta) {
    SelectCall c{fn, e->priv, delta};
    call_module_code(run_select, &c, (const void*)fn);
    mark_dirty();
}

// Int-valued entries with a select callback of their own and a submenu (a toggle
// in front of its settings) are entered by the host; other entries with a select
// callback enter through it (it may load what the submenu shows first).
void enter_entry(kx_menu_entry* e) {
    // After the callback nothing here opens the submenu; open_submenu() is how the callback can do
    // it.
    if (e->select && !has_int(e)) call_select(e->select, e, 1);
    else enter(e);
}

void activate(Key k, kx_menu_entry* e) {
    bool sub = !children_of(e).empty();
    bool num = has_int(e);
    switch (k) {
    case Key::Set:
        // The callback comes before the submenu, so Set on a toggle with settings behind it runs
        // the callback, while Right enters the settings.
        if (e->select) call_select(e->select, e, 1);
        else if (num) edit_int(e, 1, true);
        else if (sub) enter(e);
        break;
    case Key::Right:
        if (sub) enter_entry(e);
        else if (e->select) call_select(e->select, e, 1);
        else if (num) edit_int(e, 1, false);
        break;
    case Key::Left:
        // An entry with a submenu is never changed by Left. In the top list the key then does
        // nothing; it does not close the menu.
        if (sub) {
            if (!st().sub.empty()) back();
        } else if (e->select) call_select(e->select, e, -1);
        else if (num) edit_int(e, -1, false);
        else if (!st().sub.empty()) back();
        break;
    case Key::Enter:
        if (sub) enter_entry(e);
        break;
    case Key::Play:
        // Without a callback for this key, the ordinary one gets the negative delta, the same call
        // as Left makes on an entry without a submenu.
        if (e->select_alt) call_select(e->select_alt, e, -1);
        else if (e->select) call_select(e->select, e, -1);
        else if (num) edit_int(e, -1, false);
        break;
    default:
        break;
    }
}

}  // namespace

// -- records ----------------------------------------------------------------------

std::vector<kx_menu_entry*> children_of(const kx_menu_entry* e) {
    std::vector<kx_menu_entry*> v;
    if (!e || !e->children) return v;
    kx_menu_entry* c = e->children;
    // The records lie in one array. The count is tested first, so no record beyond the limit is
    // read.
    for (int i = 0; i < max_submenu_records && !KX_MENU_IS_END(c); i++, c++) v.push_back(c);
    return v;
}

// With a select callback, priv may be anything the callback wants, so it counts as an int only if
// the record also gives a range, such as 0..1.
bool has_int(const kx_menu_entry* e) {
    if (!e->priv || e->priv == KX_MENU_END_PRIV) return false;
    return !e->select || e->min != e->max;
}

std::string value_text(const kx_menu_entry* e) {
    if (!has_int(e)) return "";
    int v = *static_cast<const int*>(e->priv);
    if (e->min == 0 && e->max == 1) return v ? "ON" : "OFF";
    // A saved value outside the range is used clamped by the plug-ins: show that.
    long lo = long(e->min), hi = long(e->max);
    // A range given backwards is accepted, as in edit_int(), since std::clamp() needs the lower
    // bound first. With 0..10 a stored 50 shows as 10.
    if (lo > hi) std::swap(lo, hi);
    return std::to_string(std::clamp(long(v), lo, hi));
}

const char* key_name(Key k) {
    switch (k) {
    case Key::Open: return "open";
    case Key::Close: return "close";
    case Key::Up: return "up";
    case Key::Down: return "down";
    case Key::Left: return "left";
    case Key::Right: return "right";
    case Key::Set: return "set";
    case Key::Play: return "play";
    case Key::Enter: return "enter";
    case Key::Back: return "back";
    case Key::TabPrev: return "tab-prev";
    case Key::TabNext: return "tab-next";
    }
    return "?";
}

// -- the plug-ins' calls ------------------------------------------------------------

int add(const char* menu, kx_menu_entry* first, int count, std::string* why) {
    // The comma expression fills in the reason and returns -1. why has to be a valid pointer, as
    // it is written without a check.
    if (!menu || !*menu) return *why = "no menu name", -1;
    if (!first) return *why = "no entries", -1;
    if (count < 0) return *why = "negative count " + std::to_string(count), -1;
    std::lock_guard g(st().mu);
    State& s = st();
    TopMenu* m = find_menu(menu, true);
    if (!m) {
        s.menus.push_back(TopMenu{menu, {}, nullptr, 0});
        // Taken after the append, which may have moved the menus in memory.
        m = &s.menus.back();
    }
    int skipped = 0;
    for (int i = 0; i < count; i++) {
        kx_menu_entry* e = first + i;
        bool known = false;
        // All menus are searched, not just this one, so a record sits in one top-level list at
        // most.
        for (auto& t : s.menus)
            if (std::find(t.entries.begin(), t.entries.end(), e) != t.entries.end()) known = true;
        if (known) {
            skipped++;
            continue;
        }
        m->entries.push_back(e);
    }
    mark_dirty();
    if (skipped) {
        *why = std::to_string(skipped) + " entr" + (skipped == 1 ? "y was" : "ies were") +
               " in a menu already";
        return 1;
    }
    return 0;
}

int remove(const char* menu, kx_menu_entry* first, int count, std::string* why) {
    if (!menu || !*menu) return *why = "no menu name", -1;
    if (!first || count < 0) return *why = "no entries", -1;
    std::lock_guard g(st().mu);
    State& s = st();
    TopMenu* m = find_menu(menu, true);
    if (!m) return *why = std::string("no menu \"") + menu + "\"", -1;
    // Records are matched by address, so the caller passes the same array it added. Those not in
    // the menu are passed over without an error.
    auto gone = [&](const kx_menu_entry* e) { return e >= first && e < first + count; };
    // All open levels hang under the first one's parent, so when that record goes the whole chain
    // closes.
    if (!s.sub.empty() && gone(s.sub.front().parent)) s.sub.clear();
    if (s.highlighted && gone(s.highlighted)) {
        // The bit is cleared now, while the record is still there; afterwards no pointer to it may
        // remain here.
        set_bit(s.highlighted, false);
        s.highlighted = nullptr;
    }
    if (s.last_custom && gone(s.last_custom)) s.last_custom = nullptr;
    // Done before the erase, because the cursor's old position is the starting point. With A, B,
    // C, D and the cursor on B, removing B and C picks D; removing B to D picks A.
    if (m->cursor && gone(m->cursor)) {
        // The cursor moves to the first remaining entry after it, else before it.
        auto it = std::find(m->entries.begin(), m->entries.end(), m->cursor);
        kx_menu_entry* next = nullptr;
        for (auto j = it; j != m->entries.end() && !next; ++j)
            if (!gone(*j)) next = *j;
        for (auto j = it; j != m->entries.begin() && !next;) {
            --j;
            if (!gone(*j)) next = *j;
        }
        m->cursor = next;
        m->scroll = 0;
    }
    std::erase_if(m->entries, gone);
    if (s.shown && !s.highlighted) highlight(fix_cursor());
    mark_dirty();
    return 0;
}

void open_submenu() {
    std::lock_guard g(st().mu);
    enter(fix_cursor());
}

bool shown() { return st().shown; }

// Takes no lock, so a task need not wait for a callback that is running under it. shown() stays
// true until the next key() or draw() applies the request.
void stop_menu() {
    st().stop_requested = true;
    st().dirty = true;
}

void request_redraw() {
    // Hidden, a repaint takes the plug-ins' drawings off the live view.
    if (!st().shown) st().clear_pending = true;
    // needs_draw() does not look at clear_pending, so the wipe has to be announced through dirty
    // as well.
    st().dirty = true;
}

// -- host side ------------------------------------------------------------------------

bool key(Key k) {
    std::lock_guard g(st().mu);
    State& s = st();
    // An earlier stop is applied first, so this key meets a closed menu: Open shows it again,
    // other keys are reported as unused.
    apply_stop();
    if (k == Key::Open) {
        do_open();
        return true;
    }
    if (!s.shown) return false;
    switch (k) {
    case Key::Close: do_close(); break;
    case Key::Back: back(); break;
    case Key::Up: move(-1); break;
    case Key::Down: move(1); break;
    case Key::TabPrev: switch_tab(-1); break;
    case Key::TabNext: switch_tab(1); break;
    default: {
        kx_menu_entry* e = fix_cursor();
        if (e) activate(k, e);
        else if (k == Key::Left && !s.sub.empty()) back();
        break;
    }
    }
    apply_stop();
    // A callback may have hidden entries or changed the list, so the highlight is put back under a
    // valid cursor.
    if (s.shown) highlight(fix_cursor());
    return true;
}

bool select_tab(const std::string& name) {
    std::lock_guard g(st().mu);
    TopMenu* m = find_menu(name, false);
    if (!m || m->entries.empty()) return false;
    // Choosing the tab that is already current keeps its submenus open.
    if (st().tab != m->name) st().sub.clear();
    st().tab = m->name;
    if (st().shown) highlight(fix_cursor());
    mark_dirty();
    return true;
}

bool same_label(const std::string& a, const std::string& b) {
    size_t na = a.find_last_not_of(' ') + 1, nb = b.find_last_not_of(' ') + 1;  // npos + 1 == 0
    return na == nb && a.compare(0, na, b, 0, nb) == 0;
}

bool goto_label(const std::string& label) {
    std::lock_guard g(st().mu);
    State& s = st();
    auto all = visible(list_of(s.sub.empty() ? nullptr : &s.sub.back()));
    kx_menu_entry* hit = nullptr;
    // Drawn labels come first, since an update callback may show a text other than the record's
    // name. The rows may stem from another list, so an entry counts only if it is in the current
    // one.
    for (auto& r : s.screen.rows)
        if (same_label(r.label, label) && std::find(all.begin(), all.end(), r.entry) != all.end()) {
            hit = r.entry;
            break;
        }
    for (auto* e : all)
        if (!hit && e->name && same_label(e->name, label)) hit = e;
    if (!hit) return false;
    *slot().cursor = hit;
    if (s.shown) highlight(hit);
    mark_dirty();
    return true;
}

void tick(uint64_t now_ms) {
    State& s = st();
    if (!s.shown) {
        // Kept current while hidden, so the period does not appear long overdue when the menu
        // opens.
        s.last_tick = now_ms;
        return;
    }
    // The second test handles a clock that went back: with the last tick at 1000, a time of 500
    // would otherwise bring no periodic redraw until 1200.
    if (now_ms >= s.last_tick + redraw_period_ms || now_ms < s.last_tick) {
        s.last_tick = now_ms;
        s.dirty = true;
        return;
    }
    // A value the host draws itself (no update callback) that changed under it,
    // such as a log pointer a task cleared, is redrawn at once.
    std::lock_guard g(s.mu);
    // remove() sets dirty, so this also keeps the loop from reading rows whose records have been
    // taken out. On a custom screen the host draws no values to compare.
    if (s.dirty || s.screen.custom) return;
    for (const Row& r : s.screen.rows)
        if (!r.entry->update && has_int(r.entry) && value_text(r.entry) != r.value) {
            s.dirty = true;
            return;
        }
}

// A waiting stop counts by itself, as draw() may clear dirty just after stop_menu() set it.
bool needs_draw() { return st().dirty || st().stop_requested; }

void draw(Painter& p, bool force) {
    std::lock_guard g(st().mu);
    State& s = st();
    apply_stop();
    if (!s.shown) {
        if (s.clear_pending) {
            p.lock();
            p.fill(0, 0, 0, KX_SCREEN_WIDTH, KX_SCREEN_HEIGHT);
            p.unlock();
            s.clear_pending = false;
        }
        s.dirty = false;
        s.screen.shown = false;
        s.screen.custom = false;
        // The rows point to plug-in records, so none are kept while the menu is hidden.
        s.screen.rows.clear();
        return;
    }
    if (!s.dirty && !force) return;
    // Cleared before the callbacks run, so a redraw requested during drawing stays pending for the
    // next call.
    s.dirty = false;

    Page page;
    // Comes before the path is read, since it may change the tab and close the submenus.
    TopMenu* m = current_menu();
    for (auto& t : s.menus)
        if (!t.entries.empty()) page.tabs.push_back(t.name);
    page.tab = m ? m->name : "";
    for (auto& lv : s.sub) page.path.push_back(lv.parent->name ? lv.parent->name : "");
    kx_menu_entry* cur = fix_cursor();
    highlight(cur);
    page.entries = visible(list_of(s.sub.empty() ? nullptr : &s.sub.back()));
    page.cursor = cur;
    // Callbacks may add menus while the page draws: keep no pointer into them.
    int scroll = *slot().scroll;
    page.scroll = &scroll;
    page.last_custom = s.last_custom;

    PageResult res = draw_page(p, page);
    // If a callback moved the cursor or changed the list, the scroll worked out for the old page
    // does not belong to the slot found now, so it is dropped.
    if (fix_cursor() == cur) *slot().scroll = scroll;
    s.last_custom = res.custom_entry;
    s.screen.shown = true;
    s.screen.custom = res.custom_entry != nullptr;
    s.screen.tab = page.tab;
    s.screen.path = page.path;
    s.screen.rows = std::move(res.rows);
    s.screen.redraws++;
    // A callback may have closed the menu or asked for another redraw.
    apply_stop();
}

// Returns a copy, but its rows still point to the plug-ins' records.
Screen screen() {
    std::lock_guard g(st().mu);
    return st().screen;
}

std::vector<std::string> visible_labels() {
    std::lock_guard g(st().mu);
    std::vector<std::string> v;
    for (auto* e : visible(list_of(st().sub.empty() ? nullptr : &st().sub.back())))
        v.push_back(e->name ? e->name : "");
    return v;
}

std::vector<std::string> tab_names() {
    std::lock_guard g(st().mu);
    std::vector<std::string> v;
    for (auto& m : st().menus)
        if (!m.entries.empty()) v.push_back(m.name);
    return v;
}

// Not a pure query: a cursor on a hidden or removed entry is moved, and the new place is stored.
kx_menu_entry* cursor_entry() {
    std::lock_guard g(st().mu);
    return fix_cursor();
}

namespace {
std::atomic<ModuleCaller> module_caller{nullptr};
}  // namespace

void set_module_caller(ModuleCaller caller) { module_caller = caller; }

void call_module_code(void (*fn)(void*), void* arg, const void* code) {
    // Loaded once, so the test and the call use the same pointer even if the caller is replaced in
    // between.
    if (ModuleCaller c = module_caller.load()) c(fn, arg, code);
    else fn(arg);
}

void reset() {
    std::lock_guard g(st().mu);
    State& s = st();
    // The records may belong to modules already unloaded: forget them untouched.
    s.menus.clear();
    for (const char* n : standard_menus) s.menus.push_back(TopMenu{n, {}, nullptr, 0});
    s.tab = standard_menus[0];
    s.sub.clear();
    s.shown = false;
    s.dirty = false;
    s.stop_requested = false;
    s.clear_pending = false;
    // Assigned directly, because highlight(nullptr) would write to the old record.
    s.highlighted = nullptr;
    s.last_custom = nullptr;
    s.last_tick = 0;
    s.screen = Screen{};
}

}  // namespace kxh::menus
