#include "arm/checker/checker.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>

namespace kx::check {
namespace {

using elf::File;
using elf::Symbol;

constexpr uint32_t kTag = 0x0000035A;

// What a pointer word of a record holds once relocated.
struct Ptr {
    enum Kind { Null, Abs, Local, Extern } kind = Null;
    uint32_t sec = 0, off = 0;  // Local: section and offset
    uint32_t value = 0;         // Abs: the raw value
    std::string sym;            // Extern: undefined symbol
};

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, f);
    vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

struct Checker {
    const File& f;
    const Exports& exports;
    Result out;
    std::string mod;

    void line(const std::string& s) { out.report += s + "\n"; }
    // Marks an empty list in the report.
    void none_if(bool empty) {
        if (empty)
            line("    (none)");
    }
    void finding(const std::string& s) { out.findings.push_back(s); }

    // Word at (sec, off) with its relocation applied.
    bool ptr_at(uint32_t sec, uint32_t off, Ptr& p) {
        auto w = f.word(sec, off);
        if (!w)
            return false;
        p = Ptr();
        const elf::Reloc* r = f.reloc_at(sec, off);
        if (!r || r->type == elf::R_ARM_NONE) {
            if (*w) {
                p.kind = Ptr::Abs;
                p.value = *w;
            }
            return true;
        }
        if (r->type != elf::R_ARM_ABS32) {
            p.kind = Ptr::Abs;
            p.value = *w;
            return true;
        }
        const Symbol& s = f.symbols[r->sym];
        if (!s.defined()) {
            p.kind = Ptr::Extern;
            p.sym = s.name;
        } else if (s.shndx == elf::SHN_ABS) {
            p.kind = Ptr::Abs;
            p.value = s.value + *w;
        } else if (s.in_section()) {
            p.kind = Ptr::Local;
            p.sec = s.shndx;
            p.off = s.value + *w;
        } else {
            p.kind = Ptr::Abs;
            p.value = *w;
        }
        return true;
    }

    // Plain word (no relocation may apply to it).
    bool word_at(uint32_t sec, uint32_t off, uint32_t& v, const std::string& what) {
        auto w = f.word(sec, off);
        if (!w)
            return false;
        if (const elf::Reloc* r = f.reloc_at(sec, off); r && r->type != elf::R_ARM_NONE)
            finding(what + " is relocated but must be a plain number");
        v = *w;
        return true;
    }

    // String a pointer points at; false (with a finding) when it is no string.
    bool string_of(const Ptr& p, std::string& s, const std::string& what) {
        if (p.kind != Ptr::Local) {
            finding(what + (p.kind == Ptr::Null ? " is null" : " does not point into the module"));
            return false;
        }
        const elf::Section& sec = f.sections[p.sec];
        if (!sec.has_data() || p.off >= sec.size) {
            finding(what + " points outside its section " + sec.name);
            return false;
        }
        const char* b = (const char*)f.data(sec) + p.off;
        const void* nul = memchr(b, 0, sec.size - p.off);
        if (!nul) {
            finding(what + " is not NUL-terminated in " + sec.name);
            return false;
        }
        s.assign(b, (const char*)nul - b);
        return true;
    }

    // Name of the symbol a pointer points at exactly (functions and objects).
    std::string symbol_of(const Ptr& p) {
        if (p.kind == Ptr::Extern)
            return p.sym;
        if (p.kind != Ptr::Local)
            return "";
        std::string local;
        for (const Symbol& s : f.symbols) {
            if (s.shndx != p.sec || s.value != p.off || s.name.empty() || s.name[0] == '$')
                continue;
            if (s.type != elf::STT_FUNC && s.type != elf::STT_OBJECT && s.type != elf::STT_NOTYPE)
                continue;
            if (s.bind != elf::STB_LOCAL)
                return s.name;
            if (local.empty())
                local = s.name;
        }
        return local;
    }

    std::string describe(const Ptr& p) {
        std::string s = symbol_of(p);
        if (!s.empty())
            return s;
        if (p.kind == Ptr::Null)
            return "(null)";
        if (p.kind == Ptr::Local)
            return fmt("%s+0x%x", f.sections[p.sec].name.c_str(), p.off);
        return fmt("0x%08x", p.value);
    }

    // The record symbol of a kind, or -1 (with a finding if the kind is duplicated).
    int record(const std::string& prefix) {
        int found = -1;
        for (size_t i = 1; i < f.symbols.size(); i++) {
            const Symbol& s = f.symbols[i];
            if (s.name != prefix + mod)
                continue;
            if (!s.in_section()) {
                if (!s.defined())
                    finding(s.name + " is referenced but not defined");
                continue;
            }
            if (found >= 0) {
                finding("more than one " + s.name);
                continue;
            }
            found = int(i);
        }
        return found;
    }

