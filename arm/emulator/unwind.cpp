// Call frames from call frame information and frame pointers (see unwind.h).
#include "arm/emulator/unwind.h"

#include <cstring>

#include "arm/elf/elf32.h"
#include "arm/emulator/traps.h"

namespace kxb {

namespace {

// Walks a stopped task's frames outward and returns the pc of the stop followed by call sites.
// unwind() finds the pc in the code map and tries step_by_tables(), then step_by_frame_pointer()
// for script code; for the innermost frame the link register is the last resort. The tables come
// from FrameTables::row_at(), which parses a file on first use, keeps the result, and replays its
// operations with run() up to the wanted place. A step that fails leaves the registers as they
// were, so the next method can start from them.
constexpr int kSp = 13, kLr = 14, kPc = 15;
constexpr uint32_t kMovFpSp = 0xE1A0B00Du;  // a compiled script's frame is set up
constexpr int kPrologueWords = 64;

struct Cie {
    uint32_t code_align = 1;
    int32_t data_align = -4;
    int ra = kLr;
    std::vector<uint8_t> init;
};

// Covers [start, end). cie is the section offset of the entry holding its alignments and initial
// rules; it is resolved when a row is wanted, so the two may come in either order in the file.
struct Fde {
    std::string section;
    uint32_t start = 0, end = 0;
    uint32_t cie = 0;
    std::vector<uint8_t> instructions;
};

// A bounded reader of one entry's bytes.
struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    // Sticky: a read past the end yields 0 and sets it, so a caller can parse a whole entry and
    // check once afterwards.
    bool bad = false;
    uint8_t u8() {
        if (p >= end) return bad = true, 0;
        return *p++;
    }
    uint32_t u16() { return uint32_t(u8()) | uint32_t(u8()) << 8; }
    uint32_t u32() { return u16() | u16() << 16; }
    uint64_t uleb() {
        uint64_t v = 0;
        // Seven bits a byte, lowest group first, until a byte with bit 7 clear: 0x90 0x01 is 0x10
        // + (1 << 7) = 144. A number that goes on past ten bytes is bad.
        for (int shift = 0; shift < 64; shift += 7) {
            const uint8_t b = u8();
            v |= uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80) || bad) return v;
        }
        return bad = true, v;
    }
    int64_t sleb() {
        int64_t v = 0;
        int shift = 0;
        uint8_t b = 0;
        do {
            b = u8();
            if (shift < 64) v |= int64_t(b & 0x7F) << shift;
            shift += 7;
        } while ((b & 0x80) && !bad);
        // Bit 6 of the last byte is the sign: the single byte 0x7C gives 124 with shift at 7, and
        // OR with -128 makes it -4.
        if (shift < 64 && (b & 0x40)) v |= -(int64_t(1) << shift);
        return v;
    }
    void skip(uint64_t n) {
        // Compares with the bytes left instead of moving p first, so a huge length cannot carry p
        // beyond end.
        if (n > uint64_t(end - p)) bad = true, p = end;
        else p += n;
    }
};

}  // namespace

struct FrameTables::File {
    std::map<uint32_t, Cie> cies;  // by offset in the section
    std::vector<Fde> fdes;
};

// Both are defined here because the map's unique_ptr<File> needs the complete File to destroy it,
// and the header only declares that type.
FrameTables::FrameTables() = default;
FrameTables::~FrameTables() = default;

