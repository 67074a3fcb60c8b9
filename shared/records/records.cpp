/*
 * Decodes the records of a built module from an Image into a Records: the decoded values, a
 * readable report and a list of findings. The module's name comes first, taken from its
 * information symbol, because the other record symbols are looked up as a prefix plus that name.
 * The lists that exist are then walked record by record, with pointer words resolved through the
 * image's fixups. Two sweeps over the symbols end the run; the second compares what exists with
 * what the lists named, so it must come after them. A problem becomes a finding, and reading goes
 * on where it can.
 */
#include "shared/records/records.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>

#include "framework/module.h"

namespace kx::records {

// Formats into a fixed buffer, so a text longer than 511 characters is cut without an error. Join
// std::string pieces instead where a name may be long.
std::string fmt(const char* f, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, f);
    vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

namespace {

// Holds the state of one run. The check methods fill `out` as they go and later ones read what
// earlier ones stored there, so the order in run() matters.
struct Reader {
    const Image& im;
    Records out;
    // An alias of out.module, empty until run() sets the name. It refers into this very object, so
    // a copied Reader would still look at the module name of the one it was copied from.
    const std::string& mod = out.module;
    // Record offsets are counted in words of the image, so the same code reads 4-byte and 8-byte
    // records: word 3 lies at byte 12 or at byte 24.
    const uint64_t W = im.word;

    void line(const std::string& s) { out.report += s + "\n"; }
    // Marks an empty list in the report.
    void none_if(bool empty) {
        if (empty)
            line("    (none)");
    }
    void finding(const std::string& s) { out.findings.push_back(s); }

    // Word at (sec, off) with its relocation applied.
    bool ptr_at(uint32_t sec, uint64_t off, Ptr& p) {
        auto w = im.word_at(sec, off);
        if (!w)
            return false;
        // Clears whatever the caller's Ptr held, so that a zero word without a fixup comes out as
        // Null.
        p = Ptr();
        const Fixup* fx = im.fixup_at(sec, off);
        // A pointer fixup wins over the stored word, which before relocation may hold no more than
        // an addend. Without one the raw word decides: nonzero gives Abs, zero leaves Null.
        if (fx && fx->pointer) {
            p = fx->target;
        } else if (*w) {
            p.kind = Ptr::Abs;
            p.value = *w;
        }
        return true;
    }

    // Plain word (no relocation may apply to it).
    bool word_at(uint32_t sec, uint64_t off, uint64_t& v, const std::string& what) {
        auto w = im.word_at(sec, off);
        if (!w)
            return false;
        // A relocated word is still returned with its raw value after the finding. False therefore
        // means just one thing, that the word does not fit in its section.
        if (im.fixup_at(sec, off))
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
        const Section& sec = im.sections[p.sec];
        // Zero-filled sections have no bytes to read. The offset must be below the size, or the
        // unsigned length of the search that follows would wrap or be zero.
        if (!sec.data || p.off >= sec.size) {
            finding(what + " points outside its section " + sec.name);
            return false;
        }
        const char* b = (const char*)sec.data + p.off;
        // The search ends with the section: at offset 10 of a 16-byte section it looks at 6 bytes.
        // Without that bound an unterminated string would be read past the section's data.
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
        // An undefined symbol has no place in the module, so its own name is the answer. Null and
        // Abs pointers give an empty string, which callers take as "no symbol".
        if (p.kind == Ptr::Extern)
            return p.sym;
        if (p.kind != Ptr::Local)
            return "";
        std::string local;
        for (const Symbol& s : im.symbols) {
            // The match is exact, so a pointer into the middle of a function finds nothing. Names
            // that begin with $ are skipped because ARM objects use them to mark runs of code and
            // data, at addresses that real symbols can share.
            if (s.place != Symbol::InSection || s.shndx != p.sec || s.value != p.off || s.name.empty() ||
                s.name[0] == '$' || s.type == Symbol::Unrelated)
                continue;
            // A global name wins as soon as it is seen. A local one is only a fallback, and the
            // first of several is kept, so the result then depends on symbol order.
            if (!s.local)
                return s.name;
            if (local.empty())
                local = s.name;
        }
        return local;
    }