    // Bytes available to a record list: its symbol's size, else its section's rest.
    uint32_t extent(const Symbol& s) {
        const elf::Section& sec = f.sections[s.shndx];
        if (s.value > sec.size)
            return 0;
        uint32_t rest = sec.size - s.value;
        return s.size && s.size <= rest ? s.size : rest;
    }

    void check_info(const Symbol& s) {
        uint32_t sec = s.shndx, at = s.value;
        uint32_t tag = 0, reserved = 0;
        Ptr name, init, deinit;
        if (extent(s) < 20 || !word_at(sec, at, tag, "module information word 0") ||
            !ptr_at(sec, at + 4, name) || !word_at(sec, at + 8, reserved, "module information word 2") ||
            !ptr_at(sec, at + 12, init) || !ptr_at(sec, at + 16, deinit)) {
            finding(s.name + " is shorter than five words");
            return;
        }
        std::string n;
        bool have_name = string_of(name, n, "module name pointer");
        line(fmt("  info: tag 0x%08x, name \"%s\", word 2 %u, init %s, deinit %s", tag, n.c_str(),
                 reserved, describe(init).c_str(), describe(deinit).c_str()));
        if (tag != kTag)
            finding(fmt("module tag is 0x%08x, not 0x%08x", tag, kTag));
        if (have_name && n != mod)
            finding("module name \"" + n + "\" differs from the record's symbol suffix \"" + mod + "\"");
        if (reserved)
            finding(fmt("module information word 2 is %u, not 0", reserved));
        check_function(init, "init");
        check_function(deinit, "deinit");
    }

    void check_function(const Ptr& p, const std::string& what) {
        if (p.kind == Ptr::Null) {
            finding(what + " function is null");
            return;
        }
        if (p.kind == Ptr::Local && !(f.sections[p.sec].flags & elf::SHF_EXECINSTR))
            finding(what + " does not point at code (" + f.sections[p.sec].name + ")");
        if (p.kind == Ptr::Abs)
            finding(what + " is not a relocated pointer");
    }

    void check_strings(const Symbol& s) {
        static const char* keys[] = {"Description", "License", "Author", "Credits", "Ported by", "Website"};
        line("  strings:");
        uint32_t n = extent(s);
        for (uint32_t at = 0;; at += 8) {
            Ptr k, v;
            if (at + 8 > n || !ptr_at(s.shndx, s.value + at, k) || !ptr_at(s.shndx, s.value + at + 4, v)) {
                finding(s.name + " has no terminating pair of null words");
                return;
            }
            if (k.kind == Ptr::Null && v.kind == Ptr::Null)
                return none_if(at == 0);
            std::string key, value;
            string_of(k, key, "string key");
            string_of(v, value, "value of \"" + key + "\"");
            line("    " + key + ": " + value);
            bool known = false;
            for (const char* kk : keys)
                known |= key == kk;
            if (!known)
                finding("unknown string key \"" + key + "\"");
        }
    }

    void check_params(const Symbol& s) {
        line("  parameters:");
        uint32_t n = extent(s);
        for (uint32_t at = 0;; at += 16) {
            Ptr w[4];
            bool ok = at + 16 <= n;
            for (int i = 0; ok && i < 4; i++)
                ok = ptr_at(s.shndx, s.value + at + 4 * i, w[i]);
            if (!ok) {
                finding(s.name + " has no terminating record of four null words");
                return;
            }
            if (w[0].kind == Ptr::Null && w[1].kind == Ptr::Null && w[2].kind == Ptr::Null && w[3].kind == Ptr::Null)
                return none_if(at == 0);
            std::string type, name, desc;
            string_of(w[1], type, "parameter type name");
            string_of(w[2], name, "parameter name");
            string_of(w[3], desc, "parameter description");
            std::string var = symbol_of(w[0]);
            line("    " + name + " (" + type + ") -> " + describe(w[0]) + ": " + desc);
            if (type != "uint32_t")
                finding("parameter " + name + " has type \"" + type + "\", not \"uint32_t\"");
            if (var != name)
                finding("parameter name \"" + name + "\" differs from its variable's symbol \"" + var + "\"");
        }
    }