namespace {

std::unique_ptr<FrameTables::File> read_tables(const std::string& path) {
    auto out = std::make_unique<FrameTables::File>();
    kx::elf::File f;
    std::string error;
    // A file that cannot be loaded gives empty tables, not an error; row_at() keeps those too, so
    // the load is not tried again at the next frame.
    if (!kx::elf::load(path, f, &error)) return out;
    int frame = -1;
    for (size_t i = 0; i < f.sections.size(); i++)
        if (f.sections[i].name == ".debug_frame" && f.sections[i].has_data()) frame = int(i);
    if (frame < 0) return out;
    const kx::elf::Section& sec = f.sections[size_t(frame)];
    const uint8_t* base = f.data(sec);
    const bool rel = f.type == kx::elf::ET_REL;
    // The place a relocated word names: its symbol's section and offset (the
    // word holds the addend), or in a linked file the address itself.
    auto place = [&](uint32_t off, uint32_t raw, std::string* section) {
        section->clear();
        // The section stays empty for a linked file, which is what a look-up by address passes.
        if (!rel) return raw;
        const kx::elf::Reloc* r = f.reloc_at(uint32_t(frame), off);
        if (!r || r->sym >= f.symbols.size()) return raw;
        const kx::elf::Symbol& s = f.symbols[r->sym];
        if (!s.in_section() || s.shndx >= f.sections.size()) return raw;
        *section = f.sections[s.shndx].name;
        // A word of 0x20 against a symbol at 0x100 names offset 0x120 of the symbol's section.
        return raw + s.value;
    };
    uint32_t off = 0;
    while (off + 4 <= sec.size) {
        Reader head{base + off, base + sec.size};
        const uint32_t len = head.u32();
        if (len == 0xFFFFFFFFu) break;  // the 64-bit form: not on this processor
        // The loop condition keeps this subtraction from wrapping. An entry that claims more than
        // the section holds ends the parse, and the entries before it stay usable.
        if (len > sec.size - off - 4) break;
        const uint32_t next = off + 4 + len;
        Reader r{base + off + 4, base + next};
        const uint32_t id = r.u32();
        if (id == 0xFFFFFFFFu) {
            Cie c;
            const uint8_t version = r.u8();
            std::string aug;
            while (char ch = char(r.u8())) aug += ch;
            // An augmentation may change the layout of the fields that follow, so such an entry is
            // left out, and row_at() then returns false for the descriptions that refer to it.
            if (!r.bad && aug.empty() && (version == 1 || version == 3 || version == 4)) {
                if (version == 4) r.skip(2);  // address and segment sizes
                c.code_align = uint32_t(r.uleb());
                c.data_align = int32_t(r.sleb());
                // Version 1 stores the return address register as one plain byte, later versions
                // as a LEB128 number.
                c.ra = version == 1 ? r.u8() : int(r.uleb());
                c.init.assign(r.p, r.end);
                // Keyed by the offset of the entry's length field, the place a description's
                // pointer names.
                if (!r.bad) out->cies[off] = std::move(c);
            }
        } else if (len >= 12) {
            Fde d;
            std::string ignored;
            // In a relocatable file this pointer is itself relocated; only its offset matters, as
            // the target lies in the same section.
            d.cie = place(off + 4, id, &ignored);
            const uint32_t start = r.u32(), range = r.u32();
            d.start = place(off + 8, start, &d.section);
            d.end = d.start + range;
            d.instructions.assign(r.p, r.end);
            if (!r.bad) out->fdes.push_back(std::move(d));
        }
        off = next;
    }
    return out;
}

// Runs a table's operations from loc on, stopping before the first row beyond
// target; false at an operation it does not know.
bool run(const std::vector<uint8_t>& ops, const Cie& cie, const FrameTables::Row& initial, uint32_t* loc,
         uint32_t target, bool advance, FrameTables::Row* row, std::vector<FrameTables::Row>* saved) {
    using Rule = FrameTables::Rule;
    Reader r{ops.data(), ops.data() + ops.size()};
    auto set = [&](uint64_t reg, Rule::Kind k, int64_t v) {
        // Registers from 16 up have no slot and are dropped, but their operands have been read by
        // then, which keeps the reader in step.
        if (reg < 16) row->regs[reg] = Rule{k, int32_t(v)};
    };
    auto forward = [&](uint64_t delta) {
        if (!advance) return true;
        // 64 bits, so a large delta cannot wrap to below target. A row holds until the next
        // location: from 0x100 with a step of 4 bytes, target 0x102 stops here with the current
        // row, while target 0x104 takes the step.
        const uint64_t to = uint64_t(*loc) + delta * cie.code_align;
        if (to > target) return false;
        *loc = uint32_t(to);
        return true;
    };
    while (r.p < r.end && !r.bad) {
        const uint8_t op = r.u8(), low = op & 0x3F;
        // Three operations pack an operand into the low six bits: 0x8E is a saved-at rule for
        // register 14, and a factor of 1 with data_align -4 places it at CFA - 4.
        switch (op & 0xC0) {
        case 0x40:
            if (!forward(low)) return true;
            continue;
        case 0x80:
            set(low, Rule::offset, int64_t(r.uleb()) * cie.data_align);
            continue;
        case 0xC0:
            if (low < 16) row->regs[low] = initial.regs[low];
            continue;
        default: break;
        }
        switch (op) {
        case 0x00: break;
        case 0x02: if (!forward(r.u8())) return true; break;
        case 0x03: if (!forward(r.u16())) return true; break;
        case 0x04: if (!forward(r.u32())) return true; break;
        case 0x05: { uint64_t reg = r.uleb(); set(reg, Rule::offset, int64_t(r.uleb()) * cie.data_align); break; }
        case 0x06: { uint64_t reg = r.uleb(); if (reg < 16) row->regs[reg] = initial.regs[reg]; break; }
        case 0x07: set(r.uleb(), Rule::undefined, 0); break;
        case 0x08: set(r.uleb(), Rule::same, 0); break;
        case 0x09: { uint64_t reg = r.uleb(); uint64_t from = r.uleb(); if (from < 16) set(reg, Rule::reg, int64_t(from)); else set(reg, Rule::undefined, 0); break; }
        // The whole row is saved, CFA included, so that code after an early return can go back to
        // the state before that return's epilogue.
        case 0x0A: saved->push_back(*row); break;
        case 0x0B:
            if (saved->empty()) return false;
            *row = saved->back();
            saved->pop_back();
            break;
        case 0x0C: row->cfa_reg = int(r.uleb()); row->cfa_offset = int32_t(r.uleb()); break;
        case 0x0D: row->cfa_reg = int(r.uleb()); break;
        case 0x0E: row->cfa_offset = int32_t(r.uleb()); break;
        // Expressions are not evaluated: the row is marked unusable and the block skipped by its
        // length. Reading goes on because a later restore may bring back a usable row.
        case 0x0F: row->ok = false; r.skip(r.uleb()); break;
        // The register's place is an expression, so it counts as undefined; that stops a step only
        // when it is the return address register.
        case 0x10: case 0x16: { uint64_t reg = r.uleb(); set(reg, Rule::undefined, 0); r.skip(r.uleb()); break; }
        case 0x11: { uint64_t reg = r.uleb(); set(reg, Rule::offset, r.sleb() * cie.data_align); break; }
        case 0x12: row->cfa_reg = int(r.uleb()); row->cfa_offset = int32_t(r.sleb() * cie.data_align); break;
        case 0x13: row->cfa_offset = int32_t(r.sleb() * cie.data_align); break;
        case 0x14: { uint64_t reg = r.uleb(); set(reg, Rule::val_offset, int64_t(r.uleb()) * cie.data_align); break; }
        case 0x15: { uint64_t reg = r.uleb(); set(reg, Rule::val_offset, r.sleb() * cie.data_align); break; }
        // The operand has no effect on the row but must be consumed, or the next operation would
        // be read from the wrong byte.
        case 0x2E: r.uleb(); break;
        case 0x2F: { uint64_t reg = r.uleb(); set(reg, Rule::offset, -int64_t(r.uleb()) * cie.data_align); break; }
        default: return false;  // DW_CFA_set_loc and what no compiler here emits
        }
    }
    return !r.bad;
}

}  // namespace

