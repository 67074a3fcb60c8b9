/*
 * Reads scenario text and carries it out line by line through a registry of named commands, which
 * registrar objects fill before main. The text can pass through twice: check_text splits each line
 * and asks the command's check about its words, and run_text splits it again and calls the
 * command's function. Both stop at the first line that fails, but check_text hands back the reason
 * while run_text logs it and returns an exit status. During a run a stop request outranks a
 * command's own error. The number parsers here also serve the commands' functions and checks.
 */
#include "scenario.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "host/core/core.h"
#include "host/tasks/tasks.h"
#include "host/core/shutdown_request.h"

namespace kxh::scenario {
namespace {
// usage holds the words after the name, without the name itself. check may be empty and is tested
// before use; fn is called untested, so every command must supply it.
struct Command { std::string usage, description; CommandFn fn; CommandFn check; };
// A static inside a function is built on first use, so registrars in other source files can run in
// any order. The map's sorting gives the name order of the listings.
std::map<std::string, Command>& registry() {
    static std::map<std::string, Command> r;
    return r;
}
}  // namespace

// Registering a name again replaces the earlier entry without notice.
void register_command(const std::string& name, const std::string& usage, const std::string& description, CommandFn fn,
                      CommandFn check) {
    registry()[name] = {usage, description, std::move(fn), std::move(check)};
}

std::string command_table() {
    // A '|' inside a cell would end it.
    auto cell = [](const std::string& s) {
        std::string r;
        for (char c : s) r += c == '|' ? std::string("\\|") : std::string(1, c);
        return r;
    };
    std::string t = "| command | meaning |\n|---|---|\n";
    for (auto& [name, c] : registry())
        t += "| `" + cell(c.usage.empty() ? name : name + " " + c.usage) + "` | " + cell(c.description) + " |\n";
    return t;
}

std::string command_names() {
    std::string s;
    for (auto& [name, c] : registry()) s += (s.empty() ? "" : ", ") + name;
    return s;
}

// Runs no command. Lines that are blank or hold only a comment give no words and pass, yet they
// count, so the reported number matches the file.
bool check_text(const std::string& text, const std::string& name, std::string* error) {
    std::istringstream in(text);
    std::string line;
    int line_no = 0;
    while (std::getline(in, line)) {
        line_no++;
        std::vector<std::string> words;
        std::string why;
        // When split fails it has filled why, and the && skips the lookup, so its reason goes
        // straight to the error below.
        if (split(line, &words, &why) && !words.empty()) {
            auto it = registry().find(words[0]);
            if (it == registry().end())
                why = "unknown command '" + words[0] + "' (commands: " + command_names() + ")";
            else if (it->second.check)
                why = it->second.check(std::vector<std::string>(words.begin() + 1, words.end()));
        }
        if (!why.empty()) {
            *error = name + ":" + std::to_string(line_no) + ": " + why;
            return false;
        }
    }
    return true;
}

bool read_file(const std::string& path, std::string* text, std::string* error) {
    // a folder opens as a stream: refuse it by name
    std::error_code ec;
    // The comma operator stores the message first and then makes false the returned value; the two
    // returns below do the same.
    if (std::filesystem::is_directory(path, ec)) return *error = path + " is a folder, not a scenario file", false;
    std::ifstream f(path, std::ios::binary);
    if (!f.is_open()) return *error = "cannot read " + path, false;
    std::stringstream ss;
    // Inserting an empty buffer would set failbit on ss, so an empty file skips it and gives empty
    // text, which counts as success.
    if (f.peek() != std::char_traits<char>::eof()) ss << f.rdbuf();
    if (f.bad()) return *error = "cannot read " + path, false;
    *text = ss.str();
    return true;
}

// On failure *words keeps the words found before the open quote, so callers must go by the return
// value.
bool split(const std::string& line, std::vector<std::string>* words, std::string* error) {
    words->clear();
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // Treating '\r' as a space lets files with CRLF line ends work, as getline removes only
        // the '\n'.
        if (c == ' ' || c == '\t' || c == '\r') {
            i++;
            continue;
        }
        // Tested only where a word would start: in a#b the # is an ordinary character, while in a
        // #b it begins a comment.
        if (c == '#') break;
        std::string w;
        // Quotes group only at the start of a word: a"b c" gives the words a"b and c". A quoted
        // word may be empty, so "" still counts as an argument.
        if (c == '"') {
            i++;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\' && i < line.size()) {
                    char e = line[i++];
                    // \n becomes a newline and any other escaped character stands for itself,
                    // which covers \" and \\.
                    w.push_back(e == 'n' ? '\n' : e);
                } else {
                    w.push_back(d);
                }
            }
            if (!closed) {
                *error = "missing closing quote";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w.push_back(line[i++]);
        }
        words->push_back(w);
    }
    return true;
}

