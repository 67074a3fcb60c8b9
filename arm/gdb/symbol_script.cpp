#include "arm/gdb/symbol_script.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

namespace kx::gdb {
namespace {

// gdb's command line splits on blanks; a quoted name keeps them.
std::string quoted(const std::string& s) {
    if (s.find_first_of(" \t\"'\\") == std::string::npos)
        return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            q += '\\';
        q += c;
    }
    return q + "\"";
}

std::string hex(uint32_t v) {
    char b[16];
    snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

}  // namespace

std::string symbol_script(const std::vector<LoadedModule>& modules) {
    // Without confirm off, gdb asks before each line when sourced by hand.
    std::string s = "# The modules where the loader put them: source this in gdb after target remote.\n"
                    "set confirm off\n";
    for (const LoadedModule& m : modules) {
        s += "# " + m.name + "\n";
        std::string line = "add-symbol-file " + quoted(m.symbol_file);
        std::set<std::string> named;
        // A name given twice would mean nothing to gdb: the first (the loader's
        // first placed) stands for the others.
        for (const SectionAddress& sec : m.sections)
            if (named.insert(sec.name).second)
                line += " -s " + quoted(sec.name) + " " + hex(sec.address);
        s += line + "\n";
    }
    return s + "set confirm on\n";
}

bool write_symbol_script(const std::string& path, const std::vector<LoadedModule>& modules, std::string* error) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << symbol_script(modules);
        if (!out.flush()) {
            if (error)
                *error = path + ": cannot write: " + strerror(errno);
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        if (error)
            *error = path + ": cannot write: " + strerror(errno);
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace kx::gdb