bool FrameTables::row_at(const std::string& path, const std::string& section, uint32_t at, Row* row, int* ra_reg) {
    auto it = files_.find(path);
    if (it == files_.end()) it = files_.emplace(path, read_tables(path)).first;
    const File& f = *it->second;
    for (const Fde& d : f.fdes) {
        if (d.section != section || at < d.start || at >= d.end) continue;
        auto c = f.cies.find(d.cie);
        if (c == f.cies.end()) return false;
        Row initial;
        std::vector<Row> saved;
        uint32_t loc = d.start;
        // Builds the row in force at the function's start. No location moves here, since advance
        // is false.
        if (!run(c->second.init, c->second, initial, &loc, at, false, &initial, &saved)) return false;
        *row = initial;
        // Works on the copy in row, because the restore operations need the initial rules
        // unchanged.
        if (!run(d.instructions, c->second, initial, &loc, at, true, row, &saved) || !row->ok) return false;
        *ra_reg = c->second.ra;
        // Both numbers come from the file and index the 16 registers in step_by_tables(), so they
        // are checked before the row is handed out.
        return row->cfa_reg >= 0 && row->cfa_reg < 16 && *ra_reg >= 0 && *ra_reg < 16;
    }
    return false;
}

namespace {

// ram_size must be a power of two for the mask to work: with 0x02000000, address 0x40001000
// becomes 0x1000. Unaligned addresses are refused.
bool word(const uint8_t* ram, uint32_t ram_size, uint32_t a, uint32_t* w) {
    if (a & 3) return false;
    a &= ram_size - 1;  // the uncached alias reads the same bytes
    if (a > ram_size - 4) return false;
    memcpy(w, ram + a, 4);
    return true;
}

// The caller's registers by the code's call frame information.
bool step_by_tables(Registers* regs, const kx::fault::CodeMap::Place& at, const uint8_t* ram, uint32_t ram_size,
                    FrameTables& tables) {
    if (at.file.empty()) return false;
    FrameTables::Row row;
    int ra = kLr;
    if (!tables.row_at(kx::fault::debug_file_for(at.file), at.section, uint32_t(at.file_address), &row, &ra))
        return false;
    const uint32_t cfa = regs->r[row.cfa_reg] + uint32_t(row.cfa_offset);
    // The rules refer to the callee's registers, so they read from *regs while the results gather
    // in a copy; otherwise one restored register could feed the rule of another.
    Registers caller = *regs;
    for (int i = 0; i < 16; i++) {
        const FrameTables::Rule& rule = row.regs[i];
        switch (rule.kind) {
        // Also the default for registers the tables do not mention. In a leaf function that never
        // saves lr, the return address is therefore taken from lr itself.
        case FrameTables::Rule::same: break;
        case FrameTables::Rule::undefined:
            if (i == ra) return false;  // the outermost frame
            break;
        case FrameTables::Rule::offset:
            if (!word(ram, ram_size, cfa + uint32_t(rule.value), &caller.r[i])) return false;
            break;
        case FrameTables::Rule::val_offset: caller.r[i] = cfa + uint32_t(rule.value); break;
        case FrameTables::Rule::reg: caller.r[i] = regs->r[rule.value]; break;
        }
    }
    // The CFA is the stack pointer as it was before the call. The pc comes last, once the loop has
    // restored the return address register.
    caller.r[kSp] = cfa;
    caller.r[kPc] = caller.r[ra];
    *regs = caller;
    return true;
}

// A compiled script's function: "mov ip, sp; stmdb sp!, {fp, ip, lr}; mov fp,
// sp" puts the caller's fp, sp and lr at fp; before the last of these the
// caller's frame is still current.
bool step_by_frame_pointer(Registers* regs, const kx::fault::CodeMap::Place& at, const uint8_t* ram,
                           uint32_t ram_size) {
    const uint32_t pc = regs->r[kPc];
    bool set_up = at.function_start == 0;  // no start known: trust the chain
    // Looks for the last prologue instruction strictly before pc, since one at pc has not run yet.
    // At most 64 words (256 bytes) are read.
    for (uint32_t a = uint32_t(at.function_start); !set_up && a < pc && a < at.function_start + 4 * kPrologueWords;
         a += 4) {
        uint32_t insn = 0;
        if (!word(ram, ram_size, a, &insn)) return false;
        set_up = insn == kMovFpSp;
    }
    Registers caller = *regs;
    if (set_up) {
        // The push stores lower registers at lower addresses, so from fp upwards lie the caller's
        // fp, its sp (saved through ip) and the return address.
        const uint32_t fp = regs->r[11];
        if (!word(ram, ram_size, fp, &caller.r[11]) || !word(ram, ram_size, fp + 4, &caller.r[kSp]) ||
            !word(ram, ram_size, fp + 8, &caller.r[kPc]))
            return false;
    } else {
        // On the first instruction sp is still the caller's; after it, ip holds that value whether
        // or not the push has moved sp. lr still has the return address in both cases.
        caller.r[kSp] = pc == at.function_start ? regs->r[kSp] : regs->r[12];
        caller.r[kPc] = regs->r[kLr];
    }
    *regs = caller;
    return true;
}

// The return addresses of a task's entry and of calls made by the emulator are trap slots, so
// reaching this range means the guest's frames are used up.
bool in_host(uint32_t pc) { return pc >= KXB_TRAP_BASE && pc < KXB_TRAP_END; }

}  // namespace

