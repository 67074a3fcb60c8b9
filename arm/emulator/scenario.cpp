/*
 * Drives a Bench from a text script, one command per line. run_scenario reads the lines and hands
 * each to run_command, which splits it into words, parses the numbers or times it needs and then
 * calls the bench or the overlay. State lasts between lines in the bench and the overlay, so order
 * matters: a check sees what earlier commands ran, printed or drew. Console checks look from the
 * bench's scenario_mark onward, which the mark command moves. The first failure ends the run, with
 * its reason passed up through the error string.
 */
#include "arm/emulator/scenario.h"
#include "arm/common/failure.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "shared/overlay/overlay.h"

namespace kxb {
namespace {

using kx::fail;

// Quotes and # are special just at the start of a word: a"b stays as it is, and x#y is one word. A
// quoted word has no escapes and may be empty, which is why some commands test for empty text.
// Words found before an unterminated quote are left in out.
bool tokenize(const std::string& line, std::vector<std::string>& out, std::string* error) {
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            i++;
        if (i >= line.size() || line[i] == '#')
            break;
        std::string tok;
        if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos)
                return fail(error, "unterminated quote");
            tok = line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                tok += line[i++];
        }
        out.push_back(tok);
    }
    return true;
}

// Base 0 lets the prefix choose: 16, 0x10 and 020 all give sixteen. The empty string needs its own
// test, because strtoll leaves end on the terminator there too. v is written even when the parse
// fails.
bool parse_int(const std::string& s, long long& v) {
    char* end = nullptr;
    v = strtoll(s.c_str(), &end, 0);
    return !s.empty() && end && *end == 0;
}

// Times as kxhost's scenarios write them: "250", "250ms", "2s", "1.5s".
bool parse_ms(const std::string& s, uint64_t& ms) {
    // strtod reports overflow through errno and does not reset it, so a stale value would reject a
    // good time. For "1.5s" it stops at "s", the factor becomes 1000 and ms is 1500.
    char* end = nullptr;
    errno = 0;
    double v = strtod(s.c_str(), &end);
    if (s.empty() || end == s.c_str() || errno || !std::isfinite(v) || v < 0)
        return false;
    std::string unit = end;
    double factor = unit.empty() || unit == "ms" ? 1 : unit == "s" ? 1000 : 0;
    // A factor of 0 marks an unknown unit. The upper limit keeps the rounded product well inside
    // what llround can return.
    if (!factor || v * factor > 1e12)
        return false;
    ms = uint64_t(std::llround(v * factor));
    return true;
}

// The camera properties scenarios name, as in kxhost.
bool prop_id(const std::string& s, long long& id) {
    static const struct { const char* name; uint32_t id; } props[] = {
        {"PROP_ISO", 0x80000007},
        {"PROP_MVR_REC_START", 0x80030033},
    };
    for (auto& p : props)
        if (s == p.name) {
            id = p.id;
            return true;
        }
    // A property missing from the table can still be given by its number.
    return parse_int(s, id);
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". The needle must not be empty,
// or the search would never move on; expect-count rejects that first.
size_t count_of(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size()))
        n++;
    return n;
}

}  // namespace

