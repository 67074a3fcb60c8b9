// Where the guest's instructions go: every translated block that runs adds its
// instructions to its start address; the counts are folded into functions by
// the symbol tables of the firmware and of the linked modules. A module that is
// unloaded folds its counts first, so code loaded later at the same addresses
// is not mistaken for it.
#include "arm/emulator/bench.h"
#include "arm/common/failure.h"

#include <algorithm>
#include <cstdio>

namespace kxb {

void Bench::enable_profile() { profiling_ = true; }

void Bench::profile_functions(const kx::elf::File& f, const std::vector<uint32_t>& place, uint32_t base,
                              const std::string& owner) {
    using namespace kx::elf;
    std::vector<FunctionRange> found;
    for (const Symbol& s : f.symbols) {
        if (!s.in_section() || s.name.empty() || s.name[0] == '$')
            continue;
        if (s.shndx >= f.sections.size() || !(f.sections[s.shndx].flags & SHF_EXECINSTR))
            continue;
        if (s.type != STT_FUNC && s.type != STT_NOTYPE)
            continue;
        uint32_t start = (f.type == ET_REL ? base + place[s.shndx] + s.value : s.value) & ~1u;
        found.push_back({start, s.size ? start + s.size : 0, s.name});
    }
    auto by_start = [](const FunctionRange& a, const FunctionRange& b) {
        return a.start != b.start ? a.start < b.start : a.name < b.name;
    };
    std::sort(found.begin(), found.end(), by_start);
    // Symbols without a size reach to the next symbol; aliases (the same start
    // and end) are one function named "a/b".
    std::vector<FunctionRange> named;
    for (size_t i = 0; i < found.size(); i++) {
        FunctionRange f = found[i];
        if (!f.end) {
            size_t j = i + 1;
            while (j < found.size() && found[j].start == f.start)
                j++;
            f.end = j < found.size() ? found[j].start : f.start + 4;
        }
        if (!named.empty() && named.back().start == f.start && named.back().end == f.end)
            named.back().name += "/" + f.name;
        else
            named.push_back(f);
    }
    for (FunctionRange& f : named)
        f.name += " (" + owner + ")";
    functions_.insert(functions_.end(), named.begin(), named.end());
    std::stable_sort(functions_.begin(), functions_.end(), by_start);
}

// The innermost function holding addr: the last one starting at or before it
// that still reaches it (labels inside a function come after its start).
const Bench::FunctionRange* Bench::function_at(uint32_t addr) const {
    auto it = std::upper_bound(functions_.begin(), functions_.end(), addr,
                               [](uint32_t a, const FunctionRange& r) { return a < r.start; });
    while (it != functions_.begin()) {
        --it;
        if (addr < it->end)
            return &*it;
        if (addr - it->start > 0x100000)
            break;
    }
    return nullptr;
}

void Bench::profile_fold(uint32_t from, uint32_t to) {
    for (auto it = blocks_run_.begin(); it != blocks_run_.end();) {
        if (it->first < from || it->first >= to) {
            ++it;
            continue;
        }
        const uint32_t addr = it->first;
        const FunctionRange* f = function_at(addr);
        std::string name;
        if (addr >= KXB_TRAP_BASE && addr < KXB_TRAP_END) {
            const std::string& n = trap_names_[(addr - KXB_TRAP_BASE) / 4];
            name = "host operation " + (n.empty() ? kx::hex(addr) : n);
        } else {
            name = f ? f->name : "code without a symbol";
        }
        ProfileLine& line = function_counts_[name];
        line.function = name;
        line.instructions += it->second.instructions;
        if (!f || f->start == addr)
            line.entries += it->second.runs;
        it = blocks_run_.erase(it);
    }
    functions_.erase(std::remove_if(functions_.begin(), functions_.end(),
                                    [&](const FunctionRange& r) { return r.start >= from && r.start < to; }),
                     functions_.end());
}

std::vector<Bench::ProfileLine> Bench::profile() {
    // Counts so far, without forgetting the functions of what is still loaded.
    std::vector<FunctionRange> loaded = functions_;
    profile_fold(0, 0xFFFFFFFFu);
    functions_ = std::move(loaded);
    std::vector<ProfileLine> out;
    for (const auto& [name, line] : function_counts_)
        out.push_back(line);
    std::sort(out.begin(), out.end(), [](const ProfileLine& a, const ProfileLine& b) {
        return a.instructions != b.instructions ? a.instructions > b.instructions : a.function < b.function;
    });
    return out;
}

void Bench::print_profile(FILE* to, size_t top, const char* program) {
    std::vector<ProfileLine> p = profile();
    uint64_t total = 0;
    for (const ProfileLine& l : p)
        total += l.instructions;
    fprintf(to, "%s: profile: %llu instructions in %zu functions; the top %zu:\n", program,
            (unsigned long long)total, p.size(), std::min(top, p.size()));
    fprintf(to, "  %12s %6s %10s  %s\n", "instructions", "share", "entries", "function");
    uint64_t shown = 0;
    for (size_t i = 0; i < p.size() && i < top; i++) {
        fprintf(to, "  %12llu %5.1f%% %10llu  %s\n", (unsigned long long)p[i].instructions,
                total ? 100.0 * double(p[i].instructions) / double(total) : 0.0, (unsigned long long)p[i].entries,
                p[i].function.c_str());
        shown += p[i].instructions;
    }
    if (total > shown)
        fprintf(to, "  %12llu %5.1f%% %10s  (the other functions)\n", (unsigned long long)(total - shown),
                100.0 * double(total - shown) / double(total), "");
}

}  // namespace kxb
