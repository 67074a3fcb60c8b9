// The record reader's five null-terminated lists, on images made in memory: each
// list's stride, its terminator, and the finding for a list that runs out first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/records/records.h"

namespace {

using kx::records::Image;
using kx::records::Records;
using kx::records::Section;
using kx::records::Symbol;

struct List {
    const char* prefix;
    unsigned words;          // per record
    const char* terminator;  // as the finding names it
    const char* per_entry;   // a finding each entry of plain non-zero words gives once
};

const List kLists[] = {
    {"__module_strings_", 2, "pair of null words", "string key does not point into the module"},
    {"__module_params_", 4, "record of four null words", "parameter type name does not point into the module"},
    {"__module_cbr_", 5, "record of five null words", "callback type name does not point into the module"},
    {"__module_prophandlers_", 1, "null pointer", "property handler list entry does not point into the module"},
    {"__module_config_", 2, "pair of null words", "setting name does not point into the module"},
};

// A module "t" with a zeroed info record and the list: `entries` records whose
// every word is 0x11111111, then a record of null words; the list's symbol
// covers `covered` bytes of it.
Records read(const List& l, unsigned entries, unsigned covered, std::vector<uint8_t>& bytes) {
    const unsigned W = 4, info = 5 * W, record = l.words * W;
    bytes.assign(info + (entries + 1) * record, 0);
    for (unsigned i = info; i < info + entries * record; i++)
        bytes[i] = 0x11;
    Image im;
    im.word = W;
    Section none, data;
    data.name = ".data";
    data.size = bytes.size();
    data.data = bytes.data();
    data.alloc = true;
    im.sections = {none, data};
    auto symbol = [](std::string name, uint64_t value, uint64_t size) {
        Symbol s;
        s.place = Symbol::InSection;
        s.type = Symbol::Object;
        s.name = std::move(name);
        s.shndx = 1;
        s.value = value;
        s.size = size;
        return s;
    };
    im.symbols = {Symbol(), symbol("__module_info_t", 0, info),
                  symbol(std::string(l.prefix) + "t", info, covered)};
    return kx::records::read_records(im);
}

int count(const std::vector<std::string>& findings, const std::string& what) {
    int n = 0;
    for (const std::string& f : findings)
        n += f.find(what) != std::string::npos;
    return n;
}

TEST(RecordLists, EachListStepsByItsRecordAndStopsAtItsTerminator) {
    for (const List& l : kLists) {
        SCOPED_TRACE(l.prefix);
        const std::string missing = std::string(l.prefix) + "t has no terminating " + l.terminator;
        std::vector<uint8_t> bytes;
        for (unsigned entries : {0u, 1u, 3u}) {
            SCOPED_TRACE(entries);
            const unsigned record = l.words * 4;
            // Terminated within the symbol.
            Records r = read(l, entries, (entries + 1) * record, bytes);
            EXPECT_EQ(count(r.findings, "no terminating"), 0);
            EXPECT_EQ(count(r.findings, l.per_entry), int(entries));
            EXPECT_EQ(r.report.find("    (none)") != std::string::npos, entries == 0) << r.report;
            // The terminator lies past the symbol's end, or all but its last
            // word does (a symbol of size 0 would cover its section's rest).
            for (unsigned cut : {record, 4u}) {
                if (entries == 0 && cut == record)
                    continue;
                r = read(l, entries, (entries + 1) * record - cut, bytes);
                EXPECT_EQ(count(r.findings, missing), 1) << cut;
                EXPECT_EQ(count(r.findings, l.per_entry), int(entries)) << cut;
            }
        }
    }
}

}  // namespace