    // Finds a text for the report whatever the pointer holds: the symbol's name, else the section
    // and offset such as .text+0x1c, else the raw value.
    std::string describe(const Ptr& p) {
        std::string s = symbol_of(p);
        if (!s.empty())
            return s;
        if (p.kind == Ptr::Null)
            return "(null)";
        if (p.kind == Ptr::Local)
            return fmt("%s+0x%llx", im.sections[p.sec].name.c_str(), (unsigned long long)p.off);
        return fmt("0x%08llx", (unsigned long long)p.value);
    }

    // The record symbol of a kind, or -1 (with a finding if it is duplicated or
    // does not lie within a section of the module).
    int record(const std::string& prefix) {
        int found = -1;
        // Entry 0 is passed over, since in an ELF symbol table it is the reserved undefined
        // symbol.
        for (size_t i = 1; i < im.symbols.size(); i++) {
            const Symbol& s = im.symbols[i];
            if (s.name != prefix + mod)
                continue;
            if (s.place == Symbol::Undefined) {
                finding(s.name + " is referenced but not defined");
                continue;
            }
            if (s.place != Symbol::InSection) {
                finding(fmt("%s is not in a section of the module (section index 0x%x)", s.name.c_str(), s.shndx));
                continue;
            }
            const Section& sec = im.sections[s.shndx];
            // Compared by subtraction so that a huge size cannot wrap a sum. In a section of 100
            // bytes a symbol at 96 may have size 4 but not 5. extent() relies on this check.
            if (s.value > sec.size || s.size > sec.size - s.value) {
                finding(s.name + " lies outside its section " + sec.name);
                continue;
            }
            // The first usable symbol is kept and later ones are reported. Candidates rejected
            // above do not count, so a good definition after a bad one is still found.
            if (found >= 0) {
                finding("more than one " + s.name);
                continue;
            }
            found = int(i);
        }
        return found;
    }

    // The symbol must be InSection, as otherwise its shndx and value do not name a place in the
    // module.
    static Ptr at(const Symbol& s) {
        Ptr p;
        p.kind = Ptr::Local;
        p.sec = s.shndx;
        p.off = s.value;
        return p;
    }

    // Bytes available to a record list: its symbol's size, else its section's rest.
    uint64_t extent(const Symbol& s) {
        // Cannot wrap for a symbol that passed record(). A size of 0 is taken as "not recorded",
        // and the list may then run up to the section's end, which can include bytes of whatever
        // follows it.
        uint64_t rest = im.sections[s.shndx].size - s.value;
        return s.size ? s.size : rest;
    }

    // One record of a list, as its reader saw it.
    enum class Entry { Taken, Terminator, Unreadable };

    // Walks a list of records of `words` words each that ends with a record of
    // null words, from its symbol on: `entry(offset)` reads the record at that
    // section offset. A list with no terminator within its extent is a finding.
    template <class Fn>
    void walk_records(const Symbol& s, uint64_t words, const char* terminator, Fn entry) {
        const uint64_t n = extent(s);
        // With two words of 4 bytes and an extent of 24, records are read at 0, 8 and 16. If none
        // of them is the terminator, the step to 24 fails the bound and is reported as a missing
        // end. An entry that cannot be read ends the walk in the same way.
        for (uint64_t at = 0;; at += words * W) {
            Entry e = at + words * W <= n ? entry(s.value + at) : Entry::Unreadable;
            if (e == Entry::Unreadable) {
                finding(s.name + " has no terminating " + terminator);
                return;
            }
            // A terminator in first place means an empty list, which is valid and shown as such in
            // the report.
            if (e == Entry::Terminator)
                return none_if(at == 0);
        }
    }

