// Native code addresses to modules, functions and lines (see fault_names.h).
#include "fault_names.h"

#include <dlfcn.h>

#include <string>

#include "framework/code_names.h"
#include "host/loader/loader.h"
#include "shared/fault/symbols.h"

namespace kxh::fault {

namespace {
// Code a module built in memory (framework/code_names.h).
kx::fault::Location built_code(uintptr_t pc) {
    for (const loader::Module& m : loader::modules()) {
        auto* b = m.handle ? (const kx_code_block*)dlsym(m.handle, "kx_built_code") : nullptr;
        // pc < b->start is tested first, so the unsigned subtraction cannot wrap, and a block
        // ending at the top of the address space needs no start + size.
        if (!b || !b->size || pc < b->start || pc - b->start >= b->size) continue;
        kx::fault::CodeMap map;
        kx::fault::Owner o{b->owner ? b->owner : m.name, "", "", "", {}};
        if (b->source && b->lines) {
            o.source = b->source;
            for (kx_word i = 0; i < b->line_count; i++) o.lines.push_back({b->lines[i].start, int(b->lines[i].line)});
        }
        int id = map.add_owner(std::move(o));
        map.add_range(id, b->start, b->size, "", "", 0);
        for (kx_word i = 0; i < b->count; i++) {
            // A name runs to the start of the next one, the last to the block's end: starts 0x1000
            // and 0x1040 in a 0x100-byte block give 0x40 and 0xC0 bytes. An entry whose successor
            // does not start higher is skipped, as its length would be zero or wrap.
            const kx_word next = i + 1 < b->count ? b->names[i + 1].start : b->start + b->size;
            if (b->names[i].name && b->names[i].start >= b->start && next > b->names[i].start)
                map.add_range(id, b->names[i].start, next - b->names[i].start, b->names[i].name, "", 0);
        }
        return map.locate(pc, true);
    }
    return {};
}
}  // namespace

// Allocates and queries the loader, so it belongs after the jump out of the signal handler, where
// describe() calls it. For return addresses describe() passes the address less one, which lies
// inside the call.
kx::fault::Location locate(uintptr_t pc) {
    kx::fault::Location l;
    Dl_info info{};
    if (!pc) return l;
    if (!dladdr((void*)pc, &info) || !info.dli_fname) return built_code(pc);
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    l.owner = slash == std::string::npos ? path : path.substr(slash + 1);
    const bool module = l.owner.size() > 3 && l.owner.compare(l.owner.size() - 3, 3, ".mo") == 0;
    const uintptr_t base = (uintptr_t)info.dli_fbase;
    // a module's own symbols first: its local functions are not in the dynamic table
    std::string fn;
    if (module && kx::fault::addr2line("addr2line", kx::fault::debug_file_for(path), "", pc - base, &fn, &l.file,
                                       &l.line) &&
        !fn.empty()) {
        l.function = fn;
        return l;
    }
    if (info.dli_sname && info.dli_saddr && (uintptr_t)info.dli_saddr <= pc) {
        kx::fault::CodeMap names;  // for the demangled name
        int o = names.add_owner({l.owner, "", ""});
        // The length makes pc the last byte of the range: symbol 0x1000 and pc 0x1010 give 0x11
        // bytes. Without the + 1, a pc on the symbol's first byte would leave it empty.
        names.add_range(o, (uintptr_t)info.dli_saddr, pc - (uintptr_t)info.dli_saddr + 1, info.dli_sname, "", 0);
        kx::fault::Location n = names.locate(pc, false);
        l.function = n.function;
        l.offset = n.offset;
    }
    return l;
}

// Judged by the owner's text alone; describe() drops later frames that fail this.
bool is_module_code(const kx::fault::Location& l) {
    const std::string& o = l.owner;
    return (o.size() > 3 && o.compare(o.size() - 3, 3, ".mo") == 0) || o.rfind("C script", 0) == 0;
}

}  // namespace kxh::fault