std::vector<uint32_t> unwind(const Registers& start, const uint8_t* ram, uint32_t ram_size,
                             const kx::fault::CodeMap& code, FrameTables& tables, size_t max_frames) {
    // Recorded without a check, so after a jump through a bad pointer the list still begins with
    // the address it hit.
    std::vector<uint32_t> pcs{start.r[kPc]};
    Registers regs = start;
    while (pcs.size() < max_frames) {
        const uint32_t pc = regs.r[kPc], sp = regs.r[kSp];
        // the innermost frame is where it happened; outer ones are inside their call
        const uint32_t lookup = pcs.size() == 1 ? pc : pc - 4;
        kx::fault::CodeMap::Place at;
        const bool known = code.place_of(lookup, &at);
        bool stepped = known && step_by_tables(&regs, at, ram, ram_size, tables);
        if (!stepped && known && at.owner.rfind("C script", 0) == 0)
            stepped = step_by_frame_pointer(&regs, at, ram, ram_size);
        if (!stepped && pcs.size() == 1) {
            // nothing describes the code there (a call through a bad pointer, a
            // routine without tables): the link register names the caller
            regs.r[kPc] = regs.r[kLr];
            stepped = true;
        }
        // Bit 0 of a return address selects Thumb state and is not part of the address.
        const uint32_t ret = regs.r[kPc] & ~1u;
        // A ret below 4 would make ret - 4 wrap. The stack grows down, so a caller's sp below the
        // callee's shows a wrong step; an equal one is fine, as for a leaf that pushed nothing.
        if (!stepped || ret < 4 || in_host(ret) || regs.r[kSp] < sp || !code.contains(ret - 4)) break;
        if (ret == pc && regs.r[kSp] == sp) break;  // no way out of this frame
        regs.r[kPc] = ret;
        pcs.push_back(ret - 4);
    }
    return pcs;
}

}  // namespace kxb