    // Reads the five words tag, name, a reserved zero, init and deinit. The two functions go
    // straight into `out`, and the checks on the values run only once all five words could be
    // read.
    void check_info(const Symbol& s) {
        uint32_t sec = s.shndx;
        uint64_t at = s.value, tag = 0, reserved = 0;
        Ptr name;
        // The extent is tested first, so a symbol with too small a size is rejected even when its
        // section has enough bytes after it: 20 are needed with 4-byte words, 40 with 8-byte ones.
        if (extent(s) < 5 * W || !word_at(sec, at, tag, "module information word 0") ||
            !ptr_at(sec, at + W, name) || !word_at(sec, at + 2 * W, reserved, "module information word 2") ||
            !ptr_at(sec, at + 3 * W, out.init) || !ptr_at(sec, at + 4 * W, out.deinit)) {
            finding(s.name + " is shorter than five words");
            return;
        }
        std::string n;
        bool have_name = string_of(name, n, "module name pointer");
        line(fmt("  info: tag 0x%08llx, name \"%s\", word 2 %llu, init %s, deinit %s", (unsigned long long)tag,
                 n.c_str(), (unsigned long long)reserved, describe(out.init).c_str(),
                 describe(out.deinit).c_str()));
        if (tag != KX_MODULE_TAG)
            finding(fmt("module tag is 0x%08llx, not 0x%08x", (unsigned long long)tag, KX_MODULE_TAG));
        // Compared only when the name could be read, since string_of() has otherwise reported the
        // pointer already and a second finding would add nothing.
        if (have_name && n != mod)
            finding("module name \"" + n + "\" differs from the record's symbol suffix \"" + mod + "\"");
        if (reserved)
            finding(fmt("module information word 2 is %llu, not 0", (unsigned long long)reserved));
        check_function(out.init, "init");
        check_function(out.deinit, "deinit");
    }

    // Used for init, deinit and every handler that gets this far. An Extern target passes without
    // a finding, because its section and symbol are not in this image and cannot be checked here.
    void check_function(const Ptr& p, const std::string& what) {
        if (p.kind == Ptr::Null) {
            finding(what + " function is null");
            return;
        }
        // The section test comes first, so a pointer to data gets one finding about the section
        // and not a second one about a missing symbol.
        if (p.kind == Ptr::Local && !im.sections[p.sec].exec)
            finding(what + " does not point at code (" + im.sections[p.sec].name + ")");
        else if (p.kind == Ptr::Local && symbol_of(p).empty())
            finding(what + " does not point at the start of a function (" + describe(p) + ")");
        if (p.kind == Ptr::Abs)
            finding(what + " is not a relocated pointer");
    }

    void check_strings(const Symbol& s) {
        // Set before the list is examined, so it tells that a strings list exists even when its
        // records are of another kind and out.strings stays empty.
        out.has_strings = true;
        line("  strings:");
        if (!holds_its_own_kind(s, "string"))
            return;
        walk_records(s, 2, "pair of null words", [&](uint64_t b) {
            Ptr k, v;
            if (!ptr_at(s.shndx, b, k) || !ptr_at(s.shndx, b + W, v))
                return Entry::Unreadable;
            // Both words have to be null. A pair with just one null word is reported through
            // string_of(), stored with an empty text in its place, and the walk goes on.
            if (k.kind == Ptr::Null && v.kind == Ptr::Null)
                return Entry::Terminator;
            std::string key, value;
            string_of(k, key, "string key");
            string_of(v, value, "value of \"" + key + "\"");
            line("    " + key + ": " + value);
            bool known = false;
            for (const char* kk : kx_module_string_keys)
                known |= key == kk;
            // A null key has been reported already, so it is not called unknown as well.
            if (!known && k.kind != Ptr::Null)
                finding("unknown string key \"" + key + "\"");
            out.strings.push_back({key, value});
            return Entry::Taken;
        });
    }

