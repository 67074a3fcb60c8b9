/*
 * Checks one parsed ELF file and gathers a text report and a list of findings. check_module builds
 * a Checker, and its run method picks the path: a file that is not relocatable gets a single
 * finding and nothing more, a plain object gets the section and symbol checks, and a module also
 * has its records read through arm_image and read_records. All steps append to the same Result, so
 * their order is the order of the output. A finding does not stop the later checks, except the one
 * for a wrong file type.
 */
#include "arm/checker/checker.h"

#include <algorithm>

#include "arm/checker/image_arm.h"
#include "shared/records/records.h"

namespace kx::check {
namespace {

using elf::File;
using elf::Symbol;
using records::fmt;
using records::Records;

// What only the camera's loader rules out: constructors it never runs,
// relocations it does not apply, undefined symbols it does not export.
struct Checker {
    const File& f;
    const Exports& exports;
    Result out;

    void line(const std::string& s) { out.report += s + "\n"; }
    void finding(const std::string& s) { out.findings.push_back(s); }

    void check_sections() {
        for (const elf::Section& s : f.sections) {
            // The two prefix tests catch sections with a priority suffix, such as
            // .init_array.00100. An empty section passes, since it holds no constructor to run.
            if ((s.name == ".init_array" || s.name == ".ctors" || s.name.rfind(".init_array.", 0) == 0 ||
                 s.name.rfind(".ctors.", 0) == 0) && s.size)
                finding("global constructors (" + s.name + "): the host runs none");
            if (s.name == ".fini_array" && s.size)
                finding("global destructors (.fini_array): the host runs none");
        }
        for (const auto& [sec, list] : f.relocs) {
            // Sections without SHF_ALLOC, such as debug information, take no memory at run time,
            // so their relocation types do not matter.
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
        // The empty-name test also drops symbol 0, the null symbol, which counts as undefined.
        for (const Symbol& s : f.symbols)
            if (!s.defined() && !s.name.empty() && s.bind != elf::STB_LOCAL)
                (s.bind == elf::STB_WEAK ? weak : undef).push_back(s.name);
        // Sorting makes the report independent of the symbol table's order.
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
        if (object_only) {
            line("object (no module records)");
            // One such symbol proves the point, so the loop stops at the first.
            for (const Symbol& s : f.symbols)
                if (s.defined() && s.name.rfind("__module_info_", 0) == 0) {
                    finding("a plain object carries module records (" + s.name + ")");
                    break;
                }
            check_undefined();
            return;
        }
        Records r = read_records(arm_image(f));
        out.report += r.report;
        // The record findings go in before check_undefined adds its own, which keeps them in step
        // with the report.
        out.findings.insert(out.findings.end(), r.findings.begin(), r.findings.end());
        check_undefined();
    }
};

}  // namespace

Result check_module(const elf::File& f, const Exports& exports, bool object_only) {
    Checker c{f, exports, {}};
    c.run(object_only);
    return c.out;
}

}  // namespace kx::check
