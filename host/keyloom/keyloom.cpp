// The input-method plug-in's text entry, as the host offers it: keyloom_start
// opens an entry box over the screen on the caller's buffer. While it is open it
// takes every button: up/down (and the wheel) change the character under the
// cursor, left/right move the cursor, SET confirms, MENU or TRASH cancels.
// Scenarios type text with `type "TEXT"`; the window types the keyboard's
// letters into it (type_char, erase_back).
//
// The update callback runs after every change (nonzero puts the previous text
// back); the done callback runs exactly once, 0 on confirm, 1 on cancel, after
// the entry has closed, so it may open a new one. Callbacks run in the frame
// thread without a host lock held.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "framework/ops/naming.h"
#include "host/core/core.h"
#include "host/events/events.h"
#include "host/menus/menus.h"
#include "host/overlay/overlay.h"
#include "host/scenario/scenario.h"
#include "host/tasks/tasks.h"
#include "keyloom.h"

namespace kxh::keyloom {
namespace {

constexpr int max_length = 64;
// The characters up/down step through, in order.
constexpr const char charset[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_abcdefghijklmnopqrstuvwxyz-. ";
constexpr int box_x = 110, box_y = 150, box_w = 500, box_h = 150;
constexpr unsigned caption_font = KX_FONT(1, 0, KX_FONT_MED);
constexpr unsigned text_font = KX_FONT(1, 2, KX_FONT_LARGE);
constexpr unsigned cursor_font = KX_FONT(2, 7, KX_FONT_LARGE);
constexpr unsigned help_font = KX_FONT(11, 0, KX_FONT_SMALL);

struct Entry {
    bool open = false;
    std::string caption;
    char* buffer = nullptr;  // the caller's, length + 1 bytes
    int length = 0;
    std::string original;    // put back on cancel
    int cursor = 0;
    keyloom_update_fn update = nullptr;
    keyloom_done_fn done = nullptr;
};

std::mutex m;
Entry entry;  // guarded by m; the buffer is written only by the frame thread

// Where the cursor may go: over the text, or one past it while there is room.
int cursor_limit_locked() {
    int n = int(strnlen(entry.buffer, size_t(entry.length)));
    return std::min(n, entry.length - 1);
}

// The plug-in's callbacks; one that faults ends there, and the entry goes on.
struct UpdateCall {
    keyloom_update_fn fn;
    char* text;
    int length;
    int result;
};
void run_update(void* p) {
    auto* c = static_cast<UpdateCall*>(p);
    c->result = c->fn(c->text, c->length);
}
struct DoneCall {
    keyloom_done_fn fn;
    char* text;
    int status;
};
void run_done(void* p) {
    auto* c = static_cast<DoneCall*>(p);
    c->fn(c->text, c->status);
}
// An update that does not return (a fault, exit()) refuses the change.
bool update_refuses(keyloom_update_fn fn, char* text, int length) {
    UpdateCall c{fn, text, length, 0};
    return tasks::call_module(run_update, &c, (const void*)fn) != tasks::Call::returned || c.result != 0;
}

// Applies edit to the buffer, then asks the update callback; a refusal puts the
// text before the edit back.
template <class Edit>
void change(Edit edit) {
    char before[max_length + 1];
    keyloom_update_fn update;
    char* buf;
    int length;
    {
        std::lock_guard g(m);
        if (!entry.open) return;
        buf = entry.buffer;
        length = entry.length;
        memcpy(before, buf, size_t(length) + 1);
        edit();
        buf[length] = 0;
        update = entry.update;
    }
    if (update && update_refuses(update, buf, length)) {
        std::lock_guard g(m);
        memcpy(buf, before, size_t(length) + 1);
        entry.cursor = std::min(entry.cursor, cursor_limit_locked());
    }
    menus::request_redraw();
}

void step_char(int dir) {
    change([dir] {
        char* c = &entry.buffer[entry.cursor];
        const char* at = *c ? strchr(charset, *c) : nullptr;
        int n = int(sizeof charset) - 1;
        int i = at ? int(at - charset) : (dir > 0 ? -1 : 0);
        i = ((i + dir) % n + n) % n;
        bool was_end = *c == 0;
        *c = charset[i];
        if (was_end) entry.buffer[entry.cursor + 1] = 0;
    });
}

// Closes the entry and reports; status 0 confirmed, 1 cancelled.
void finish(int status) {
    keyloom_done_fn done;
    char* buf;
    {
        std::lock_guard g(m);
        if (!entry.open) return;
        entry.open = false;
        if (status != 0) memcpy(entry.buffer, entry.original.c_str(), entry.original.size() + 1);
        done = entry.done;
        buf = entry.buffer;
    }
    log("keyloom: entry %s", status == 0 ? "confirmed" : "cancelled");
    if (done) {
        DoneCall c{done, buf, status};
        tasks::call_module(run_done, &c, (const void*)done);
    }
    menus::request_redraw();
}

bool on_button(events::Button b, bool pressed) {
    {
        std::lock_guard g(m);
        if (!entry.open) return false;
    }
    if (!pressed) return true;
    using B = events::Button;
    switch (b) {
        case B::Up:
        case B::WheelRight:
            step_char(+1);
            break;
        case B::Down:
        case B::WheelLeft:
            step_char(-1);
            break;
        case B::Left:
        case B::Right: {
            std::lock_guard g(m);
            entry.cursor = std::clamp(entry.cursor + (b == B::Left ? -1 : 1), 0, cursor_limit_locked());
            break;
        }
        case B::Set:
            finish(0);
            break;
        case B::Menu:
        case B::Trash:
            finish(1);
            break;
        default:
            break;  // everything else is swallowed while the entry is open
    }
    return true;
}

void draw(overlay::Canvas& c) {
    Entry e;
    std::string text;
    {
        std::lock_guard g(m);
        if (!entry.open) return;
        e = entry;
        text.assign(entry.buffer, strnlen(entry.buffer, size_t(entry.length)));
    }
    c.fill(2, box_x, box_y, box_w, box_h);
    c.fill(1, box_x, box_y, box_w, 2);
    c.fill(1, box_x, box_y + box_h - 2, box_w, 2);
    c.fill(1, box_x, box_y, 2, box_h);
    c.fill(1, box_x + box_w - 2, box_y, 2, box_h);
    c.text(caption_font, box_x + 20, box_y + 16, e.caption);
    overlay::FontMetrics big = overlay::metrics(KX_FONT_LARGE);
    int tx = box_x + 20, ty = box_y + 56;
    for (int i = 0; i < e.length; i++) {
        char ch = i < int(text.size()) ? text[i] : ' ';
        c.text(i == e.cursor ? cursor_font : text_font, tx + i * (big.width + 4), ty, std::string(1, ch));
    }
    c.text(help_font, box_x + 20, box_y + box_h - 26, "UP/DOWN letter  LEFT/RIGHT move  SET ok  MENU cancel");
}

FacilityRegistrar facility({
    .name = "keyloom",
    .order = 120,
    .boot =
        [] {
            {
                std::lock_guard g(m);
                entry = Entry{};
            }
            // Above the menus (50): the entry takes the keys while it is open.
            events::add_button_handler(200, on_button);
            overlay::add_layer(150, draw);
        },
    .shutdown =
        [] {
            std::lock_guard g(m);
            entry = Entry{};
        },
});

}  // namespace

bool entry_open() {
    std::lock_guard g(m);
    return entry.open;
}

void type_char(char ch) {
    if (!ch || !strchr(charset, ch)) return;  // what the entry cannot hold is not typed
    change([ch] {
        char* c = &entry.buffer[entry.cursor];
        bool was_end = *c == 0;
        *c = ch;
        if (was_end) entry.buffer[entry.cursor + 1] = 0;
        entry.cursor = std::min(entry.cursor + 1, entry.length - 1);
    });
}

void erase_back() {
    change([] {
        int n = int(strnlen(entry.buffer, size_t(entry.length)));
        // At the last place with a character under the cursor, that one goes.
        int at = entry.cursor < n && entry.cursor == entry.length - 1 ? entry.cursor : entry.cursor - 1;
        if (at < 0 || at >= n) return;
        memmove(&entry.buffer[at], &entry.buffer[at + 1], size_t(n - at));
        entry.cursor = at;
    });
}

namespace {
// -- scenario -----------------------------------------------------------------------

std::string cmd_type(const std::vector<std::string>& a) {
    if (a.size() != 1) return "usage: type \"TEXT\"";
    {
        std::lock_guard g(m);
        if (!entry.open) return "type: no text entry is open";
    }
    // Typing replaces the text, one character at a time, as a keyboard would.
    change([] {
        entry.buffer[0] = 0;
        entry.cursor = 0;
    });
    for (char ch : a[0]) {
        change([ch] {
            int n = int(strnlen(entry.buffer, size_t(entry.length)));
            if (n >= entry.length) return;
            entry.buffer[n] = ch;
            entry.buffer[n + 1] = 0;
            entry.cursor = std::min(n + 1, entry.length - 1);
        });
    }
    return "";
}

std::string cmd_keyloom(const std::vector<std::string>& a) {
    std::lock_guard g(m);
    if (a.size() == 1 && a[0] == "expect-closed") return entry.open ? "keyloom: the entry is open" : "";
    if (a.size() == 2 && a[0] == "expect") {
        if (!entry.open) return "keyloom: no entry is open";
        std::string t(entry.buffer, strnlen(entry.buffer, size_t(entry.length)));
        return t == a[1] ? "" : "keyloom: the entry holds \"" + t + "\", not \"" + a[1] + "\"";
    }
    if (a.size() == 2 && a[0] == "expect-caption") {
        if (!entry.open) return "keyloom: no entry is open";
        return entry.caption == a[1] ? "" : "keyloom: caption is \"" + entry.caption + "\"";
    }
    return "usage: keyloom expect \"TEXT\" | expect-caption \"TEXT\" | expect-closed";
}

// Before boot: the words' shape (whether an entry is open is known only then).
std::string check_type(const std::vector<std::string>& a) { return a.size() == 1 ? "" : "usage: type \"TEXT\""; }
std::string check_keyloom(const std::vector<std::string>& a) {
    if ((a.size() == 2 && (a[0] == "expect" || a[0] == "expect-caption")) || (a.size() == 1 && a[0] == "expect-closed"))
        return "";
    return "usage: keyloom expect \"TEXT\" | expect-caption \"TEXT\" | expect-closed";
}

scenario::CommandRegistrar c1("type", "\"<text>\"", "replaces the open text entry's text, one character at a time (update called each time)", cmd_type, check_type);
scenario::CommandRegistrar c2("keyloom", "expect \"<text>\" | expect-caption \"<text>\" | expect-closed", "the open text entry's text / caption; no entry open", cmd_keyloom, check_keyloom);

}  // namespace
}  // namespace kxh::keyloom

// -- the plug-ins' name ---------------------------------------------------------------
using namespace kxh;

extern "C" int keyloom_start(const char* caption, char* text, int length, int mode, int flags,
                             keyloom_update_fn update, keyloom_done_fn done, kx_word, kx_word, kx_word,
                             kx_word) {
    (void)mode;
    (void)flags;
    if (!text || length < 1 || length > keyloom::max_length || !done) {
        log("keyloom_start: bad arguments (text %p, length %d)", (void*)text, length);
        return -1;
    }
    {
        std::lock_guard g(keyloom::m);
        if (keyloom::entry.open) {
            log("keyloom_start: an entry is open already");
            return -1;
        }
        keyloom::Entry& e = keyloom::entry;
        e = keyloom::Entry{};
        e.open = true;
        e.caption = caption ? caption : "";
        e.buffer = text;
        e.length = length;
        text[length] = 0;  // the entry's text is at most length characters
        e.original.assign(text, strnlen(text, size_t(length)));
        e.cursor = 0;
        e.update = update;
        e.done = done;
    }
    log("keyloom: entry \"%s\" open", caption ? caption : "");
    menus::request_redraw();
    return 0;
}