    // A record is four pointers: variable, type name, parameter name, description. Strings that
    // cannot be read stay empty and the record is still stored, so one bad word does not hide the
    // rest.
    void check_params(const Symbol& s) {
        line("  parameters:");
        if (!holds_its_own_kind(s, "parameter"))
            return;
        unsigned n = 0;
        walk_records(s, 4, "record of four null words", [&](uint64_t b) {
            Ptr w[4];
            for (unsigned i = 0; i < 4; i++)
                if (!ptr_at(s.shndx, b + W * i, w[i]))
                    return Entry::Unreadable;
            if (w[0].kind == Ptr::Null && w[1].kind == Ptr::Null && w[2].kind == Ptr::Null && w[3].kind == Ptr::Null)
                return Entry::Terminator;
            Records::Param p{w[0], "", "", ""};
            string_of(w[1], p.type, "parameter type name");
            string_of(w[2], p.name, "parameter name");
            string_of(w[3], p.description, "parameter description");
            // The variable is identified through the symbol at its exact address, which lets the
            // name written in the record be compared with the one in the code.
            std::string var = symbol_of(w[0]);
            // A record whose name cannot be read is named by its place.
            std::string label = p.name.empty() ? fmt("record %u of %s", n, s.name.c_str()) : p.name;
            n++;
            line("    " + p.name + " (" + p.type + ") -> " + describe(w[0]) + ": " + p.description);
            if (p.type != "uint32_t")
                finding("parameter " + label + " has type \"" + p.type + "\", not \"uint32_t\"");
            if (var != p.name)
                finding("parameter name \"" + p.name + "\" differs from its variable's symbol \"" + var + "\"");
            out.params.push_back(p);
            return Entry::Taken;
        });
    }

    // A record is five words: type name, handler name, type code, handler, and a reserved zero.
    // The type is thus given twice, as text and as a number, and the two are checked against each
    // other.
    void check_cbrs(const Symbol& s) {
        line("  callbacks:");
        if (!holds_its_own_kind(s, "callback"))
            return;
        unsigned n = 0;
        walk_records(s, 5, "record of five null words", [&](uint64_t b) {
            Ptr type, name;
            Records::Callback c;
            uint64_t reserved = 0;
            if (!ptr_at(s.shndx, b, type) || !ptr_at(s.shndx, b + W, name) ||
                !word_at(s.shndx, b + 2 * W, c.code, "callback type code") ||
                !ptr_at(s.shndx, b + 3 * W, c.handler) || !word_at(s.shndx, b + 4 * W, reserved, "callback word 4"))
                return Entry::Unreadable;
            // The plain words count too, so a record with null pointers but a nonzero code is
            // treated as a damaged record and not as the end of the list.
            if (type.kind == Ptr::Null && name.kind == Ptr::Null && !c.code && c.handler.kind == Ptr::Null &&
                !reserved)
                return Entry::Terminator;
            string_of(type, c.type, "callback type name");
            string_of(name, c.name, "callback handler name");
            std::string sym = symbol_of(c.handler);
            std::string label = c.name.empty() ? fmt("record %u of %s", n, s.name.c_str()) : c.name;
            n++;
            line(fmt("    %s (%llu) %s -> %s", c.type.c_str(), (unsigned long long)c.code, c.name.c_str(),
                     describe(c.handler).c_str()));
            const kx_cbr_type* known = nullptr;
            // The name chooses the table entry, and the code is then compared with that entry's.
            // An unknown name leaves nothing to compare with, so its code is not judged.
            for (const kx_cbr_type& t : kx_cbr_types)
                if (c.type == t.name)
                    known = &t;
            if (!known)
                finding("unknown callback type \"" + c.type + "\"");
            else if (c.code != uint64_t(known->code))
                finding(fmt("callback type %s has code %llu, not %d", c.type.c_str(), (unsigned long long)c.code,
                            known->code));
            check_function(c.handler, "callback handler " + label);
            // A null handler was reported by check_function(), so its missing symbol is not
            // reported again as a name mismatch.
            if (c.handler.kind != Ptr::Null && sym != c.name)
                finding("callback handler name \"" + c.name + "\" differs from its function's symbol \"" + sym + "\"");
            if (reserved)
                finding(fmt("callback %s: word 4 is %llu, not 0", label.c_str(), (unsigned long long)reserved));
            out.callbacks.push_back(c);
            return Entry::Taken;
        });
    }

