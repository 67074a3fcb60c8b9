// Saved settings: KX/SETTINGS/<module>.cfg
//
//   # comment
//   skyflash_enabled = 1
//
// One "name = value" per line, value a decimal or 0x-hex int; blank lines and
// lines starting with # are ignored; anything else is reported and skipped.
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "loader.h"

namespace kxh::loader {
namespace {
// Strips blanks from both ends, and the carriage return that a file with CRLF line ends leaves
// before each newline. A string of nothing but blanks comes back empty, which parse_cfg relies on
// to skip blank lines.
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}
bool valid_name(const std::string& n) {
    if (n.empty()) return false;
    // The cast matters: isalnum is undefined for a negative char, which a byte above 127 may be.
    for (char c : n)
        if (!isalnum((unsigned char)c) && c != '_') return false;
    return true;
}
}  // namespace

CfgFile parse_cfg(const std::string& text) {
    CfgFile out;
    size_t pos = 0;
    int line_no = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // A last line without a newline still counts; pos then lands past the end and stops the
        // loop.
        if (nl == std::string::npos) nl = text.size();
        std::string line = trim(text.substr(pos, nl - pos));
        pos = nl + 1;
        line_no++;
        if (line.empty() || line[0] == '#') continue;
        std::string where = "line " + std::to_string(line_no) + ": ";
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            out.problems.push_back(where + "expected 'name = value'");
            continue;
        }
        std::string name = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        if (!valid_name(name)) {
            out.problems.push_back(where + "bad setting name '" + name + "'");
            continue;
        }
        errno = 0;
        char* end = nullptr;
        long long v = strtoll(value.c_str(), &end, 0);
        // The range spans both signed and unsigned 32-bit values, so -1 and 0xFFFFFFFF
        // (4294967295) both pass. An empty value needs its own test, since strtoll leaves end at
        // the terminator there, as it does after a good number.
        if (value.empty() || *end || errno || v < INT_MIN || v > UINT_MAX) {
            out.problems.push_back(where + "value of " + name + " is not a 32-bit integer: '" + value + "'");
            continue;
        }
        bool replaced = false;
        // A repeated name overwrites the earlier entry in place, so each name appears once, at its
        // first position.
        for (auto& s : out.settings)
            if (s.name == name) {
                s.value = v;
                replaced = true;
                out.problems.push_back(where + name + " given again; the later value counts");
            }
        if (!replaced) out.settings.push_back({name, v});
    }
    return out;
}

// The output reads back through parse_cfg: the heading lines start with # and values are written
// in decimal.
std::string format_cfg(const std::string& module, const std::vector<Setting>& settings) {
    std::string s = "# Saved settings of " + module + ", written by kxhost.\n# name = value\n";
    for (auto& st : settings) s += st.name + " = " + std::to_string(st.value) + "\n";
    return s;
}
}  // namespace kxh::loader
