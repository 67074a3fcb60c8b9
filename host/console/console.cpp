// Console state and the plug-ins' console/stdio names.
#include "console.h"
#include "host/tasks/fault.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>

#include "framework/font.h"
#include "host/core/core.h"
#include "host/events/events.h"
#include "host/overlay/overlay.h"
#include "host/tasks/tasks.h"

namespace kxh::console {
namespace {
// Counts the open line too.
constexpr size_t max_lines = 200;
// Passing this size trims to half of it, so the costly erase at the front does not happen on every
// append.
constexpr size_t max_transcript = 16u << 20;  // older text is dropped beyond this

struct State {
    // Guards the whole struct and is not recursive. Code holding it must not call the locking
    // accessors or kxh::log, whose sink, host_text, takes it too.
    std::mutex m;
    // Never empty: text appends to lines.back() without checking, so clearing must leave one empty
    // line.
    std::deque<std::string> lines{std::string()};  // last is the open line
    std::string transcript;
    // Added to transcript.size(), this gives the offset since boot that callers search from.
    size_t dropped = 0;  // transcript bytes dropped from the front
    bool visible = false;
    std::string help, status, notify;
    uint64_t notify_until = 0;
    FILE* log = nullptr;
    bool echo = true;
    bool mid_line = false;  // the transcript's last text did not end its line
};
State& st() {
    // Built on first use, so a message logged while other files' globals are being set up finds it
    // ready.
    static State s;
    return s;
}

// The caller holds s.m. Both text and host_text end here.
void append_transcript(State& s, std::string_view t) {
    if (t.empty()) return;
    s.mid_line = t.back() != '\n';
    s.transcript.append(t);
    if (s.transcript.size() > max_transcript) {
        // One byte over 16 MiB cuts 8 MiB and one byte, leaving the newest 8 MiB. dropped grows by
        // the same amount, so offsets handed out earlier still point at the same text.
        size_t cut = s.transcript.size() - max_transcript / 2;
        s.transcript.erase(0, cut);
        s.dropped += cut;
    }
    if (s.echo) {
        fwrite(t.data(), 1, t.size(), stdout);
        fflush(stdout);
    }
    if (s.log) {
        fwrite(t.data(), 1, t.size(), s.log);
        fflush(s.log);
    }
}
}  // namespace

void text(std::string_view t) {
    fault::rearm_guard();
    State& s = st();
    std::lock_guard g(s.m);
    for (char c : t) {
        // A newline closes the open line and starts an empty one: "ab\ncd" leaves "ab" finished
        // and "cd" open. Carriage returns are left out of the lines but stay in the transcript.
        if (c == '\n') {
            s.lines.emplace_back();
            if (s.lines.size() > max_lines) s.lines.pop_front();
        } else if (c != '\r') {
            s.lines.back().push_back(c);
        }
    }
    // Still under the lock, so lines and transcript receive concurrent prints in the same order.
    append_transcript(s, t);
}

void host_text(std::string_view t) {
    State& s = st();
    std::lock_guard g(s.m);
    // A host line starts a line of its own, also after a plug-in's unfinished
    // "taking... " (the on-screen console keeps the plug-in's line whole).
    if (s.mid_line) append_transcript(s, "\n");
    append_transcript(s, t);
}

namespace {
// The host log ("kxhost: ...") is part of the transcript.
[[maybe_unused]] const bool sink_installed = (set_log_sink(host_text), true);
}  // namespace

std::vector<std::string> lines(size_t n) {
    State& s = st();
    std::lock_guard g(s.m);
    std::vector<std::string> out;
    // An empty open line is not counted, or the newest row would be blank after each newline. A
    // console with nothing but that line still returns it as one empty row.
    size_t total = s.lines.size();
    if (!s.lines.back().empty() || total == 1) {
    } else {
        total--;  // the open line is empty
    }
    // With 200 stored lines, the last one empty, and n 12, total is 199 and the result is indexes
    // 187 to 198.
    size_t first = total > n ? total - n : 0;
    for (size_t i = first; i < total; i++) out.push_back(s.lines[i]);
    return out;
}

bool visible() {
    std::lock_guard g(st().m);
    return st().visible;
}
std::string help_text() {
    std::lock_guard g(st().m);
    return st().help;
}
std::string status_text() {
    std::lock_guard g(st().m);
    return st().status;
}
std::string notify_text() {
    std::lock_guard g(st().m);
    // The text stays stored after its time and is just no longer returned; no timer clears it.
    if (clock::now_ms() >= st().notify_until) return {};
    return st().notify;
}

std::string transcript(size_t from) {
    State& s = st();
    std::lock_guard g(s.m);
    // With 60 bytes dropped, offset 100 is index 40 of what is kept. An offset in the dropped part
    // starts at the oldest text left; one at or past the end gives an empty string.
    size_t start = from > s.dropped ? from - s.dropped : 0;
    if (start >= s.transcript.size()) return {};
    return s.transcript.substr(start);
}
size_t transcript_size() {
    std::lock_guard g(st().m);
    // Counts dropped bytes too. Note this value, then pass it to transcript later to get only what
    // was written in between.
    return st().dropped + st().transcript.size();
}

bool set_log_file(const std::string& path) {
    State& s = st();
    std::lock_guard g(s.m);
    // The old file is closed first, so the same path can be given again; mode "w" then empties it.
    // If opening fails, log is null and output goes on without a file.
    if (s.log) fclose(s.log);
    s.log = path.empty() ? nullptr : fopen(path.c_str(), "w");
    return path.empty() || s.log;
}
void set_echo(bool e) {
    std::lock_guard g(st().m);
    st().echo = e;
}

// Leaves the log file and echo setting alone, so they outlast a reset. Offsets taken before it no
// longer apply, because dropped returns to 0.
void reset() {
    State& s = st();
    std::lock_guard g(s.m);
    s.lines.assign(1, std::string());
    s.transcript.clear();
    s.dropped = 0;
    s.mid_line = false;
    s.visible = false;
    s.help.clear();
    s.status.clear();
    s.notify.clear();
    s.notify_until = 0;
}

void set_visible(bool v) {
    std::lock_guard g(st().m);
    st().visible = v;
}
void set_help(const char* t) {
    std::lock_guard g(st().m);
    // A null pointer clears the text; assigning it to a std::string directly would be undefined.
    st().help = t ? t : "";
}
void set_status(const char* t) {
    std::lock_guard g(st().m);
    st().status = t ? t : "";
}
// Clears the on-screen lines, including an unfinished one. The transcript keeps everything.
void clear_lines() {
    std::lock_guard g(st().m);
    st().lines.assign(1, std::string());
}
void notify(int ms, const std::string& t) {
    {
        // The lock ends with this block because kxh::log comes back through host_text, which takes
        // the same mutex.
        std::lock_guard g(st().m);
        st().notify = t;
        // A negative time counts as 0, so such a box has expired at once.
        st().notify_until = clock::now_ms() + (ms > 0 ? ms : 0);
    }
    kxh::log("NotifyBox: %s", t.c_str());
}

namespace {
// Colours of the host's panels (the menus' greys and accent).
constexpr int panel_bg = 233, panel_bar = 235, panel_line = 238, panel_accent = 166, panel_text = 254,
              panel_dim = 246, panel_status = 220;

// One line of plug-in text as shown: tabs to the next multiple of 8, other
// control characters as spaces.
std::string printable(const std::string& l) {
    std::string out;
    for (char ch : l) {
        if (ch == '\t') {
            // At least one space per tab: "ab\tc" gets six and puts c in column 8, while a tab
            // already at column 8 gets a full eight.
            do out.push_back(' ');
            while (out.size() % 8);
        } else {
            // Without the cast, bytes from 128 up would be negative where char is signed and be
            // blanked as control characters.
            out.push_back((unsigned char)ch < 32 || ch == 127 ? ' ' : ch);
        }
    }
    return out;
}

void frame(overlay::Canvas& c, int x, int y, int w, int h, int colour) {
    c.fill(colour, x, y, w, 1);
    c.fill(colour, x, y + h - 1, w, 1);
    c.fill(colour, x, y, 1, h);
    c.fill(colour, x + w - 1, y, 1, h);
}

// The on-screen console: a framed panel at the bottom, a title bar with the
// status text, the newest lines (long ones wrapped) and the help text below.
void draw_console(overlay::Canvas& c) {
    // State is read through the locking accessors, each holding the mutex only for its copy, so
    // drawing does not block printing.
    if (!visible()) return;
    Layout L = layout();
    c.fill(panel_bg, L.x, L.y, L.w, L.h);
    c.fill(panel_bar, L.x, L.y, L.w, L.bar_h);
    c.fill(panel_accent, L.x, L.y, L.w, 2);
    c.fill(panel_line, L.x, L.y + L.bar_h, L.w, 1);
    c.fill(panel_bar, L.x, L.foot_y - 3, L.w, L.y + L.h - (L.foot_y - 3));
    c.fill(panel_line, L.x, L.foot_y - 4, L.w, 1);
    // Drawn after the fills, which would otherwise cover the border.
    frame(c, L.x, L.y, L.w, L.h, panel_line);

    auto fm = overlay::metrics(KX_FONT_SMALL);
    c.text(KX_FONT(panel_text, 0, KX_FONT_SMALL), L.text_x, L.title_y, "Console");
    std::string stat = printable(status_text());
    // Ten columns stay free for the "Console" title and a gap. The max keeps a very narrow panel
    // from producing a negative length.
    if (int(stat.size()) > L.cols - 10) stat.resize(size_t(std::max(0, L.cols - 10)));
    // Right-aligned: the start is counted back from 10 pixels inside the panel's right edge.
    c.text(KX_FONT(panel_status, 0, KX_FONT_SMALL), L.x + L.w - 10 - int(stat.size()) * fm.width, L.title_y,
           stat);

    std::vector<std::string> rows;
    // L.rows lines are enough to fill the panel, as each gives at least one row.
    for (auto& l : lines(size_t(L.rows))) {
        std::string t = printable(l);
        // The wrapping loop does not run for an empty string, so a blank line gets its row here.
        if (t.empty()) rows.emplace_back();
        // With 60 columns, a line of 130 characters becomes rows of 60, 60 and 10.
        for (size_t at = 0; at < t.size(); at += size_t(L.cols)) rows.push_back(t.substr(at, size_t(L.cols)));
    }
    // Wrapping may give more rows than fit; the oldest are skipped so the newest text stays in
    // view.
    size_t first = rows.size() > size_t(L.rows) ? rows.size() - size_t(L.rows) : 0;
    int y = L.text_y;
    for (size_t k = first; k < rows.size(); k++, y += L.line_h)
        c.text(KX_FONT(1, 0, KX_FONT_SMALL), L.text_x, y, rows[k]);

    std::string help = printable(help_text());
    if (int(help.size()) > L.cols) help.resize(size_t(L.cols));
    c.text(KX_FONT(panel_dim, 0, KX_FONT_SMALL), L.text_x, L.foot_y, help);
}

// The message box: a framed bar near the top, over everything else.
void draw_notify(overlay::Canvas& c) {
    std::string t = printable(notify_text());
    // Covers both no message and one whose time is over.
    if (t.empty()) return;
    auto fm = overlay::metrics(KX_FONT_MED);
    // The box adds 32 pixels of padding to the text, so taking off 60 leaves at least 14 pixels
    // free on either side.
    int max_chars = (overlay::width - 60) / std::max(1, fm.width);
    if (int(t.size()) > max_chars) t.resize(size_t(max_chars));
    int w = int(t.size()) * fm.width + 32, h = fm.height + 16;
    int x = (overlay::width - w) / 2, y = 40;
    c.fill(panel_bar, x, y, w, h);
    c.fill(panel_accent, x, y, w, 2);
    frame(c, x, y, w, h, panel_line);
    c.text(KX_FONT(panel_text, 0, KX_FONT_MED), x + 16, y + 9, t);
}
}  // namespace

Layout layout() {
    auto fm = overlay::metrics(KX_FONT_SMALL);
    Layout L;
    L.line_h = fm.height;
    L.rows = 12;
    L.x = 8;
    L.w = overlay::width - 16;
    L.bar_h = fm.height + 8;
    // 20 is the 10-pixel margin on both sides of the text.
    L.cols = (L.w - 20) / std::max(1, fm.width);
    // Title bar, gap, text rows, gap, help row and bottom margin. With a font 20 pixels high this
    // is 28 + 6 + 240 + 6 + 20 + 8 = 308. draw_console relies on these gaps for its separator
    // lines, so change both together.
    L.h = L.bar_h + 6 + L.rows * fm.height + 6 + fm.height + 8;
    // Placed from the bottom up, so the height must be known first.
    L.y = overlay::height - 8 - L.h;
    L.text_x = L.x + 10;
    L.title_y = L.y + 5;
    L.text_y = L.y + L.bar_h + 6;
    L.foot_y = L.y + L.h - fm.height - 4;
    return L;
}

namespace {
FacilityRegistrar reg({.name = "console",
                       .order = 10,
                       .boot =
                           [] {
                               // Text was reset by machine::boot before anything logged.
                               overlay::add_layer(100, draw_console);
                               overlay::add_layer(200, draw_notify);
                               // A console whose help text offers SET (a C script's) shows
                               // and hides on SET while no menu takes the button (menus sit above).
                               events::add_button_handler(10, [](events::Button b, bool pressed) {
                                   // rfind with position 0 tests only for a prefix. Returning
                                   // false leaves the button to the other handlers.
                                   if (b != events::Button::Set || help_text().rfind("SET: show/hide", 0) != 0)
                                       return false;
                                   // Press and release are both consumed but only the press
                                   // toggles, so one push of SET flips the console once.
                                   if (pressed) {
                                       set_visible(!visible());
                                       kxh::log("console %s (SET)", visible() ? "shown" : "hidden");
                                   }
                                   return true;
                               });
                           }});
}  // namespace
}  // namespace kxh::console

