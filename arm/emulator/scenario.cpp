#include "arm/emulator/scenario.h"
#include "arm/common/failure.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/overlay/overlay.h"

namespace kxb {
namespace {

using kx::fail;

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

bool parse_int(const std::string& s, long long& v) {
    char* end = nullptr;
    v = strtoll(s.c_str(), &end, 0);
    return !s.empty() && end && *end == 0;
}

}  // namespace

bool run_command(Bench& b, const std::string& line, std::string* error) {
    std::vector<std::string> t;
    if (!tokenize(line, t, error))
        return false;
    if (t.empty())
        return true;
    const std::string& c = t[0];
    auto need = [&](size_t n) {
        if (t.size() < n + 1)
            return fail(error, c + ": needs " + std::to_string(n) + " argument(s)");
        return true;
    };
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
    if (c == "run")
        return need(1) && num(1, v) && (v >= 0 || fail(error, "run: " + t[1] + " is not a time (ms, 0 or more)")) &&
               b.run_for(uint64_t(v), error);
    if (c == "prop")
        return need(2) && num(1, v) && num(2, v2) && b.property(uint32_t(v), uint32_t(v2), error);
    if (c == "menu") {
        if (!need(1))
            return false;
        for (const std::string& l : b.menu_labels(t[1]))
            printf("%s: %s\n", t[1].c_str(), l.c_str());
        return true;
    }
    if (c == "draw" || c == "select") {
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
    if (c == "expect") {
        if (!need(1))
            return false;
        if (b.console().find(t[1]) == std::string::npos)
            return fail(error, "expect: console does not hold \"" + t[1] + "\"");
        return true;
    }
    if (c == "expect-draw" || c == "expect-no-draw") {
        if (!need(1))
            return false;
        bool at = t.size() >= 4;
        if (at && (!num(2, v) || !num(3, v2)))
            return false;
        for (const DrawOp& d : b.draws())
            if (d.kind == "text" && d.text == t[1] && (!at || (d.x == v && d.y == v2))) {
                if (c == "expect-no-draw")
                    return fail(error, "expect-no-draw: \"" + t[1] + "\" was drawn");
                return true;
            }
        if (c == "expect-no-draw")
            return true;
        return fail(error, "expect-draw: \"" + t[1] + "\" was not drawn" +
                               (at ? " at " + t[2] + ", " + t[3] : std::string()));
    }
    if (c == "expect-draws") {
        if (!need(1) || !num(1, v))
            return false;
        long long n = 0;
        for (const DrawOp& d : b.draws())
            n += d.kind == "text";
        if (n != v)
            return fail(error, "expect-draws: " + std::to_string(n) + " texts were drawn, not " + t[1]);
        return true;
    }
    if (c == "clear") {
        b.clear_draws();
        kxh::overlay::clear();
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
        n++;
        std::string why;
        if (!run_command(b, line, &why))
            return fail(error, "line " + std::to_string(n) + ": " + why);
    }
    return true;
}

}  // namespace kxb