    // Unlike the other lists, this one holds single pointers to blocks of four words: name,
    // handler, id, and a reserved zero. has_shape() knows no shape for it, so the test for a wrong
    // kind of list is not made here.
    void check_prophandlers(const Symbol& s) {
        line("  property handlers:");
        walk_records(s, 1, "null pointer", [&](uint64_t b) {
            Ptr block;
            if (!ptr_at(s.shndx, b, block))
                return Entry::Unreadable;
            if (block.kind == Ptr::Null)
                return Entry::Terminator;
            std::string bname = symbol_of(block);
            if (block.kind != Ptr::Local) {
                finding("property handler list entry does not point into the module");
                // Taken moves the walk on to the next pointer, though this entry is not stored in
                // out.prophandlers. Unreadable would end the walk and wrongly report a missing
                // terminator.
                return Entry::Taken;
            }
            Ptr pname;
            Records::PropHandler h;
            h.block = block;
            uint64_t reserved = 0;
            if (!ptr_at(block.sec, block.off, pname) || !ptr_at(block.sec, block.off + W, h.handler) ||
                !word_at(block.sec, block.off + 2 * W, h.id, "property id") ||
                !word_at(block.sec, block.off + 3 * W, reserved, "property handler block word 3")) {
                finding("property handler block " + bname + " is shorter than four words");
                return Entry::Taken;
            }
            string_of(pname, h.name, "property name");
            std::string hsym = symbol_of(h.handler);
            line(fmt("    %s 0x%08llx %s (block %s)", h.name.c_str(), (unsigned long long)h.id,
                     describe(h.handler).c_str(), bname.c_str()));
            // The id is written as at least eight lowercase hex digits, so id 0x1f in module foo
            // calls for the function __module_prophandler_foo_0x0000001f and a block of that name
            // plus _block.
            std::string want = fmt("__module_prophandler_%s_0x%08llx", mod.c_str(), (unsigned long long)h.id);
            if (bname != want + "_block")
                finding("property handler block symbol \"" + bname + "\" is not \"" + want + "_block\"");
            if (hsym != want)
                finding("property handler function \"" + hsym + "\" is not \"" + want + "\"");
            check_function(h.handler, "property handler " + want);
            if (reserved)
                finding(fmt("property handler block %s: word 3 is %llu, not 0", bname.c_str(),
                            (unsigned long long)reserved));
            out.prophandlers.push_back(h);
            return Entry::Taken;
        });
    }

    // A setting takes two steps: the list entry holds the full name and a pointer to a variable
    // record, and that record holds the short name, a pointer to the variable and the default.
    void check_configs(const Symbol& s) {
        line("  saved settings:");
        if (!holds_its_own_kind(s, "setting"))
            return;
        walk_records(s, 2, "pair of null words", [&](uint64_t b) {
            Ptr full, rec;
            if (!ptr_at(s.shndx, b, full) || !ptr_at(s.shndx, b + W, rec))
                return Entry::Unreadable;
            if (full.kind == Ptr::Null && rec.kind == Ptr::Null)
                return Entry::Terminator;
            Records::Setting c;
            c.record = rec;
            string_of(full, c.name, "setting name");
            if (rec.kind != Ptr::Local) {
                finding("setting " + c.name + ": variable record does not point into the module");
                return Entry::Taken;
            }
            // The wrong section is reported but the record is still read, so its other faults show
            // up in the same run.
            if (im.sections[rec.sec].name != ".config_vars")
                finding("setting " + c.name + ": variable record is in " + im.sections[rec.sec].name +
                        ", not .config_vars");
            Ptr sname;
            uint64_t def = 0;
            if (!ptr_at(rec.sec, rec.off, sname) || !ptr_at(rec.sec, rec.off + W, c.variable) ||
                !word_at(rec.sec, rec.off + 2 * W, def, "setting default")) {
                finding("setting " + c.name + ": variable record is shorter than three words");
                return Entry::Taken;
            }
            // Keeps the low 32 bits as a signed number, so a word that ends in 0xfffffffb gives -5
            // whether the word has 4 or 8 bytes.
            c.default_value = int32_t(uint32_t(def));
            string_of(sname, c.short_name, "setting short name");
            // The full name is the module name, an underscore and the short name: module foo with
            // short name bar needs foo_bar.
            if (c.name != mod + "_" + c.short_name)
                finding("setting name \"" + c.name + "\" is not \"" + mod + "_" + c.short_name + "\"");
            if (c.variable.kind != Ptr::Local) {
                finding("setting " + c.name + ": variable pointer does not point into the module");
                return Entry::Taken;
            }
            // Asks for 4 bytes explicitly, since the variable is a 32-bit value and the default
            // width would read 8 on the desktop. A variable in a zero-filled section reads as 0.
            auto init = im.word_at(c.variable.sec, c.variable.off, 4);
            if (!init) {
                finding("setting " + c.name + ": variable lies outside its section");
                return Entry::Taken;
            }
            line(fmt("    %s = %d (default %d, variable %s)", c.name.c_str(), int32_t(*init), c.default_value,
                     describe(c.variable).c_str()));
            // The default is held in two places, the record and the variable's initial value, and
            // both must agree.
            if (int32_t(*init) != c.default_value)
                finding(fmt("setting %s: variable starts at %d but the default is %d", c.name.c_str(),
                            int32_t(*init), c.default_value));
            out.settings.push_back(c);
            return Entry::Taken;
        });
    }

