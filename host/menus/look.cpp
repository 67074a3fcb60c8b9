// Drawing of the menu screen. The update callbacks draw through the plug-in calls,
// so the host's drawing is bracketed by Painter::lock/unlock and never spans a call.
#include "look.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "framework/font.h"
#include "framework/ops/draw.h"
#include "menus.h"

namespace kxh::menus {
namespace {
using namespace look;

// Paints one page of the menu and reports what each row shows and where. draw_page() picks the
// entries that fit, draws the tabs, header, help and scrollbar, then takes the rows with the
// cursor's first: update() runs the entry's callback, row_of() packs the result, and draw_row()
// paints it and records the text positions. Callbacks run while the painter is unlocked, between
// the host's own drawing steps. An entry that reports custom drawing gets the whole screen and
// ends the host's work on that page. The scroll position is carried between pages through
// page.scroll.
constexpr int W = KX_SCREEN_WIDTH, H = KX_SCREEN_HEIGHT;
constexpr size_t buf_size = 256;  // well above the largest text a callback may write

// A display record with the buffers behind it.
struct Disp {
    // update() points the text fields of d at the arrays below, so a copied Disp would still refer
    // to the arrays of the first one.
    kx_menu_display d{};
    char name[buf_size]{}, value[buf_size]{}, rinfo[buf_size]{};
};

// At most max characters of a plug-in's text, on one line.
std::string bounded(const char* s, size_t max) {
    if (!s) return "";
    // strnlen stops at max, so a text without a terminator in that range is not read further.
    std::string t(s, strnlen(s, max));
    // Line breaks, tabs and other control characters become spaces. The cast matters: where char
    // is signed, bytes from 128 up would be negative and would be blanked too.
    for (char& c : t)
        if ((unsigned char)c < 32) c = ' ';
    return t;
}

// Cuts to max characters and adds the terminator, so dst needs room for max + 1 bytes.
void copy_in(char* dst, const std::string& s, size_t max) {
    size_t n = std::min(s.size(), max);
    memcpy(dst, s.data(), n);
    dst[n] = 0;
}

// What an entry's update callback left for the host to draw.
struct Shown {
    // Owned strings, because the Disp that the callback wrote to is gone when update() returns.
    std::string label, value, rinfo;
    int icon = 0, icon_arg = 0, state = 0;
    bool custom = false;
};

// Carries both arguments of the callback through the single pointer that run_update() receives.
struct UpdateCall {
    kx_menu_entry* e;
    kx_menu_display* d;
};
void run_update(void* p) {
    auto* c = static_cast<UpdateCall*>(p);
    c->e->update(c->e, c->d);
}

// Runs the update callback of e (when it has one) with a fresh display record;
// one that faults leaves it as the host filled it.
Shown update(kx_menu_entry* e, bool highlighted) {
    Disp d;
    // The host's label and value go in first, so an entry without a callback still has something
    // to show and a callback needs to write only what it changes.
    copy_in(d.name, bounded(e->name, KX_MENU_NAME_MAX), KX_MENU_NAME_MAX);
    copy_in(d.value, value_text(e), KX_MENU_VALUE_MAX);
    d.d.name = d.name;
    d.d.value = d.value;
    d.d.rinfo = d.rinfo;
    // Only the entry under the cursor is told that it may draw the screen itself.
    d.d.can_custom_draw = highlighted ? 1 : 0;
    if (e->update) {
        UpdateCall c{e, &d.d};
        call_module_code(run_update, &c, (const void*)e->update);
    }
    Shown s;
    // A callback may also point the fields at texts of its own.
    s.label = bounded(d.d.name, KX_MENU_NAME_MAX);
    s.value = bounded(d.d.value, KX_MENU_VALUE_MAX);
    s.rinfo = bounded(d.d.rinfo, KX_MENU_RINFO_MAX);
    s.icon = int(d.d.icon);
    s.icon_arg = int(d.d.icon_arg);
    s.state = int(d.d.enabled);
    // Only this exact value hands the screen over; with any other the host draws the row.
    s.custom = d.d.custom_drawing == KX_MENU_CUSTOM_DRAWN;
    return s;
}

// Leaves label_at, value_at and rinfo_at unset; draw_row() fills them when it places the texts.
Row row_of(kx_menu_entry* e, const Shown& s, bool highlighted, int y) {
    Row r;
    r.entry = e;
    r.label = s.label;
    r.value = s.value;
    r.rinfo = s.rinfo;
    r.icon = s.icon;
    r.icon_arg = s.icon_arg;
    r.state = s.state;
    r.highlighted = highlighted;
    r.has_submenu = !children_of(e).empty();
    r.y = y;
    return r;
}

// Takes the size before the background, the other way round from KX_FONT, so that the background
// can default to 0.
unsigned font(int fg, int size, int bgc = 0) { return KX_FONT(fg, bgc, size); }

// Text cut to at most max_w pixels, with "..." when cut.
std::string fit(Painter& p, const std::string& s, int size, int max_w) {
    int cw = p.char_width(size);
    // Widths are counted as characters times one fixed width. With 10-pixel characters and max_w
    // 95, a 12-character text needs 120, so n = 9 - 3 = 6 and six characters plus "..." take 90.
    // The cw test also avoids a division by zero.
    if (cw <= 0 || int(s.size()) * cw <= max_w) return s;
    int n = max_w / cw - 3;
    // Too narrow for a character and the dots, or a negative width: nothing is drawn.
    if (n <= 0) return "";
    return s.substr(0, size_t(n)) + "...";
}

void triangle_right(Painter& p, int x, int y, int h, int colour) {
    // Draws columns that shrink by one pixel at each end. With h = 8 there are five, from the full
    // height at x to a single point at x + 4.
    for (int i = 0; i <= h / 2; i++) p.line(x + i, y + i, x + i, y + h - i, colour);
}

void triangle_left(Painter& p, int x, int y, int h, int colour) {
    for (int i = 0; i <= h / 2; i++) p.line(x + h / 2 - i, y + i, x + h / 2 - i, y + h - i, colour);
}

// Host-edited ints with a range wider than a toggle.
bool ranged(const kx_menu_entry* e) {
    // An entry with its own select callback is left out, so it gets neither the arrows nor the
    // "from ... to ..." line.
    return has_int(e) && !e->select && !(e->min == 0 && e->max == 1);
}

void circle(Painter& p, int cx, int cy, int r, int colour, bool filled) {
    for (int dy = -r; dy <= r; dy++)
        for (int dx = -r; dx <= r; dx++) {
            // The extra r puts the limits about half a pixel outside each radius. For r = 5 a
            // pixel is inside up to d = 30 and on the ring from d = 20: (4, 2) gives 20 and is
            // drawn, (4, 1) gives 17 and is drawn only when filled.
            int d = dx * dx + dy * dy;
            bool in = d <= r * r + r;
            bool edge = d >= (r - 1) * (r - 1) + (r - 1);
            if (in && (filled || edge)) p.fill(colour, cx + dx, cy + dy, 1, 1);
        }
}

// Icons in a 20 x 20 box. 1: running, 8: busy, 11: a script (arg 1: the current one).
void draw_icon(Painter& p, int code, int arg, int x, int y, bool on_cursor) {
    switch (code) {
    case 1:  // a green disc with a play sign
        circle(p, x + 10, y + 10, 9, on, true);
        triangle_right(p, x + 7, y + 4, 12, 1);
        break;
    case 8:  // an hourglass
        // The two halves close in from 14 pixels wide at the top and bottom to 2 pixels at the
        // waist, where rows y + 9 and y + 10 meet.
        for (int i = 0; i < 8; i++) {
            p.line(x + 3 + i, y + 2 + i, x + 16 - i, y + 2 + i, warn);
            p.line(x + 3 + i, y + 17 - i, x + 16 - i, y + 17 - i, warn);
        }
        p.line(x + 2, y + 1, x + 17, y + 1, text);
        p.line(x + 2, y + 18, x + 17, y + 18, text);
        break;
    case 11: {  // a page with a folded corner and text lines
        int c = arg ? 1 : (on_cursor ? text : dim);
        int lines = arg ? accent : (on_cursor ? text : faint);
        // The second, lower strip starts at y + 6, which leaves the folded corner unfilled.
        if (arg) p.fill(1, x + 4, y + 1, 10, 18), p.fill(1, x + 14, y + 6, 3, 13);
        p.line(x + 4, y + 1, x + 12, y + 1, c);
        p.line(x + 12, y + 1, x + 16, y + 5, c);
        p.line(x + 16, y + 5, x + 16, y + 18, c);
        p.line(x + 16, y + 18, x + 4, y + 18, c);
        p.line(x + 4, y + 18, x + 4, y + 1, c);
        p.line(x + 12, y + 1, x + 12, y + 5, c);
        p.line(x + 12, y + 5, x + 16, y + 5, c);
        for (int i = 0; i < 3; i++) p.line(x + 7, y + 9 + 3 * i, x + 13, y + 9 + 3 * i, arg ? cursor : lines);
        break;
    }
    default: {  // a code the host has no picture for: a small outlined square
        int c = on_cursor ? text : faint;
        p.line(x + 5, y + 5, x + 14, y + 5, c);
        p.line(x + 14, y + 5, x + 14, y + 14, c);
        p.line(x + 14, y + 14, x + 5, y + 14, c);
        p.line(x + 5, y + 14, x + 5, y + 5, c);
        break;
    }
    }
}

void draw_tabs(Painter& p, const Page& page) {
    p.fill(bar, 0, 0, W, tab_h);
    // At least 1, so a page without tabs does not divide by zero. The division rounds down, and
    // the few pixels left over at the right keep the bar's colour.
    int n = std::max<int>(1, int(page.tabs.size()));
    int tw = W / n;
    int ch = p.line_height(KX_FONT_MED);
    for (int i = 0; i < int(page.tabs.size()); i++) {
        const std::string& name = page.tabs[size_t(i)];
        bool cur = name == page.tab;
        int x = i * tw;
        if (cur) {
            p.fill(accent, x, 0, tw, tab_h - 3);
        } else if (i > 0) {
            p.fill(line, x, 10, 1, tab_h - 20);
        }
        std::string t = fit(p, name, KX_FONT_MED, tw - 12);
        int w = int(t.size()) * p.char_width(KX_FONT_MED);
        // Centred in the tab above the 3-pixel accent line, hence tab_h - 3.
        p.text(font(cur ? 1 : dim, KX_FONT_MED), x + (tw - w) / 2, (tab_h - 3 - ch) / 2, t);
    }
    p.fill(accent, 0, tab_h - 3, W, 3);
}

void draw_header(Painter& p, const Page& page, int pos, int count) {
    int y = tab_h + 8;
    int x = 16;
    std::vector<std::string> parts{page.tab};
    for (auto& s : page.path) parts.push_back(s);
    for (size_t i = 0; i < parts.size(); i++) {
        bool last = i + 1 == parts.size();
        std::string t = fit(p, parts[i], KX_FONT_MED, 260);
        x += p.text(font(last ? 1 : dim, KX_FONT_MED), x, y, t);
        if (!last) x += p.text(font(accent, KX_FONT_MED), x, y, " \xBB ");
    }
    if (count > 0) {
        // pos counts from 0 and the display from 1: pos 2 of 12 entries reads "3/12".
        std::string c = std::to_string(pos + 1) + "/" + std::to_string(count);
        int sw = int(c.size()) * p.char_width(KX_FONT_SMALL);
        p.text(font(faint, KX_FONT_SMALL), W - 16 - sw, y + 4, c);
    }
    p.fill(line, 12, list_top - 6, W - 24, 1);
}

std::string hints(kx_menu_entry* e, bool in_sub) {
    std::string h;
    auto add = [&](const char* s) {
        if (!h.empty()) h += "   ";
        h += s;
    };
    if (e) {
        bool sub = !children_of(e).empty();
        // SET belongs to the select callback when there is one, so that is tested before the
        // integer cases. An entry with a callback, an integer and children shows "SET: select" and
        // also "RIGHT: settings"; without the integer it shows "SET: open".
        if (e->select) add(sub && !has_int(e) ? "SET: open" : "SET: select");
        else if (has_int(e) && e->min == 0 && e->max == 1) add("SET: toggle");
        else if (has_int(e)) add("LEFT/RIGHT: change");
        else if (sub) add("SET: open");
        if (sub && has_int(e) && e->select) add("RIGHT: settings");
    }
    add("WHEEL: tabs");
    add(in_sub ? "MENU: back" : "MENU: close");
    return h;
}

void draw_help(Painter& p, const Page& page) {
    p.fill(line, 0, help_top, W, 1);
    int sw = p.char_width(KX_FONT_SMALL);
    int maxw = W - 32;
    if (page.cursor) {
        std::string h1 = fit(p, bounded(page.cursor->help, 200), KX_FONT_SMALL, maxw);
        std::string h2 = fit(p, bounded(page.cursor->help2, 200), KX_FONT_SMALL, maxw);
        p.text(font(text, KX_FONT_SMALL), 16, help_top + 7, h1);
        p.text(font(dim, KX_FONT_SMALL), 16, help_top + 25, h2);
        // The range takes the place of the second help line, so it appears only when the entry has
        // no text there.
        if (h2.empty() && ranged(page.cursor)) {
            // Sorted because an entry may give its limits in either order: min 5 and max -5 read
            // "from -5 to 5".
            long lo = std::min(long(page.cursor->min), long(page.cursor->max));
            long hi = std::max(long(page.cursor->min), long(page.cursor->max));
            std::string t = "from " + std::to_string(lo) + " to " + std::to_string(hi);
            p.text(font(faint, KX_FONT_SMALL), 16, help_top + 25, t);
        }
    }
    p.fill(bar, 0, H - 26, W, 26);
    std::string k = fit(p, hints(page.cursor, !page.path.empty()), KX_FONT_SMALL, maxw);
    int kw = int(k.size()) * sw;
    p.text(font(faint, KX_FONT_SMALL), W - 16 - kw, H - 20, k);
}

void draw_scrollbar(Painter& p, int first, int count) {
    if (count <= rows_per_page) return;
    int track = rows_per_page * row_h;
    p.fill(bar, W - 8, list_top, 4, track);
    // The thumb is to the track as a page is to the whole list, but at least 12 pixels. With twice
    // as many entries as fit, it is half the track, and the last scroll position puts it exactly
    // at the bottom.
    int th = std::max(12, track * rows_per_page / count);
    int ty = list_top + (track - th) * first / std::max(1, count - rows_per_page);
    p.fill(dim, W - 8, ty, 4, th);
}

void draw_cursor_bar(Painter& p, int y) {
    p.fill(cursor, 8, y + 1, W - 22, row_h - 2);
    p.fill(accent, 8, y + 1, 4, row_h - 2);
}

// Takes the row by reference because it records the font, position and text of what it draws; the
// scenario's expect compares these with the overlay.
void draw_row(Painter& p, Row& r) {
    bool hl = r.highlighted;
    int ty = r.y + (row_h - p.line_height(KX_FONT_MED)) / 2;
    int mcw = p.char_width(KX_FONT_MED);
    // Covers the accent strip of the cursor bar, which has the same place and size.
    if (r.state) p.fill(on, 8, r.y + 1, 4, row_h - 2);
    int iy = r.y + (row_h - 20) / 2;
    if (r.icon) {
        draw_icon(p, r.icon, r.icon_arg, 18, iy, hl);
    } else if (has_int(r.entry) && r.entry->min == 0 && r.entry->max == 1 && !r.value.empty()) {
        // The dot follows the text shown, not the integer, so it agrees with a value that the
        // callback rewrote.
        bool v = r.value == "ON";
        circle(p, 28, iy + 10, 5, v ? on : off, v);
    }
    r.label_at = {label_x, ty, font(hl ? 1 : text, KX_FONT_MED), r.label};
    int lw = p.text(r.label_at.font, label_x, ty, r.label);
    int end = label_x + lw;
    if (!r.value.empty()) {
        // Values line up at value_x unless the label is too long; then the value moves right to
        // keep two characters of space.
        int vx = std::max(value_x, end + mcw * 2);
        int vc = hl ? 1 : r.value == "ON" ? on : r.value == "OFF" ? off : text;
        r.value_at = {vx, ty, font(vc, KX_FONT_MED), r.value};
        end = vx + p.text(r.value_at.font, vx, ty, r.value);
        if (hl && ranged(r.entry)) {
            // Arrows tell which way the value can still go.
            int v = *static_cast<const int*>(r.entry->priv);
            long lo = std::min(long(r.entry->min), long(r.entry->max));
            long hi = std::max(long(r.entry->min), long(r.entry->max));
            int ay = r.y + row_h / 2 - 4;
            // At a limit its arrow is missing: in a range of 0 to 5, the value 5 shows only the
            // left one.
            if (v > lo) triangle_left(p, vx - 14, ay, 8, 1);
            if (v < hi) triangle_right(p, end + 6, ay, 8, 1);
            // Keeps room for the right arrow even when it is not drawn, so the right-hand text
            // does not shift at the limit.
            end += 14;
        }
    }
    int right = right_edge;
    if (r.has_submenu) triangle_right(p, right + 8, r.y + row_h / 2 - 5, 10, hl ? 1 : dim);
    if (!r.rinfo.empty()) {
        int scw = p.char_width(KX_FONT_SMALL);
        std::string t = fit(p, r.rinfo, KX_FONT_SMALL, right - end - 16);
        int w = int(t.size()) * scw;
        int ry = r.y + (row_h - p.line_height(KX_FONT_SMALL)) / 2;
        // Records the cut text, since that is what the screen holds; r.rinfo keeps the whole text.
        r.rinfo_at = {right - w, ry, font(hl ? 1 : dim, KX_FONT_SMALL), t};
        p.text(r.rinfo_at.font, right - w, ry, t);
    }
}

}  // namespace

// Returns either the rows in screen order or custom_entry without rows. The painter must be
// unlocked on entry, because this locks it in short stretches.
PageResult draw_page(Painter& p, const Page& page) {
    PageResult res;
    const auto& all = page.entries;
    int count = int(all.size());
    int pos = int(std::find(all.begin(), all.end(), page.cursor) - all.begin());
    // find() gives count when the cursor is not in the list or the list is empty; the page then
    // starts from the first entry.
    if (pos >= count) pos = 0;
    int first = page.scroll ? *page.scroll : 0;
    // Scrolls only as far as the cursor needs. If 10 rows fit, the cursor at position 12 moves
    // first from 0 to 3. If the list then shrinks to 11 entries, the clamp brings first back to 1,
    // so no blank rows follow the last entry.
    if (pos < first) first = pos;
    if (pos >= first + rows_per_page) first = pos - rows_per_page + 1;
    first = std::clamp(first, 0, std::max(0, count - rows_per_page));
    if (page.scroll) *page.scroll = first;
    std::vector<kx_menu_entry*> rows(all.begin() + std::min(first, count),
                                     all.begin() + std::min(first + rows_per_page, count));
    auto y_of = [&](kx_menu_entry* e) {
        return list_top + int(std::find(rows.begin(), rows.end(), e) - rows.begin()) * row_h;
    };
    auto shows = [&](kx_menu_entry* e) {
        // Compares pointers only. An entry kept from an earlier page is thus not read unless it is
        // still among the rows.
        return e && std::find(rows.begin(), rows.end(), e) != rows.end();
    };
    auto clear = [&] {
        p.lock();
        p.fill(bg, 0, 0, W, H);
        p.unlock();
    };
    // An entry that draws the screen itself gets it clean; the host draws nothing more.
    auto take_over = [&](kx_menu_entry* e) {
        clear();
        // Runs the callback again on the cleared screen, because its first run drew over the
        // host's parts. An entry's callback may therefore run twice for one page.
        update(e, e == page.cursor);
        res.rows.clear();
        res.custom_entry = e;
        return res;
    };

    std::map<kx_menu_entry*, Shown> done;
    std::map<kx_menu_entry*, Row> drawn_rows;
    clear();
    // The entry that drew the last page itself is asked before the host draws anything, so if it
    // does so again the tabs and rows do not appear underneath first.
    if (shows(page.last_custom)) {
        Shown s = update(page.last_custom, page.last_custom == page.cursor);
        if (s.custom) {
            res.custom_entry = page.last_custom;
            return res;
        }
        // Kept so that the row loop does not run the callback a second time. The screen is cleared
        // again in case the callback drew something before declining.
        done[page.last_custom] = s;
        clear();
    }

    p.lock();
    draw_tabs(p, page);
    draw_header(p, page, pos, count);
    draw_help(p, page);
    draw_scrollbar(p, first, count);
    if (rows.empty()) {
        const char* t = "No entries";
        int w = int(strlen(t)) * p.char_width(KX_FONT_MED);
        p.text(font(faint, KX_FONT_MED), (W - w) / 2, list_top + 3 * row_h, t);
    }
    // The bar has to be painted before the rows, or it would cover the text of the row it marks.
    if (shows(page.cursor)) draw_cursor_bar(p, y_of(page.cursor));
    p.unlock();

    // The entry under the cursor first: it is the one that may draw over the screen.
    std::vector<kx_menu_entry*> order;
    if (shows(page.cursor)) order.push_back(page.cursor);
    for (auto* e : rows)
        if (e != page.cursor) order.push_back(e);
    for (auto* e : order) {
        bool hl = e == page.cursor;
        if (!done.count(e)) {
            Shown s = update(e, hl);
            if (s.custom) return take_over(e);
            done[e] = s;
        }
        Row r = row_of(e, done[e], hl, y_of(e));
        // Locked for one row only, so that the next entry's callback can draw through the plug-in
        // calls.
        p.lock();
        draw_row(p, r);
        p.unlock();
        drawn_rows[e] = r;
    }
    // The rows were drawn with the cursor's first; this puts them back in order from top to
    // bottom.
    for (auto* e : rows) res.rows.push_back(drawn_rows[e]);
    return res;
}

}  // namespace kxh::menus
