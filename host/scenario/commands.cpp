// The core scenario commands.
#include <algorithm>

#include "host/core/shutdown_request.h"
#include "host/console/console.h"
#include "host/core/core.h"
#include "host/events/events.h"
#include "host/overlay/overlay.h"
#include "host/tasks/tasks.h"
#include "scenario.h"

namespace kxh::scenario {
// Implements the core scenario commands as functions that take a line's words and return an error
// text, empty on success. Registrar objects at the end hand each function to the command registry
// as the program's statics are constructed, some with a check that judges the words before boot.
// The commands that look for text search the console transcript from one shared offset, which
// `mark` moves forward and boot sets back to zero. `wait` and `expect ... within` advance the
// simulation through events::run_for, so a text that needs frames to appear needs one of them
// first.
std::string usage_of(const std::string& name);
namespace {
// Transcript size at the last `mark`; the expect commands search from here on. Zero covers the
// whole transcript.
size_t mark_at = 0;

std::string usage(const char* name) { return "usage: " + usage_of(name); }

// Counts without overlap, since each search resumes past the whole previous match: "aa" occurs
// twice in "aaaa" and once in "aaa". An empty needle must return early, because it matches
// everywhere and the step of zero would keep the loop on the same spot forever.
size_t count_of(const std::string& hay, const std::string& needle) {
    if (needle.empty()) return 0;
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size())) n++;
    return n;
}

// Writes each newline as a backslash and n, so that a quoted text does not break the error message
// over several lines.
std::string shown(const std::string& s) {
    std::string o;
    for (char c : s) o += c == '\n' ? std::string("\\n") : std::string(1, c);
    return o;
}

// The caller may use *b only after true; *error is written only on false.
bool parse_button(const std::string& s, events::Button* b, std::string* error) {
    if (events::button_from_name(s, b)) return true;
    *error = "unknown button '" + s + "'";
    return false;
}

std::string cmd_wait(const std::vector<std::string>& a) {
    unsigned long long ms;
    if (a.size() != 1 || !parse_ms(a[0], &ms)) return usage("wait");
    events::run_for(ms);
    return {};
}

// Looks once before running any frame, so text already there passes at once, and without `within`
// that single look decides. With `within 25`, and a clock that advances by just what is asked, it
// runs slices of 10, 10 and 5 ms and looks after each. The search comes before the time test, so
// text that arrives in the last slice still counts.
std::string cmd_expect(const std::vector<std::string>& a) {
    unsigned long long within = 0;
    if (a.size() == 3 && a[1] == "within") {
        if (!parse_ms(a[2], &within)) return usage("expect");
    } else if (a.size() != 1) {
        return usage("expect");
    }
    // An empty text is found in any transcript, so the command would pass without testing
    // anything.
    if (a[0].empty()) return "expect: empty text";
    uint64_t start = clock::now_ms();
    for (;;) {
        if (console::transcript(mark_at).find(a[0]) != std::string::npos) return {};
        // Measured on the clock instead of summing the slices, so a run that takes longer than
        // asked is counted in full.
        uint64_t spent = clock::now_ms() - start;
        // Leaving once spent reaches within also keeps the unsigned subtraction below from
        // wrapping round. A stop request ends the wait early and reports the text as not seen.
        if (spent >= within || frames_should_stop()) break;
        events::run_for(std::min<uint64_t>(within - spent, 10));
    }
    return "expected \"" + shown(a[0]) + "\"" + (within ? " within " + std::to_string(within) + " ms" : "") +
           ", not seen";
}

// Judges only what has been written by now and runs no frames; a script that wants to rule out
// later text has to `wait` first.
std::string cmd_expect_not(const std::vector<std::string>& a) {
    if (a.size() != 1 || a[0].empty()) return usage("expect-not");
    if (console::transcript(mark_at).find(a[0]) != std::string::npos)
        return "\"" + shown(a[0]) + "\" seen, expected its absence";
    return {};
}

std::string cmd_expect_count(const std::vector<std::string>& a) {
    long long n;
    if (a.size() != 2 || a[0].empty() || !parse_int(a[1], &n) || n < 0) return usage("expect-count");
    size_t got = count_of(console::transcript(mark_at), a[0]);
    // The cast is sound because negative counts were refused above; a count of 0 is allowed and
    // demands absence.
    if (got != size_t(n))
        return "expected \"" + shown(a[0]) + "\" " + std::to_string(n) + " time(s), seen " + std::to_string(got);
    return {};
}

std::string cmd_mark(const std::vector<std::string>& a) {
    if (!a.empty()) return usage("mark");
    // Later searches start at this offset, so a text that begins before the mark and ends after it
    // is not found.
    mark_at = console::transcript_size();
    return {};
}

