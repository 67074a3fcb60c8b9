// The module linker: a relocatable ARM object checked by the checker's rules,
// laid out in one guest block, relocated against the firmware's symbols and the
// host's export traps, and its records read with the guest addresses they name.
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "arm/checker/checker.h"
#include "arm/checker/image_arm.h"
#include "arm/common/failure.h"
#include "arm/emulator/bench.h"
#include "arm/emulator/code_names.h"
#include "shared/records/records.h"

namespace kxb {

using kx::fail;

// The name that must be unique comes from the module's own records, so a clash shows only after
// the whole link. The block is then handed back and modules_ stays as it was.
bool Bench::load_module(const std::string& path, std::string* error) {
    Module m;
    if (!link_object(path, false, &m, error))
        return false;
    // As kxhost: two modules of one name would share their records' symbols.
    for (const Module& other : modules_)
        if (other.name == m.name) {
            heap_free(m.base);
            return fail(error, path + ": a module named " + m.name + " is loaded already (" + other.path + ")");
        }
    modules_.push_back(m);
    update_symbol_script();
    return true;
}

// Refuses, lays out, copies, relocates, then fills in the records, in that order. *out is written
// only at the two successful ends. Up to heap_alloc a failure has nothing to release; after it, a
// failing return must free base first.
bool Bench::link_object(const std::string& path, bool object_only, Module* out, std::string* error) {
    using namespace kx::elf;
    File f;
    if (!load(path, f, error))
        return false;
    if (f.type != ET_REL)
        return fail(error, path + ": not a relocatable module");
    // The checker's rules decide what loads, so the emulator refuses what the
    // checker and kxhost refuse, with the same message.
    kx::check::Exports exports{exports_};
    kx::check::Result checked = kx::check::check_module(f, exports, object_only);
    if (!checked.findings.empty())
        return fail(error, path + ": " + checked.findings[0]);
    kx::records::Records records = kx::records::read_records(kx::check::arm_image(f));
    // Lay the allocated sections out in one block: code first, then the data on
    // pages of their own (the emulator retranslates a page's code whenever the
    // page is written, so data beside code would cost a retranslation a store).
    std::vector<uint32_t> place(f.sections.size(), 0);
    uint64_t size = 0;
    // Pass 0 places the executable sections and pass 1 the rest. Code of 0x1234 bytes makes pass 1
    // start at 0x2000, so no page holds both.
    for (int pass = 0; pass < 2; pass++) {
        if (pass == 1)
            size = (size + 4095) & ~uint64_t(4095);
        for (size_t i = 1; i < f.sections.size(); i++) {
            const Section& s = f.sections[i];
            if (!(s.flags & SHF_ALLOC) || bool(s.flags & SHF_EXECINSTR) != (pass == 0))
                continue;
            uint32_t align = std::max<uint32_t>(s.align, 4);
            // The block starts on a 4096-byte boundary, so a larger alignment of the offset would
            // not carry over to the address. A value that is not a power of two would break the
            // rounding mask below.
            if (align & (align - 1) || align > 4096)
                return fail(error, path + ": section " + s.name + " has a bad alignment");
            size = (size + align - 1) & ~uint64_t(align - 1);
            place[i] = uint32_t(size);
            size += s.size;
            if (size > KXB_RAM_SIZE / 2)
                return fail(error, path + ": too large");
        }
    }
    size = (size + 4095) & ~uint64_t(4095);
    uint32_t base = heap_alloc(uint32_t(size), 4096);
    if (!base)
        return fail(error, path + ": no memory for the module");
    std::vector<kx::gdb::SectionAddress> sections;
    for (size_t i = 1; i < f.sections.size(); i++)
        if ((f.sections[i].flags & SHF_ALLOC) && !f.sections[i].name.empty())
            sections.push_back({f.sections[i].name, base + place[i]});
    // Sections without file data, such as .bss, are not copied: their zeros have to come from
    // heap_alloc.
    for (size_t i = 1; i < f.sections.size(); i++) {
        const Section& s = f.sections[i];
        if ((s.flags & SHF_ALLOC) && s.has_data())
            memcpy(&ram_[base + place[i]], f.data(s), s.size);
    }
    Module m;
    m.path = path;
    m.base = base;
    m.size = uint32_t(size);
    m.sections = std::move(sections);
    m.file = path;
    auto addr_of = [&](const Symbol& s, uint32_t* out, std::string* why) {
        if (s.shndx == SHN_ABS) {
            *out = s.value;
            return true;
        }
        if (s.in_section()) {
            if (!(f.sections[s.shndx].flags & SHF_ALLOC))
                return fail(why, "symbol " + s.name + " is in a section that is not loaded");
            *out = base + place[s.shndx] + s.value;
            return true;
        }
        // An undefined symbol needs both an address in host_symbols_ and its name in the export
        // lists. One that has an address but is not exported is refused like a missing one, unless
        // the reference is weak.
        if (s.shndx == SHN_UNDEF) {
            auto it = host_symbols_.find(s.name);
            if (it == host_symbols_.end() || (!exports_.count(s.name))) {
                if (s.bind == STB_WEAK) {
                    *out = 0;  // a weak reference the host lacks reads as null
                    return true;
                }
                return fail(why, "undefined symbol " + s.name + " is not exported by the host");
            }
            *out = it->second;
            return true;
        }
        return fail(why, "symbol " + s.name + " has an unsupported section index");
    };
    // Names starting with $ are ARM's mapping symbols ($a, $d), which recur through a section and
    // name no object. For a name that occurs twice the later symbol wins.
    for (const Symbol& s : f.symbols)
        if (s.in_section() && !s.name.empty() && s.name[0] != '$' && (f.sections[s.shndx].flags & SHF_ALLOC))
            m.symbols[s.name] = base + place[s.shndx] + s.value;
    for (const auto& [sec, list] : f.relocs) {
        if (!(f.sections[sec].flags & SHF_ALLOC))
            continue;
        uint32_t sbase = base + place[sec];
        for (const Reloc& r : list) {
            // R_ARM_V4BX only marks a BX instruction for the sake of cores without one; this core
            // has it, so the word stays as it is.
            if (r.type == R_ARM_NONE || r.type == R_ARM_V4BX)
                continue;
            uint32_t P = sbase + r.offset, S = 0;
            std::string why;
            if (!addr_of(f.symbols[r.sym], &S, &why)) {
                heap_free(base);
                return fail(error, path + ": " + why);
            }
            // The addend sits in the very word to be patched, so it is read before the write.
            // Applying a relocation twice would add the address twice.
            uint32_t A = rd32(P);
            switch (r.type) {
            case R_ARM_ABS32: wr32(P, S + A); break;
            case R_ARM_REL32: wr32(P, S + A - P); break;
            case R_ARM_PREL31: wr32(P, (A & 0x80000000u) | ((S + ((A << 1) >> 1) - P) & 0x7FFFFFFFu)); break;
            case R_ARM_PC24:
            case R_ARM_CALL:
            case R_ARM_JUMP24: {
                // The shift left drops the opcode byte; the arithmetic shift right by 6 extends
                // the sign and leaves the word count times 4. 0xEBFFFFFE gives -8, which makes up
                // for the ARM program counter reading 8 ahead.
                int32_t addend = int32_t(A << 8) >> 6;
                int64_t off = int64_t(S) + addend - int64_t(P);
                // A signed 24-bit count of words reaches from -32 MB to just under +32 MB. An
                // offset that is not a multiple of 4 cannot be encoded, so a target with bit 0
                // set, as Thumb addresses have, is refused too.
                if (off < -(1 << 25) || off >= (1 << 25) || (off & 3)) {
                    heap_free(base);
                    return fail(error, path + ": branch to " + f.symbols[r.sym].name + " out of range");
                }
                wr32(P, (A & 0xFF000000u) | ((uint32_t(off) >> 2) & 0x00FFFFFFu));
                break;
            }
            default:
                heap_free(base);
                return fail(error, path + ": relocation " + std::to_string(r.type) + " is not supported");
            }
        }
    }
    // This comes after the last relocation: the block may reuse addresses whose earlier code the
    // emulator has already translated.
    invalidate_code(base, m.size);
    profile_functions(f, place, base, std::filesystem::path(path).filename().string());
    m.code_owner = add_code_names(code_map_, f, place, base, std::filesystem::path(path).filename().string(), path);
    if (object_only) {
        *out = std::move(m);
        return true;
    }

    // Records as the checker read them; their pointers are now guest addresses.
    auto guest = [&](const kx::records::Ptr& p) -> uint32_t {
        // A local pointer becomes base plus the section's place plus p.off, and one to a known
        // host symbol that symbol's address. Others keep p.value.
        if (p.kind == kx::records::Ptr::Local)
            return base + place[p.sec] + uint32_t(p.off);
        if (p.kind == kx::records::Ptr::Extern && host_symbols_.count(p.sym))
            return host_symbols_[p.sym];
        return uint32_t(p.value);
    };
    m.name = records.module;
    m.has_strings = records.has_strings;
    m.strings = int(records.strings.size());
    m.params = int(records.params.size());
    for (const auto& kv : records.strings)
        if (kv.key == "Description")
            m.description = kv.value;
    for (const auto& st : records.settings)
        m.settings.push_back({st.name, guest(st.variable), st.default_value});
    m.init = guest(records.init);
    m.deinit = guest(records.deinit);
    // The module's name goes with each callback so that deinit_modules can take out this module's
    // and leave the others'.
    for (const auto& c : records.callbacks)
        m.cbrs.push_back({uint32_t(c.code), guest(c.handler), m.name, c.name});
    for (const auto& h : records.prophandlers)
        m.props.push_back({uint32_t(h.id), guest(h.handler), m.name, h.name});
    *out = std::move(m);
    return true;
}

}  // namespace kxb