// Reads the number, then takes whatever follows as the unit: "1.5s" gives 1.5 and "s", hence 1500.
// *ms is left alone on failure.
bool parse_ms(const std::string& s, unsigned long long* ms) {
    char* end = nullptr;
    errno = 0;
    double v = strtod(s.c_str(), &end);
    // strtod also accepts "inf" and "nan", so those are refused here with negatives, numbers out
    // of range and text without a number.
    if (s.empty() || end == s.c_str() || errno || !std::isfinite(v) || v < 0) return false;
    std::string unit = end;
    double factor;
    if (unit.empty() || unit == "ms") factor = 1;
    else if (unit == "s") factor = 1000;
    else return false;
    double r = v * factor;
    // The bound is applied before rounding, so the result is sure to fit the integer type.
    if (r > 1e12) return false;
    *ms = (unsigned long long)std::llround(r);
    return true;
}

bool parse_int(const std::string& s, long long* v) {
    char* end = nullptr;
    errno = 0;
    // Base 0 lets the prefix choose: "0x10" is 16 and "010" is octal, so 8.
    long long r = strtoll(s.c_str(), &end, 0);
    // An empty string would otherwise pass as 0, since strtoll stops at its terminator; errno
    // catches values too large for long long.
    if (s.empty() || *end || errno) return false;
    *v = r;
    return true;
}

// Returns 0 when all lines passed, 1 on a failing line, or shutdown_status() when the run was
// stopped.
int run_text(const std::string& text, const std::string& name) {
    std::istringstream in(text);
    std::string line;
    int line_no = 0;
    while (std::getline(in, line)) {
        // Tested before the line is counted, so the message names the last line handled, or 0 if
        // none was.
        if (frames_should_stop()) {
            kxh::log("scenario %s:%d: stopped by %s", name.c_str(), line_no, shutdown_reason());
            return shutdown_status();
        }
        line_no++;
        std::vector<std::string> words;
        std::string error;
        if (!split(line, &words, &error)) {
            kxh::log("scenario %s:%d: %s", name.c_str(), line_no, error.c_str());
            return 1;
        }
        if (words.empty()) continue;
        auto it = registry().find(words[0]);
        if (it == registry().end()) {
            kxh::log("scenario %s:%d: unknown command '%s' (commands: %s)", name.c_str(), line_no, words[0].c_str(),
                     command_names().c_str());
            return 1;
        }
        std::vector<std::string> args(words.begin() + 1, words.end());
        error = it->second.fn(args);
        // What the command woke (a task started by a press) runs to its next sleep
        // before the next command looks or acts.
        clock::wait_idle(10000);
        // Comes before the error test: a stop can cut an expect short, and the run should then
        // report the stop, not the text as missing.
        if (frames_should_stop()) {
            kxh::log("scenario %s:%d: stopped by %s", name.c_str(), line_no, shutdown_reason());
            return shutdown_status();
        }
        if (!error.empty()) {
            kxh::log("scenario %s:%d: %s", name.c_str(), line_no, error.c_str());
            return 1;
        }
    }
    // Covers a stop that arrives after the loop's last test, or a text with no lines, so a stopped
    // run is not logged as passed.
    if (frames_should_stop()) {
        kxh::log("scenario %s:%d: stopped by %s", name.c_str(), line_no, shutdown_reason());
        return shutdown_status();
    }
    kxh::log("scenario %s: passed", name.c_str());
    return 0;
}

int run_file(const std::string& path) {
    // a folder opens as a stream and reads as an empty scenario that passes
    std::error_code ec;
    std::ifstream f;
    // For a folder the stream stays unopened, so the is_open test below reports it like any
    // unreadable file.
    if (!std::filesystem::is_directory(path, ec)) f.open(path, std::ios::binary);
    std::stringstream ss;
    if (f.is_open() && f.peek() != std::char_traits<char>::eof()) ss << f.rdbuf();
    if (!f.is_open() || f.bad()) {
        kxh::log("scenario %s: cannot read it", path.c_str());
        return 1;
    }
    return run_text(ss.str(), path);
}

std::string usage_of(const std::string& name) {
    auto it = registry().find(name);
    return it == registry().end() ? std::string() : name + " " + it->second.usage;
}
}  // namespace kxh::scenario