std::string cmd_expect_drawn(const std::vector<std::string>& a) {
    long long x, y, font;
    if (a.size() != 4 || !parse_int(a[0], &x) || !parse_int(a[1], &y) || !parse_int(a[2], &font))
        return usage("expect-drawn");
    // An empty result means the text matches; otherwise it is the reason, which is appended to the
    // error.
    std::string why = overlay::text_mismatch(unsigned(font), int(x), int(y), a[3]);
    if (!why.empty())
        return "the screen does not show \"" + shown(a[3]) + "\" at (" + a[0] + ", " + a[1] + ") in font " + a[2] +
               ": " + why;
    return {};
}

std::string cmd_expect_not_drawn(const std::vector<std::string>& a) {
    long long x, y, font;
    if (a.size() != 4 || !parse_int(a[0], &x) || !parse_int(a[1], &y) || !parse_int(a[2], &font))
        return usage("expect-not-drawn");
    if (overlay::shows_text(unsigned(font), int(x), int(y), a[3]))
        return "the screen shows \"" + shown(a[3]) + "\" at (" + a[0] + ", " + a[1] + "), expected it absent";
    return {};
}

std::string cmd_fill(const std::vector<std::string>& a) {
    long long v[5];
    if (a.size() != 5) return usage("fill");
    for (int i = 0; i < 5; i++)
        if (!parse_int(a[size_t(i)], &v[i])) return usage("fill");
    // A palette index; 300 is a typo, not colour 44.
    if (v[0] < 0 || v[0] > 255) return "fill: colour " + a[0] + " is not a palette index 0..255";
    // Held until the function returns, so the whole fill happens under the overlay's lock.
    std::lock_guard g(overlay::lock());
    overlay::framebuffer().fill(int(v[0]), int(v[1]), int(v[2]), int(v[3]), int(v[4]));
    return {};
}

std::string cmd_screenshot(const std::vector<std::string>& a) {
    if (a.size() != 1 || a[0].empty()) return usage("screenshot");
    std::string path = a[0];
    // With an output folder of "out", "a.png" becomes "out/a.png"; an absolute path, or any path
    // when no folder is set, stays as given. Indexing path[0] relies on the empty name being
    // refused above.
    if (path[0] != '/' && !config().out_dir.empty()) path = config().out_dir + "/" + path;
    std::string error;
    if (!overlay::save_png(path, &error)) return error;
    kxh::log("screenshot %s", path.c_str());
    return {};
}

// press, hold, release: one button name, then act on it.
template <class Act>
std::string button_command(const char* name, const std::vector<std::string>& a, Act act) {
    events::Button b;
    std::string e;
    if (a.size() != 1) return usage(name);
    if (!parse_button(a[0], &b, &e)) return e;
    act(b);
    return {};
}
std::string cmd_press(const std::vector<std::string>& a) {
    return button_command("press", a, [](events::Button b) { events::press(b); });
}
// Sends only the down event, so a script pairs it with `release`.
std::string cmd_hold(const std::vector<std::string>& a) {
    return button_command("hold", a, [](events::Button b) { events::button(b, true); });
}
std::string cmd_release(const std::vector<std::string>& a) {
    return button_command("release", a, [](events::Button b) { events::button(b, false); });
}

std::string cmd_prop(const std::vector<std::string>& a) {
    uint32_t id;
    long long v;
    if (a.size() != 2) return usage("prop");
    if (!events::prop_id(a[0], &id)) return "unknown property '" + a[0] + "'";
    // The range joins signed and unsigned 32-bit values, so a property can be written either way.
    if (!parse_int(a[1], &v) || v < INT32_MIN || v > UINT32_MAX) return "property value '" + a[1] + "' is not a 32-bit int";
    // Keeps the 32-bit pattern: 4294967295 and -1 both set -1.
    events::set_prop_int(id, int32_t(uint32_t(v)));
    return {};
}

std::string cmd_frame_rate(const std::vector<std::string>& a) {
    long long n;
    if (a.size() != 1 || !parse_int(a[0], &n) || n < 1 || n > 1000) return usage("frame-rate");
    events::set_frame_rate(int(n));
    return {};
}

std::string cmd_time_scale(const std::vector<std::string>& a) {
    char* end = nullptr;
    if (a.size() != 1) return usage("time-scale");
    double v = strtod(a[0].c_str(), &end);
    // *end catches trailing text such as "2x". Writing !(v > 0) instead of v <= 0 also refuses
    // NaN, and an empty word, which strtod turns into 0, fails here too.
    if (*end || !(v > 0) || v > 1e6) return usage("time-scale");
    config().time_scale = v;
    return {};
}

std::string cmd_echo(const std::vector<std::string>& a) {
    std::string s;
    // Words are joined by single spaces, so quotes and wider gaps between words in the script do
    // not reach the log.
    for (auto& w : a) s += (s.empty() ? "" : " ") + w;
    kxh::log_text(s);
    return {};
}