    void check_cbrs(const Symbol& s) {
        static const std::map<std::string, uint32_t> codes = {
            {"CBR_SHOOT_TASK", 3}, {"CBR_SECONDS_CLOCK", 5}, {"CBR_VSYNC", 6}};
        line("  callbacks:");
        uint32_t n = extent(s);
        for (uint32_t at = 0;; at += 20) {
            Ptr type, name, handler;
            uint32_t code = 0, reserved = 0;
            uint32_t b = s.value + at;
            if (at + 20 > n || !ptr_at(s.shndx, b, type) || !ptr_at(s.shndx, b + 4, name) ||
                !word_at(s.shndx, b + 8, code, "callback type code") || !ptr_at(s.shndx, b + 12, handler) ||
                !word_at(s.shndx, b + 16, reserved, "callback word 4")) {
                finding(s.name + " has no terminating record of five null words");
                return;
            }
            if (type.kind == Ptr::Null && name.kind == Ptr::Null && !code && handler.kind == Ptr::Null && !reserved)
                return none_if(at == 0);
            std::string t, hn;
            string_of(type, t, "callback type name");
            string_of(name, hn, "callback handler name");
            std::string sym = symbol_of(handler);
            line(fmt("    %s (%u) %s -> %s", t.c_str(), code, hn.c_str(), describe(handler).c_str()));
            auto c = codes.find(t);
            if (c == codes.end())
                finding("unknown callback type \"" + t + "\"");
            else if (c->second != code)
                finding(fmt("callback type %s has code %u, not %u", t.c_str(), code, c->second));
            if (sym != hn)
                finding("callback handler name \"" + hn + "\" differs from its function's symbol \"" + sym + "\"");
            check_function(handler, "callback handler " + hn);
            if (reserved)
                finding(fmt("callback %s: word 4 is %u, not 0", hn.c_str(), reserved));
        }
    }

    void check_prophandlers(const Symbol& s) {
        line("  property handlers:");
        uint32_t n = extent(s);
        for (uint32_t at = 0;; at += 4) {
            Ptr block;
            if (at + 4 > n || !ptr_at(s.shndx, s.value + at, block)) {
                finding(s.name + " has no terminating null pointer");
                return;
            }
            if (block.kind == Ptr::Null)
                return none_if(at == 0);
            std::string bname = symbol_of(block);
            if (block.kind != Ptr::Local) {
                finding("property handler list entry does not point into the module");
                continue;
            }
            Ptr pname, handler;
            uint32_t id = 0, reserved = 0;
            if (!ptr_at(block.sec, block.off, pname) || !ptr_at(block.sec, block.off + 4, handler) ||
                !word_at(block.sec, block.off + 8, id, "property id") ||
                !word_at(block.sec, block.off + 12, reserved, "property handler block word 3")) {
                finding("property handler block " + bname + " is shorter than four words");
                continue;
            }
            std::string prop;
            string_of(pname, prop, "property name");
            std::string hsym = symbol_of(handler);
            line(fmt("    %s 0x%08x %s (block %s)", prop.c_str(), id, describe(handler).c_str(), bname.c_str()));
            std::string want = fmt("__module_prophandler_%s_0x%08x", mod.c_str(), id);
            if (bname != want + "_block")
                finding("property handler block symbol \"" + bname + "\" is not \"" + want + "_block\"");
            if (hsym != want)
                finding("property handler function \"" + hsym + "\" is not \"" + want + "\"");
            check_function(handler, "property handler " + want);
            if (reserved)
                finding(fmt("property handler block %s: word 3 is %u, not 0", bname.c_str(), reserved));
        }
    }

    void check_configs(const Symbol& s) {
        line("  saved settings:");
        uint32_t n = extent(s);
        for (uint32_t at = 0;; at += 8) {
            Ptr full, rec;
            if (at + 8 > n || !ptr_at(s.shndx, s.value + at, full) || !ptr_at(s.shndx, s.value + at + 4, rec)) {
                finding(s.name + " has no terminating pair of null words");
                return;
            }
            if (full.kind == Ptr::Null && rec.kind == Ptr::Null)
                return none_if(at == 0);
            std::string fname;
            string_of(full, fname, "setting name");
            if (rec.kind != Ptr::Local) {
                finding("setting " + fname + ": variable record does not point into the module");
                continue;
            }
            if (f.sections[rec.sec].name != ".config_vars")
                finding("setting " + fname + ": variable record is in " + f.sections[rec.sec].name + ", not .config_vars");
            Ptr sname, var;
            uint32_t def = 0;
            if (!ptr_at(rec.sec, rec.off, sname) || !ptr_at(rec.sec, rec.off + 4, var) ||
                !word_at(rec.sec, rec.off + 8, def, "setting default")) {
                finding("setting " + fname + ": variable record is shorter than three words");
                continue;
            }
            std::string shortn;
            string_of(sname, shortn, "setting short name");
            if (fname != mod + "_" + shortn)
                finding("setting name \"" + fname + "\" is not \"" + mod + "_" + shortn + "\"");
            if (var.kind != Ptr::Local) {
                finding("setting " + fname + ": variable pointer does not point into the module");
                continue;
            }
            auto init = f.word(var.sec, var.off);
            if (!init) {
                finding("setting " + fname + ": variable lies outside its section");
                continue;
            }
            line(fmt("    %s = %d (default %d, variable %s)", fname.c_str(), int32_t(*init), int32_t(def),
                     describe(var).c_str()));
            if (*init != def)
                finding(fmt("setting %s: variable starts at %d but the default is %d", fname.c_str(),
                            int32_t(*init), int32_t(def)));
        }
    }

