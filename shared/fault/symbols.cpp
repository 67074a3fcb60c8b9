// Code addresses to modules, functions and lines (see symbols.h).
#include "symbols.h"

#include <cxxabi.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

// Maps code addresses to the ranges that hold them, each range tied to an owner by index. Owners
// go in first, since a range is accepted only for an existing index. Look-ups go through find();
// locate() then takes the line from the owner's own line table or, without one, runs the external
// addr2line tool as a child process and parses the two lines it prints.
extern char** environ;

namespace kx::fault {

namespace {
// C++ names as their source spells them.
std::string demangled(const std::string& name) {
    // The prefix test is needed because __cxa_demangle also decodes bare type codes: a C function
    // named "i" would come back as "int".
    if (name.rfind("_Z", 0) != 0) return name;
    int status = 0;
    char* d = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    std::string out = status == 0 && d ? std::string(d) : name;
    free(d);
    return out;
}
}  // namespace

int CodeMap::add_owner(Owner o) {
    owners_.push_back(std::move(o));
    return int(owners_.size() - 1);
}

void CodeMap::add_range(int owner, uint64_t start, uint64_t size, std::string name, std::string section,
                        uint64_t file_address) {
    if (owner < 0 || size_t(owner) >= owners_.size() || size == 0) return;
    ranges_.push_back({owner, start, size, demangled(name), std::move(section), file_address});
}

void CodeMap::remove_owner(int owner) {
    // The owner's slot is blanked below, not erased: ids are indexes into owners_, so erasing one
    // would shift all later ids.
    std::erase_if(ranges_, [owner](const Range& r) { return r.owner == owner; });
    if (owner >= 0 && size_t(owner) < owners_.size()) owners_[size_t(owner)] = Owner{};
}

void CodeMap::clear() {
    owners_.clear();
    ranges_.clear();
}

const CodeMap::Range* CodeMap::find(uint64_t pc) const {
    // a function wins over the section holding it; the smallest function wins
    const Range* best = nullptr;
    for (const Range& r : ranges_) {
        // Subtracting after the lower check avoids the overflow that start + size could have. With
        // start 0x240100 and size 0x40, 0x24013f gives 0x3f and is inside, while 0x240140 gives
        // 0x40 and is not.
        if (pc < r.start || pc - r.start >= r.size) continue;
        if (!best || (!r.name.empty() && best->name.empty()) ||
            (r.name.empty() == best->name.empty() && r.size < best->size))
            best = &r;
    }
    return best;
}

bool CodeMap::contains(uint64_t pc) const { return find(pc) != nullptr; }

bool CodeMap::place_of(uint64_t pc, Place* out) const {
    const Range* r = find(pc);
    if (!r) return false;
    const Owner& o = owners_[size_t(r->owner)];
    out->owner = o.name;
    out->file = o.file;
    out->section = r->section;
    out->file_address = r->file_address + (pc - r->start);
    out->function_start = r->name.empty() ? 0 : r->start;
    return true;
}

Location CodeMap::locate(uint64_t pc, bool lines) const {
    Location l;
    const Range* r = find(pc);
    if (!r) return l;
    const Owner& o = owners_[size_t(r->owner)];
    l.owner = o.name;
    l.function = r->name;
    l.offset = r->name.empty() ? 0 : pc - r->start;
    if (!lines) return l;
    if (!o.lines.empty()) {
        auto after = std::upper_bound(o.lines.begin(), o.lines.end(), pc,
                                      [](uint64_t a, const Line& e) { return a < e.start; });
        if (after != o.lines.begin() && std::prev(after)->line > 0) {
            l.file = o.source;
            l.line = std::prev(after)->line;
        }
        return l;
    }
    if (o.file.empty() || o.addr2line.empty()) return l;
    std::string fn;
    // The tool gets the address within the file, not in memory: with start 0x240100 and file
    // address 0x20, pc 0x240110 becomes 0x30.
    if (addr2line(o.addr2line, debug_file_for(o.file), r->section, r->file_address + (pc - r->start), &fn, &l.file,
                  &l.line) &&
        l.function.empty() && !fn.empty()) {
        l.function = fn;  // a local function the symbols given did not name
        l.offset = 0;
    }
    return l;
}

std::string debug_file_for(const std::string& file) {
    struct stat st;
    std::string d = file + ".debug";
    return stat(d.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? d : file;
}

bool addr2line(const std::string& tool, const std::string& file, const std::string& section, uint64_t address,
               std::string* function, std::string* source, int* line) {
    function->clear();
    source->clear();
    *line = 0;
    char addr[32];
    snprintf(addr, sizeof addr, "0x%" PRIx64, address);
    std::vector<std::string> args = {tool, "-f", "-C", "-e", file};
    if (!section.empty()) {
        args.push_back("-j");
        args.push_back(section);
    }
    args.push_back(addr);
    // argv points into the strings of args, so it is built only once args is complete; a later
    // push_back could move them.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, tool.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's write end must be closed before reading, or read would not see the end of the
    // output when the child exits.
    close(out[1]);
    std::string text;
    if (rc == 0) {
        char buf[512];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0 && text.size() < 8192) text.append(buf, size_t(n));
    }
    close(out[0]);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;

    // two lines: the function ("??" when unknown), then FILE:LINE ("??:0" or "??:?")
    size_t nl = text.find('\n');
    if (nl == std::string::npos) return false;
    std::string fn = text.substr(0, nl), where = text.substr(nl + 1);
    where = where.substr(0, where.find('\n'));
    where = where.substr(0, where.find(" (discriminator"));
    if (fn != "??") *function = fn;
    size_t colon = where.rfind(':');
    if (colon != std::string::npos && where.compare(0, 2, "??") != 0) {
        std::string path = where.substr(0, colon);
        size_t slash = path.rfind('/');
        *source = slash == std::string::npos ? path : path.substr(slash + 1);
        *line = atoi(where.c_str() + colon + 1);
    }
    return !function->empty() || !source->empty();
}

}  // namespace kx::fault