bool run_command(Bench& b, const std::string& line, std::string* error) {
    std::vector<std::string> t;
    if (!tokenize(line, t, error))
        return false;
    if (t.empty())
        return true;
    const std::string& c = t[0];
    // Checks a minimum, so extra words pass unless a command tests for them itself. t[0] is the
    // command, hence n + 1.
    auto need = [&](size_t n) {
        if (t.size() < n + 1)
            return fail(error, c + ": needs " + std::to_string(n) + " argument(s)");
        return true;
    };
    // Indexes t directly, so need must have succeeded first; the && and || chains below rely on
    // that order.
    auto num = [&](size_t i, long long& v) {
        if (!parse_int(t[i], v))
            return fail(error, c + ": \"" + t[i] + "\" is not a number");
        return true;
    };
    long long v = 0, v2 = 0;
    if (c == "load")
        return need(1) && b.load_module(t[1], error);
    if (c == "init")
        return b.init_modules(error);
    if (c == "deinit")
        return b.deinit_modules(error);
    if (c == "wait" || c == "run") {  // "run MS": the bench's older name
        uint64_t ms = 0;
        return need(1) && (parse_ms(t[1], ms) || fail(error, c + ": " + t[1] + " is not a time (250, 250ms, 2s)")) &&
               b.run_for(ms, error);
    }
    if (c == "prop") {
        if (!need(2))
            return false;
        if (!prop_id(t[1], v))
            return fail(error, "prop: unknown property '" + t[1] + "'");
        return num(2, v2) && b.property(uint32_t(v), uint32_t(v2), error);
    }
    if (c == "menu") {
        if (!need(1))
            return false;
        for (const std::string& l : b.menu_labels(t[1]))
            printf("%s: %s\n", t[1].c_str(), l.c_str());
        return true;
    }
    if (c == "draw" || c == "select") {
        // Index of the first path word, after the number that select takes. Asking for first + 1
        // arguments means the path has at least two words.
        size_t first = c == "select" ? 2 : 1;
        if (!need(first + 1))
            return false;
        if (c == "select" && !num(1, v))
            return false;
        std::vector<std::string> path(t.begin() + long(first), t.end());
        uint32_t e = b.find_entry(path, error);
        if (!e)
            return false;
        return c == "draw" ? b.draw_entry(e, error) : b.select_entry(e, int(v), error);
    }
    if (c == "set") {
        if (!need(2) || !num(2, v))
            return false;
        uint32_t a = b.symbol(t[1]);
        if (!a)
            return fail(error, "set: no symbol " + t[1]);
        // Keeps the low 32 bits, so -1 is stored as 0xffffffff, which get prints as -1.
        b.wr32(a, uint32_t(v));
        return true;
    }
    if (c == "get") {
        if (!need(1))
            return false;
        uint32_t a = b.symbol(t[1]);
        if (!a)
            return fail(error, "get: no symbol " + t[1]);
        printf("%s = %d (0x%08x)\n", t[1].c_str(), int32_t(b.rd32(a)), b.rd32(a));
        return true;
    }
    if (c == "call") {
        if (!need(1))
            return false;
        uint32_t a = b.symbol(t[1]);
        if (!a)
            return fail(error, "call: no symbol " + t[1]);
        // All arguments are parsed before the call, so a bad number means no guest code runs.
        std::vector<uint32_t> args;
        for (size_t i = 2; i < t.size(); i++) {
            if (!num(i, v))
                return false;
            args.push_back(uint32_t(v));
        }
        uint32_t r = 0;
        if (!b.call(a, args, &r, error))
            return false;
        printf("%s() = %d (0x%08x)\n", t[1].c_str(), int32_t(r), r);
        return true;
    }
    // The console since the last mark, as kxhost's scenarios read its transcript.
    std::string seen = b.console().substr(std::min(b.scenario_mark, b.console().size()));
    if (c == "expect") {
        uint64_t within = 0;
        if (!need(1) || t[1].empty())
            return fail(error, "expect: needs a text");
        if (t.size() == 4 && t[2] == "within") {
            if (!parse_ms(t[3], within))
                return fail(error, "expect: " + t[3] + " is not a time");
        } else if (t.size() != 2) {
            return fail(error, "expect: \"<text>\" [within <time>]");
        }
        // Looks before running and once more after the last slice. With 25 ms it runs 10, 10 and
        // 5, looking four times; with no "within" it looks once and runs nothing. The break keeps
        // within - spent from wrapping below zero.
        for (uint64_t spent = 0;; spent += 10) {
            // Searches the live console, since seen was copied before the loop ran the guest and
            // would miss new output.
            if (b.console().find(t[1], std::min(b.scenario_mark, b.console().size())) != std::string::npos)
                return true;
            if (spent >= within)
                break;
            if (!b.run_for(std::min<uint64_t>(within - spent, 10), error))
                return false;
        }
        return fail(error, "expect: console does not hold \"" + t[1] + "\"" +
                               (within ? " within " + std::to_string(within) + " ms" : ""));
    }
    if (c == "expect-not") {
        if (!need(1) || t[1].empty())
            return fail(error, "expect-not: needs a text");
        // Looks once at what is already there, so the guest must have been run far enough by
        // earlier commands.
        if (seen.find(t[1]) != std::string::npos)
            return fail(error, "expect-not: console holds \"" + t[1] + "\"");
        return true;
    }
    if (c == "expect-count") {
        if (!need(2) || !num(2, v))
            return false;
        // A negative count has to be refused here, because the comparison below converts it to
        // size_t.
        if (t[1].empty() || v < 0)
            return fail(error, "expect-count: \"<text>\" <n>, n 0 or more");
        size_t got = count_of(seen, t[1]);
        if (got != size_t(v))
            return fail(error, "expect-count: \"" + t[1] + "\" seen " + std::to_string(got) + " time(s), not " + t[2]);
        return true;
    }
    if (c == "mark") {
        // Stores a position and erases nothing: later checks skip the text before it. run_scenario
        // does not reset it.
        b.scenario_mark = b.console().size();
        return true;
    }
    if (c == "echo") {
        if (!need(1))
            return false;
        // Every word, as kxhost's echo writes them.
        std::string text;
        // Words are joined by single spaces, so spacing survives just inside quotes.
        for (size_t i = 1; i < t.size(); i++) text += (i > 1 ? " " : "") + t[i];
        b.log(text);
        return true;
    }
    // The overlay shows exactly that text there (kxhost's check, on the same overlay).
    if (c == "expect-drawn" || c == "expect-not-drawn") {
        if (!need(4) || !num(1, v) || !num(2, v2))
            return false;
        long long font = 0;
        if (!num(3, font))
            return false;
        std::string why = kx::overlay::text_mismatch(unsigned(font), int(v), int(v2), t[4]);
        bool shown = why.empty();
        // One comparison serves both commands: expect-drawn fails when the text is not shown,
        // expect-not-drawn when it is.
        if (shown != (c == "expect-drawn"))
            return fail(error, c + ": the screen " + (shown ? "shows" : "does not show") + " \"" + t[4] + "\" at " +
                                   t[1] + ", " + t[2] + " in font " + t[3] + (shown ? "" : ": " + why));
        return true;
    }
    if (c == "fill") {
        long long k[5];
        if (!need(5))
            return false;
        for (int i = 0; i < 5; i++)
            if (!num(size_t(i) + 1, k[i]))
                return false;
        if (k[0] < 0 || k[0] > 255)
            return fail(error, "fill: colour " + t[1] + " is not a palette index 0..255");
        // Held until the command returns, so the fill is done under the overlay's lock.
        std::lock_guard g(kx::overlay::lock());
        kx::overlay::framebuffer().fill(int(k[0]), int(k[1]), int(k[2]), int(k[3]), int(k[4]));
        return true;
    }
    if (c == "expect-draws") {
        if (!need(1) || !num(1, v))
            return false;
        long long n = 0;
        // Adds 1 for each text operation and 0 for other kinds. The mark plays no part here.
        for (const DrawOp& d : b.draws())
            n += d.kind == "text";
        if (n != v)
            return fail(error, "expect-draws: " + std::to_string(n) + " texts were drawn, not " + t[1]);
        return true;
    }
    if (c == "clear") {
        // Both records go together: expect-draws and draws read the bench's list, while
        // expect-drawn asks the overlay.
        b.clear_draws();
        kx::overlay::clear();
        return true;
    }
    if (c == "screenshot")
        return need(1) && b.screenshot(t[1], error);
    if (c == "draws") {
        for (const DrawOp& d : b.draws())
            if (d.kind == "text")
                printf("text %d,%d font 0x%06x: %s\n", d.x, d.y, d.font, d.text.c_str());
        return true;
    }
    if (c == "irq") {
        // Sources by name or number; several queue up (and nest where the
        // handler lets them).
        std::vector<uint32_t> sources;
        // Names are tried before numbers, and num has already set the error when a word is
        // neither. The interrupt is raised after the whole list has parsed.
        for (size_t i = 1; i < t.size(); i++) {
            if (t[i] == "short")
                sources.push_back(KXFW_IRQ_SHORT);
            else if (t[i] == "nesting")
                sources.push_back(KXFW_IRQ_NESTING);
            else if (num(i, v))
                sources.push_back(uint32_t(v));
            else
                return false;
        }
        if (sources.empty())
            sources.push_back(KXFW_IRQ_SHORT);
        return b.interrupt(sources, error);
    }
    if (c == "count") {
        printf("instructions: %llu\n", (unsigned long long)b.instructions());
        return true;
    }
    return fail(error, "unknown command \"" + c + "\"");
}

bool run_scenario(Bench& b, std::istream& in, std::string* error) {
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so the number in the error matches the script.
        n++;
        // A separate string for the reason lets the line number go in front of it.
        std::string why;
        if (!run_command(b, line, &why))
            return fail(error, "line " + std::to_string(n) + ": " + why);
    }
    return true;
}

}  // namespace kxb