    // -- records of one kind where the reader expects another -----------------

    // A string a pointer word points at, or nothing (no finding).
    std::optional<std::string> string_word(uint32_t sec, uint64_t off) {
        // Follows the same steps as string_of() but stays silent, because it is used to probe
        // words that may well be something else.
        Ptr p;
        if (!ptr_at(sec, off, p) || p.kind != Ptr::Local)
            return std::nullopt;
        const Section& at = im.sections[p.sec];
        if (!at.data || p.off >= at.size)
            return std::nullopt;
        const char* b = (const char*)at.data + p.off;
        const void* nul = memchr(b, 0, at.size - p.off);
        if (!nul)
            return std::nullopt;
        return std::string(b, (const char*)nul - b);
    }

    // Whether the entry at (sec, off) has the shape of a record of the kind.
    bool has_shape(const std::string& kind, uint32_t sec, uint64_t off, uint64_t avail) {
        if (kind == "callback") {  // {"CBR_...", name, plain code, handler, 0}
            auto type = string_word(sec, off);
            bool known = false;
            for (const kx_cbr_type& t : kx_cbr_types)
                known |= type && *type == t.name;
            // The code word must carry no relocation, since it is a plain number. The handler is
            // not looked at, so a callback record with a bad handler is still recognised and its
            // fault reported by check_cbrs().
            return avail >= 5 * W && known && !im.fixup_at(sec, off + 2 * W);
        }
        if (kind == "parameter") {  // {variable, type, name, description}
            Ptr var;
            // The variable has to lie in data, not in code, and an object symbol must start
            // exactly there. Three strings alone would be weak evidence.
            if (avail < 4 * W || !ptr_at(sec, off, var) || var.kind != Ptr::Local || im.sections[var.sec].exec)
                return false;
            bool named = false;
            for (const Symbol& y : im.symbols)
                named |= y.place == Symbol::InSection && y.type == Symbol::Object && y.shndx == var.sec &&
                         y.value == var.off;
            return named && string_word(sec, off + W) && string_word(sec, off + 2 * W) &&
                   string_word(sec, off + 3 * W);
        }
        if (avail < 2 * W)
            return false;
        if (kind == "setting") {  // {full name, variable record}
            Ptr rec;
            // The section of the second pointer decides. The full name is not tested, so a setting
            // with a damaged name still counts as a setting.
            return ptr_at(sec, off + W, rec) && rec.kind == Ptr::Local &&
                   im.sections[rec.sec].name == ".config_vars";
        }
        if (kind == "string") {  // {key, value}
            auto key = string_word(sec, off);
            bool known = false;
            for (const char* k : kx_module_string_keys)
                known |= key && *key == k;
            // Many records hold pairs of strings, so the first one must also be a known key.
            return known && string_word(sec, off + W);
        }
        return false;
    }

    // The list macro of each kind, for the messages that say what to write.
    static std::string list_macro(const std::string& kind, const std::string& module) {
        // The strings must match the kind names used by has_shape() and check_list_names(); a kind
        // not listed here gets the property handler macro.
        if (kind == "callback")
            return "KX_MODULE_CBRS_START(" + module + ")";
        if (kind == "parameter")
            return "KX_MODULE_PARAMS_START(" + module + ")";
        if (kind == "setting")
            return "KX_MODULE_CONFIGS_START(" + module + ")";
        if (kind == "string")
            return "KX_MODULE_STRINGS_START(" + module + ")";
        return "KX_MODULE_PROPHANDLERS_START(" + module + ")";
    }