    void check_sections() {
        for (const elf::Section& s : f.sections) {
            if ((s.name == ".init_array" || s.name == ".ctors" || s.name.rfind(".init_array.", 0) == 0 ||
                 s.name.rfind(".ctors.", 0) == 0) && s.size)
                finding("global constructors (" + s.name + "): the host runs none");
            if (s.name == ".fini_array" && s.size)
                finding("global destructors (.fini_array): the host runs none");
        }
        for (const auto& [sec, list] : f.relocs) {
            if (!(f.sections[sec].flags & elf::SHF_ALLOC))
                continue;
            for (const elf::Reloc& r : list) {
                switch (r.type) {
                case elf::R_ARM_NONE: case elf::R_ARM_PC24: case elf::R_ARM_ABS32: case elf::R_ARM_REL32:
                case elf::R_ARM_CALL: case elf::R_ARM_JUMP24: case elf::R_ARM_V4BX: case elf::R_ARM_PREL31:
                    break;
                default:
                    finding(fmt("relocation type %u at %s+0x%x is not one the host applies", r.type,
                                f.sections[sec].name.c_str(), r.offset));
                }
            }
        }
    }

    void check_undefined() {
        std::vector<std::string> undef, weak;
        for (const Symbol& s : f.symbols)
            if (!s.defined() && !s.name.empty() && s.bind != elf::STB_LOCAL)
                (s.bind == elf::STB_WEAK ? weak : undef).push_back(s.name);
        std::sort(undef.begin(), undef.end());
        std::sort(weak.begin(), weak.end());
        std::string list;
        for (const std::string& u : undef) {
            list += (list.empty() ? "" : " ") + u;
            if (!exports.names.count(u))
                finding("undefined symbol " + u + " is not exported by the host");
        }
        line("  undefined symbols: " + (list.empty() ? std::string("(none)") : list));
        // A weak reference may stay unresolved (null); the module tests it.
        if (!weak.empty()) {
            std::string w;
            for (const std::string& u : weak)
                w += (w.empty() ? "" : " ") + u + (exports.names.count(u) ? "" : " (absent: null)");
            line("  weak references: " + w);
        }
    }

    void run(bool object_only) {
        if (f.type != elf::ET_REL) {
            finding("not a relocatable object (ELF type " + std::to_string(f.type) + ")");
            return;
        }
        check_sections();
        std::vector<std::string> mods;
        for (const Symbol& s : f.symbols)
            if (s.in_section() && s.name.rfind("__module_info_", 0) == 0)
                mods.push_back(s.name.substr(strlen("__module_info_")));
        if (object_only) {
            line("object (no module records)");
            if (!mods.empty())
                finding("a plain object carries module records (__module_info_" + mods[0] + ")");
            check_undefined();
            return;
        }
        if (mods.empty()) {
            finding("no module information record (__module_info_<name>)");
            check_undefined();
            return;
        }
        if (mods.size() > 1)
            finding("more than one module information record");
        mod = mods[0];
        line("module " + mod);
        if (int i = record("__module_info_"); i >= 0)
            check_info(f.symbols[i]);
        struct Kind {
            const char* prefix;
            void (Checker::*fn)(const Symbol&);
        } kinds[] = {{"__module_strings_", &Checker::check_strings},
                     {"__module_params_", &Checker::check_params},
                     {"__module_cbr_", &Checker::check_cbrs},
                     {"__module_prophandlers_", &Checker::check_prophandlers},
                     {"__module_config_", &Checker::check_configs}};
        for (const Kind& k : kinds) {
            int i = record(k.prefix);
            if (i >= 0)
                (this->*k.fn)(f.symbols[i]);
        }
        check_undefined();
    }
};

}  // namespace

Result check_module(const elf::File& f, const Exports& exports, bool object_only) {
    Checker c{f, exports, {}, {}};
    c.run(object_only);
    return c.out;
}

}  // namespace kx::check