// Checks before boot: the words a command will accept, not what it will find.
std::string check_wait(const std::vector<std::string>& a) {
    unsigned long long ms;
    return a.size() == 1 && parse_ms(a[0], &ms) ? std::string() : usage("wait");
}
std::string check_expect(const std::vector<std::string>& a) {
    unsigned long long ms;
    if (a.size() == 1 || (a.size() == 3 && a[1] == "within" && parse_ms(a[2], &ms))) return {};
    return usage("expect");
}
// Takes the command's name so that `press`, `hold` and `release` can share it and still report
// their own usage.
std::string check_button(const char* name, const std::vector<std::string>& a) {
    events::Button b;
    std::string e;
    if (a.size() != 1) return usage(name);
    return parse_button(a[0], &b, &e) ? std::string() : e;
}
// Judges only the number; whether the property name is known is found out when the command runs.
std::string check_prop(const std::vector<std::string>& a) {
    long long v;
    if (a.size() != 2) return usage("prop");
    if (!parse_int(a[1], &v) || v < INT32_MIN || v > UINT32_MAX) return "property value '" + a[1] + "' is not a 32-bit int";
    return {};
}
std::string check_fill(const std::vector<std::string>& a) {
    long long c;
    if (a.size() == 5 && parse_int(a[0], &c) && (c < 0 || c > 255))
        return "fill: colour " + a[0] + " is not a palette index 0..255";
    return {};
}

// Repeats the limits of cmd_frame_rate; change both together, or a script could pass here and fail
// midway through the run.
std::string check_frame_rate(const std::vector<std::string>& a) {
    long long n;
    return a.size() == 1 && parse_int(a[0], &n) && n >= 1 && n <= 1000 ? std::string() : usage("frame-rate");
}

// The usage and description strings are also the rows of the printed command table, so editing
// them changes the documentation. A command registered without a check has its arguments judged
// only when its line runs.
CommandRegistrar r1("wait", "<time>", "run frames for that simulated time (500, 500ms, 2s)", cmd_wait, check_wait);
CommandRegistrar r2("expect", "\"<text>\" [within <time>]", "the text appears in the console or host log since the last `mark` (default: since boot); with `within`, frames run until it appears", cmd_expect, check_expect);
CommandRegistrar r3("expect-not", "\"<text>\"", "the text is absent since the last `mark`", cmd_expect_not);
CommandRegistrar r4("expect-count", "\"<text>\" <n>", "exactly n occurrences since the last `mark`", cmd_expect_count);
CommandRegistrar r5("mark", "", "later expects look only at newer text", cmd_mark);
CommandRegistrar r6("expect-drawn", "<x> <y> <font> \"<text>\"", "the framebuffer shows exactly that text drawn at (x, y) with the font word: glyphs in its colour, the rest of every cell in its background, or with background 0 clear of the text's colour (a blank is no wildcard)", cmd_expect_drawn);
CommandRegistrar r15("expect-not-drawn", "<x> <y> <font> \"<text>\"", "the framebuffer does not show that text there", cmd_expect_not_drawn);
CommandRegistrar r16("fill", "<colour> <x> <y> <width> <height>", "fills a framebuffer rectangle (to clear text before checking it is drawn again)", cmd_fill, check_fill);
CommandRegistrar r7("screenshot", "<file.png>", "PNG of the screen, relative to `--out` (default: current folder)", cmd_screenshot);
// The lambda binds the command's name, since a check receives only the words after it.
CommandRegistrar r8("press", "<button>", "press and release in the same frame: menu up down left right set play info trash wheel-left wheel-right half-shutter shutter record. Handlers see both; a script that polls whether a button is held (`camera.pressed`) may not, so use `hold` … `release` for it", cmd_press, [](const std::vector<std::string>& a) { return check_button("press", a); });
CommandRegistrar r9("hold", "<button>", "press only (a button as for `press`)", cmd_hold, [](const std::vector<std::string>& a) { return check_button("hold", a); });
CommandRegistrar r10("release", "<button>", "release only (a button as for `press`)", cmd_release,
                     [](const std::vector<std::string>& a) { return check_button("release", a); });
CommandRegistrar r11("prop", "<name|id> <int>", "set a camera property (PROP_ISO, PROP_SHUTTER, PROP_APERTURE, PROP_MVR_REC_START, 0x80000007)", cmd_prop, check_prop);
CommandRegistrar r12("frame-rate", "<1..1000>", "frames per simulated second", cmd_frame_rate, check_frame_rate);
CommandRegistrar r13("time-scale", "<n>", "simulated ms per real ms", cmd_time_scale);
CommandRegistrar r14("echo", "<text...>", "writes the text to the host log", cmd_echo);

// Without this reset, a mark left from before boot would hide text from the first expects.
FacilityRegistrar reg({.name = "scenario", .order = 3, .boot = [] { mark_at = 0; }});
}  // namespace
}  // namespace kxh::scenario