    // False (with a finding) when the list's first record has the shape of
    // another kind's record and not of its own: a list declared with the wrong
    // macro, whose every word would otherwise be misread.
    bool holds_its_own_kind(const Symbol& s, const std::string& kind) {
        uint64_t avail = extent(s);
        // Its own kind is tried first, so a record that fits more than one shape is accepted as
        // what the list claims to hold.
        if (has_shape(kind, s.shndx, s.value, avail))
            return true;
        std::string shape;
        for (const char* other : {"callback", "parameter", "setting", "string"})
            if (shape.empty() && other != kind && has_shape(other, s.shndx, s.value, avail))
                shape = other;
        // An empty list also ends up here: its null words fit no shape, and the walk then finds
        // the terminator.
        if (shape.empty())
            return true;  // damaged rather than of another kind: read as it is
        // The first record by the name its own kind gives it.
        unsigned name_word = shape == "callback" ? 1 : shape == "parameter" ? 2 : 0;
        // The name is word 1 of a callback record, word 2 of a parameter and word 0 of the others.
        // If it cannot be read, the message shows an empty name.
        std::string first = string_word(s.shndx, s.value + name_word * W).value_or("");
        finding(s.name + " holds " + shape + " records (the first is \"" + first + "\"), not " + kind +
                " records: write them in a list " + list_macro(shape, mod));
        return false;
    }

    // A list symbol of a known kind named after another module: the host looks
    // for the module's own name only, so the list would never be read.
    void check_list_names() {
        // The prefixes must stay the same as those in run(), which looks up the lists under these
        // names.
        struct { const char* prefix; const char* kind; } lists[] = {
            {"__module_strings_", "string"}, {"__module_params_", "parameter"}, {"__module_cbr_", "callback"},
            {"__module_prophandlers_", "property handler"}, {"__module_config_", "setting"}};
        for (const Symbol& s : im.symbols) {
            if (s.place != Symbol::InSection)
                continue;
            // Only the start of the name is compared, then the whole of it. In module foo,
            // __module_cbr_bar is reported and __module_cbr_foo is not. Block symbols do not match
            // the handler list's prefix, which has an s before the last underscore.
            for (const auto& l : lists)
                if (s.name.rfind(l.prefix, 0) == 0 && s.name != l.prefix + mod)
                    finding(std::string(l.kind) + " list " + s.name + " is not named after module \"" + mod +
                            "\", so it is never read: write " + list_macro(l.kind, mod) + " (" + l.prefix + mod +
                            ")");
        }
    }

    // Records that only a list makes reachable: a setting record in .config_vars
    // or a property handler block that no list names is never used.
    void check_unlisted() {
        // Needs out.settings and out.prophandlers as the list checks left them. Run any earlier,
        // it would find them empty and report records that are in a list.
        for (const Symbol& s : im.symbols) {
            if (s.place != Symbol::InSection || s.type == Symbol::Unrelated || s.name.empty() || s.name[0] == '$' ||
                s.shndx >= im.sections.size())
                continue;
            const std::string& sec = im.sections[s.shndx].name;
            // Settings are recognised by their section, blocks by the start and end of their
            // symbol's name, as a block has no section of its own to go by.
            if (sec == ".config_vars")
                check_unlisted_setting(s);
            else if (s.name.rfind("__module_prophandler_", 0) == 0 && s.name.size() > 6 &&
                     s.name.compare(s.name.size() - 6, 6, "_block") == 0)
                check_unlisted_block(s);
        }
    }