// -- plug-in side ----------------------------------------------------------------
using namespace kxh;

static int console_vprintf(const char* fmt, va_list ap) {
    char small[512];
    va_list ap2;
    // vsnprintf uses up ap, so a second pass for long text needs its own copy.
    va_copy(ap2, ap);
    int n = vsnprintf(small, sizeof small, fmt, ap);
    if (n < 0) {
        va_end(ap2);
        return n;
    }
    // n is the full length without the terminator, even when the output was cut: 511 characters
    // fit in small, 512 take the second pass.
    if (size_t(n) < sizeof small) {
        console::text(std::string_view(small, size_t(n)));
    } else {
        // One extra byte for the terminator vsnprintf writes; the resize below takes it off again
        // so it is not printed.
        std::string big(size_t(n) + 1, '\0');
        vsnprintf(big.data(), big.size(), fmt, ap2);
        big.resize(size_t(n));
        console::text(big);
    }
    va_end(ap2);
    return n;
}

extern "C" {
int kx_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = console_vprintf(fmt, ap);
    va_end(ap);
    return n;
}
int console_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = console_vprintf(fmt, ap);
    va_end(ap);
    return n;
}
int kx_puts(const char* s) {
    std::string t = s ? s : "(null)";
    // Adds the newline itself, unlike console_puts, and counts it in the result.
    t.push_back('\n');
    console::text(t);
    return int(t.size());
}
int console_puts(const char* s) {
    console::text(s ? s : "(null)");
    return 0;
}
int kx_putchar(int c) {
    char ch = char(c);
    console::text(std::string_view(&ch, 1));
    // The character as an unsigned byte: -1 comes back as 255.
    return c & 0xFF;
}
void console_show(void) { console::set_visible(true); }
void console_hide(void) { console::set_visible(false); }
void console_clear(void) { console::clear_lines(); }
void console_set_help_text(const char* t) { console::set_help(t); }
void console_set_status_text(const char* t) { console::set_status(t); }
void NotifyBox(int ms, const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    // A message longer than 255 characters is cut. notify copies the text, so the local buffer may
    // go away afterwards.
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    console::notify(ms, buf);
}
}
