// Scenario commands around the C script runner:
//   expect-status "<text>" [within <time>]   the console's status line
//   expect-drawn-big <x> <y> <font> "<text>" text as big_bmp_printf draws it
//   expect-not-drawn-big <x> <y> <font> "<text>" and not drawn there
//   symbols write | remove | append "<line>"  the firmware symbol file
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host/core/shutdown_request.h"
#include "host/card/card.h"
#include "host/console/console.h"
#include "host/events/events.h"
#include "host/overlay/overlay.h"
#include "host/scenario/scenario.h"
#include "host/tasks/tasks.h"

namespace kxh::symbols {
std::string file_text();
void write_file();
const char* file_path();

namespace {

// Compares the console's whole status text with a[0], at least once. Without `within` the limit
// stays 0, so a mismatch on that first look fails at once; with it, frames run between looks until
// the text matches or the time is used up.
std::string cmd_expect_status(const std::vector<std::string>& a) {
    unsigned long long within = 0;
    if (a.size() == 3 && a[1] == "within") {
        if (!scenario::parse_ms(a[2], &within)) return "usage: expect-status \"TEXT\" [within TIME]";
    } else if (a.size() != 1) {
        return "usage: expect-status \"TEXT\" [within TIME]";
    }
    uint64_t start = clock::now_ms();
    for (;;) {
        std::string now = console::status_text();
        if (now == a[0]) return {};
        // The comparison comes before this time check, so a text that appears during the last
        // slice still passes.
        uint64_t spent = clock::now_ms() - start;
        if (spent >= within || frames_should_stop()) return "the status text is \"" + now + "\", expected \"" + a[0] + "\"";
        // Runs in slices of at most 10 ms so that a match is noticed early: with 25 ms allowed and
        // 20 spent, the next slice is 5. The return above guarantees spent < within, which keeps
        // this unsigned subtraction from wrapping.
        events::run_for(std::min<uint64_t>(within - spent, 10));
    }
}

// Both big-text commands end here; `want` selects the name used in messages and which outcome
// counts as success.
std::string check_drawn_big(const std::vector<std::string>& a, bool want) {
    long long x, y, font;
    const char* name = want ? "expect-drawn-big" : "expect-not-drawn-big";
    if (a.size() != 4 || !scenario::parse_int(a[0], &x) || !scenario::parse_int(a[1], &y) ||
        !scenario::parse_int(a[2], &font))
        return std::string("usage: ") + name + " X Y FONT \"TEXT\"";
    // The visible part is compared: what falls off the screen is not.
    std::string why = overlay::text_mismatch(unsigned(font), int(x), int(y), a[3], true);
    // This must come before the test of `want`: the reason is not empty, so expect-not-drawn-big
    // would otherwise pass without having compared anything. It depends on the opening words of
    // the overlay's message.
    if (why.rfind("nothing to compare", 0) == 0)
        return "nothing to compare: \"" + a[3] + "\" is empty or off the screen";
    // An empty `why` means the text matched. Matched and wanted, or mismatched and not wanted,
    // both succeed; the two returns below cover the remaining cases.
    if (why.empty() == want) return {};
    if (!want) return "the screen shows \"" + a[3] + "\" in big text at (" + a[0] + ", " + a[1] + ")";
    return "the screen does not show \"" + a[3] + "\" in big text at (" + a[0] + ", " + a[1] + "): " + why;
}
std::string cmd_expect_drawn_big(const std::vector<std::string>& a) { return check_drawn_big(a, true); }
std::string cmd_expect_not_drawn_big(const std::vector<std::string>& a) { return check_drawn_big(a, false); }

std::string cmd_symbols(const std::vector<std::string>& a) {
    std::string error;
    if (a.size() == 1 && a[0] == "write") {
        write_file();
        return {};
    }
    if (a.size() == 1 && a[0] == "remove") {
        card::Resolved r;
        if (!card::resolve(file_path(), &r, &error)) return "symbols remove: " + error;
        // A file that is already absent counts as removed, so the command can be repeated.
        if (r.exists && std::remove(r.host_path.c_str()) != 0) return "symbols remove: cannot remove";
        return {};
    }
    if (a.size() == 2 && a[0] == "append") {
        std::string text;
        card::read(file_path(), &text, &error);
        // The file is rewritten whole, with a newline added only after the new line. Existing text
        // that lacks a final newline is therefore joined to it: "A" followed by an append of "B"
        // gives "AB".
        if (!card::write(file_path(), text + a[1] + "\n", &error)) return "symbols append: " + error;
        return {};
    }
    return "usage: symbols write | remove | append \"LINE\"";
}

// Before boot: the words these commands need, so a typo fails before anything runs.
std::string check_expect_status(const std::vector<std::string>& a) {
    // Only whether the time parses matters here; cmd_expect_status parses it again for its value.
    unsigned long long ms;
    if (a.size() == 1 || (a.size() == 3 && a[1] == "within" && scenario::parse_ms(a[2], &ms))) return "";
    return "usage: expect-status \"TEXT\" [within TIME]";
}
std::string check_big(const std::vector<std::string>& a) {
    // One variable takes all three numbers because their values are dropped.
    long long v;
    if (a.size() != 4 || !scenario::parse_int(a[0], &v) || !scenario::parse_int(a[1], &v) || !scenario::parse_int(a[2], &v))
        return "usage: <x> <y> <font> \"TEXT\" (numbers, then the text)";
    return "";
}
// Accepts the same forms as cmd_symbols, so a new action has to be added to both.
std::string check_symbols(const std::vector<std::string>& a) {
    if ((a.size() == 1 && (a[0] == "write" || a[0] == "remove")) || (a.size() == 2 && a[0] == "append")) return "";
    return "usage: symbols write | remove | append \"LINE\"";
}

// The handler that runs the command comes first, then the check made before boot.
scenario::CommandRegistrar r1("expect-status", "\"<text>\" [within <time>]",
                              "the console's status text is that text (with `within`, frames run until it is)",
                              cmd_expect_status, check_expect_status);
scenario::CommandRegistrar r2("expect-drawn-big", "<x> <y> <font> \"<text>\"",
                              "the screen shows that text at (x, y) as `big_bmp_printf` draws it, judged as `expect-drawn` judges", cmd_expect_drawn_big,
                              check_big);
scenario::CommandRegistrar r4("expect-not-drawn-big", "<x> <y> <font> \"<text>\"",
                              "the screen does not show that big text there", cmd_expect_not_drawn_big, check_big);
scenario::CommandRegistrar r3("symbols", "write | remove | append \"<line>\"",
                              "writes the firmware symbol file, removes it, or appends a line to it", cmd_symbols,
                              check_symbols);

}  // namespace
}  // namespace kxh::symbols