    void check_unlisted_setting(const Symbol& s) {
        // Compared by place and not by name, so a wrong name in the list or the record does not
        // hide the match.
        for (const Records::Setting& c : out.settings)
            if (c.record.kind == Ptr::Local && c.record.sec == s.shndx && c.record.off == s.value)
                return;
        std::string name = string_word(s.shndx, s.value).value_or("");
        std::string want = "__config_" + mod + "_" + name;
        // The name is settled before the missing list entry is mentioned. For module foo and short
        // name bar the symbol must be __config_foo_bar; otherwise the advice is to declare it
        // anew, and adding it to a list comes after that.
        if (name.empty() || s.name != want) {
            finding("setting record " + s.name + " is not named after module \"" + mod +
                    "\": write KX_CONFIG_INT(" + mod + ", " + (name.empty() ? "name" : name) + ", default)");
            return;
        }
        std::string add = "KX_MODULE_CONFIG(" + mod + ", " + name + ")";
        // settings_at is still Null when run() found no list, and the message then asks for a new
        // list instead of one more entry in an existing one.
        finding("setting record " + s.name + " is in no list, so it is never saved: " +
                (out.settings_at.kind == Ptr::Null ? "add a list " + list_macro("setting", mod) + " holding " + add
                                                   : "add " + add + " to " + list_macro("setting", mod)));
    }

    void check_unlisted_block(const Symbol& s) {
        for (const Records::PropHandler& h : out.prophandlers)
            if (h.block.sec == s.shndx && h.block.off == s.value)
                return;
        // __module_prophandler_<mod>_<id>_block
        std::string stem = s.name.substr(strlen("__module_prophandler_"), s.name.size() - 6 -
                                                                           strlen("__module_prophandler_"));
        // Cuts at the last underscore because module names may contain some themselves:
        // my_mod_0x80000001 gives 0x80000001. With no underscore the word id stands in for the
        // number.
        size_t cut = stem.rfind('_');
        std::string id = cut == std::string::npos ? "id" : stem.substr(cut + 1);
        std::string add = "KX_MODULE_PROPHANDLER(" + mod + ", " + id + ")";
        finding("property handler block " + s.name + " is in no list, so its handler is never called: " +
                (out.prophandlers_at.kind == Ptr::Null
                     ? "add a list " + list_macro("property handler", mod) + " holding " + add
                     : "add " + add + " to " + list_macro("property handler", mod)));
    }

    // Finds the name, then the information record, then the lists, then makes the two sweeps. A
    // faulty information record does not stop the lists from being read, as they need only the
    // name.
    void run() {
        std::vector<std::string> mods;
        for (const Symbol& s : im.symbols)
            if (s.place != Symbol::Undefined && s.name.rfind("__module_info_", 0) == 0)
                mods.push_back(s.name.substr(strlen("__module_info_")));
        // Without a name no list symbol can be formed, so the run ends here with one finding and
        // an empty report.
        if (mods.empty()) {
            finding("no module information record (__module_info_<name>)");
            return;
        }
        if (mods.size() > 1)
            finding("more than one module information record");
        // This also gives `mod` its value, which record() and the checks use. When there are
        // several information symbols, the first in symbol order is the module that is read.
        out.module = mods[0];
        line("module " + mod);
        if (int i = record("__module_info_"); i >= 0) {
            out.info_at = at(im.symbols[i]);
            check_info(im.symbols[i]);
        }
        else if (out.findings.empty())
            finding("no module information record (__module_info_<name>)");
        // Ties each prefix to the method that reads the list and to the field that keeps its
        // place. Table order is also the order of the report.
        struct Kind {
            const char* prefix;
            void (Reader::*fn)(const Symbol&);
            Ptr Records::*at;
        } kinds[] = {{"__module_strings_", &Reader::check_strings, &Records::strings_at},
                     {"__module_params_", &Reader::check_params, &Records::params_at},
                     {"__module_cbr_", &Reader::check_cbrs, &Records::callbacks_at},
                     {"__module_prophandlers_", &Reader::check_prophandlers, &Records::prophandlers_at},
                     {"__module_config_", &Reader::check_configs, &Records::settings_at}};
        for (const Kind& k : kinds) {
            int i = record(k.prefix);
            if (i >= 0) {
                // Stored before the list is read, so a list that exists but has faulty contents is
                // still known to exist when check_unlisted() words its advice.
                out.*k.at = at(im.symbols[i]);
                (this->*k.fn)(im.symbols[i]);
            }
        }
        check_list_names();
        check_unlisted();
    }
};

}  // namespace

// Runs a fresh Reader over the image and returns what it gathered, complete or not. Faults appear
// in the findings, so a caller has to look there before relying on the values.
Records read_records(const Image& image) {
    Reader r{image, {}};
    r.run();
    return r.out;
}

}  // namespace kx::records
