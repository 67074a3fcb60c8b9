// Console state and the plug-ins' console/stdio names.
#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>

#include "framework/font.h"
#include "host/core/core.h"
#include "host/overlay/overlay.h"
#include "host/tasks/tasks.h"

namespace kxh::console {
namespace {
constexpr size_t max_lines = 200;
constexpr size_t max_transcript = 16u << 20;  // older text is dropped beyond this

struct State {
    std::mutex m;
    std::deque<std::string> lines{std::string()};  // last is the open line
    std::string transcript;
    size_t dropped = 0;  // transcript bytes dropped from the front
    bool visible = false;
    std::string help, status, notify;
    uint64_t notify_until = 0;
    FILE* log = nullptr;
    bool echo = true;
};
State& st() {
    static State s;
    return s;
}

void append_transcript(State& s, std::string_view t) {
    s.transcript.append(t);
    if (s.transcript.size() > max_transcript) {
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
    State& s = st();
    std::lock_guard g(s.m);
    for (char c : t) {
        if (c == '\n') {
            s.lines.emplace_back();
            if (s.lines.size() > max_lines) s.lines.pop_front();
        } else if (c != '\r') {
            s.lines.back().push_back(c);
        }
    }
    append_transcript(s, t);
}

void host_text(std::string_view t) {
    State& s = st();
    std::lock_guard g(s.m);
    append_transcript(s, t);
}

std::vector<std::string> lines(size_t n) {
    State& s = st();
    std::lock_guard g(s.m);
    std::vector<std::string> out;
    size_t total = s.lines.size();
    if (!s.lines.back().empty() || total == 1) {
    } else {
        total--;  // the open line is empty
    }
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
    if (clock::now_ms() >= st().notify_until) return {};
    return st().notify;
}

std::string transcript(size_t from) {
    State& s = st();
    std::lock_guard g(s.m);
    size_t start = from > s.dropped ? from - s.dropped : 0;
    if (start >= s.transcript.size()) return {};
    return s.transcript.substr(start);
}
size_t transcript_size() {
    std::lock_guard g(st().m);
    return st().dropped + st().transcript.size();
}

bool set_log_file(const std::string& path) {
    State& s = st();
    std::lock_guard g(s.m);
    if (s.log) fclose(s.log);
    s.log = path.empty() ? nullptr : fopen(path.c_str(), "w");
    return path.empty() || s.log;
}
void set_echo(bool e) {
    std::lock_guard g(st().m);
    st().echo = e;
}

void reset() {
    State& s = st();
    std::lock_guard g(s.m);
    s.lines.assign(1, std::string());
    s.transcript.clear();
    s.dropped = 0;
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
    st().help = t ? t : "";
}
void set_status(const char* t) {
    std::lock_guard g(st().m);
    st().status = t ? t : "";
}
void clear_lines() {
    std::lock_guard g(st().m);
    st().lines.assign(1, std::string());
}
void notify(int ms, const std::string& t) {
    {
        std::lock_guard g(st().m);
        st().notify = t;
        st().notify_until = clock::now_ms() + (ms > 0 ? ms : 0);
    }
    kxh::log("NotifyBox: %s", t.c_str());
}

namespace {
// The on-screen console: bottom of the screen, small font, help and status line.
void draw_console(overlay::Canvas& c) {
    if (!visible()) return;
    auto fm = overlay::metrics(KX_FONT_SMALL);
    const int rows = 12;
    int top = overlay::height - (rows + 1) * fm.height - 4;
    c.fill(2, 0, top, overlay::width, overlay::height - top);
    unsigned font = KX_FONT(1, 0, KX_FONT_SMALL);
    int y = top + 2;
    for (auto& l : lines(rows)) {
        c.text(font, 4, y, l.substr(0, overlay::width / fm.width - 1));
        y += fm.height;
    }
    std::string foot = help_text();
    std::string stat = status_text();
    unsigned foot_font = KX_FONT(7, 0, KX_FONT_SMALL);
    c.text(foot_font, 4, overlay::height - fm.height - 2, foot);
    c.text(foot_font, overlay::width - 4 - int(stat.size()) * fm.width,
           overlay::height - fm.height - 2, stat);
}
void draw_notify(overlay::Canvas& c) {
    std::string t = notify_text();
    if (t.empty()) return;
    auto fm = overlay::metrics(KX_FONT_MED);
    int w = int(t.size()) * fm.width + 20;
    int x = (overlay::width - w) / 2, y = 40;
    c.fill(12, x, y, w, fm.height + 12);
    c.text(KX_FONT(1, 12, KX_FONT_MED), x + 10, y + 6, t);
}
FacilityRegistrar reg({.name = "console",
                       .order = 10,
                       .boot =
                           [] {
                               // Text was reset by machine::boot before anything logged.
                               overlay::add_layer(100, draw_console);
                               overlay::add_layer(200, draw_notify);
                           }});
}  // namespace
}  // namespace kxh::console

// -- plug-in side ----------------------------------------------------------------
using namespace kxh;

static int console_vprintf(const char* fmt, va_list ap) {
    char small[512];
    va_list ap2;
    va_copy(ap2, ap);
    int n = vsnprintf(small, sizeof small, fmt, ap);
    if (n < 0) {
        va_end(ap2);
        return n;
    }
    if (size_t(n) < sizeof small) {
        console::text(std::string_view(small, size_t(n)));
    } else {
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
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    console::notify(ms, buf);
}
}
