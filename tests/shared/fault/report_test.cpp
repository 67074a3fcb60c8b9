/*
 * Checks how a fault becomes readable text, from an address to the final report. CodeMap turns a
 * code address into a Location: owner, function, offset and, when asked for, a source line. A
 * Report carries such locations as its frames, and headline(), format() and describe() put them
 * into words. The report tests fill in the frames by hand and so need no map; the CodeMap tests
 * register owners and their ranges first and then look addresses up. Only the last test joins the
 * two, passing a located address to describe().
 */
#include <gtest/gtest.h>

#include "shared/fault/report.h"
#include "shared/fault/symbols.h"

using namespace kx::fault;

namespace {

// Frame 0 has a file and line, frame 1 has neither, so both forms of a place appear in the texts:
// "(demo.mo, demo.cpp:42)" and "(demo.mo)".
Report with_frame(Kind k) {
    Report r;
    r.task = "worker";
    r.kind = k;
    r.address = 0x10;
    r.stack_bytes = 4096;
    r.frames = {{0x240124, {"demo.mo", "tick", 0x24, "demo.cpp", 42}}, {0x240200, {"demo.mo", "run", 0x8, "", 0}}};
    return r;
}

TEST(Report, HeadlineOfEachKindNamesTaskWhatAndWhere) {
    struct Case {
        Kind kind;
        const char* want;
    } cases[] = {
        {Kind::stack_overflow, "task \"worker\" overflowed its 4096-byte stack, in tick+0x24 (demo.mo, demo.cpp:42)"},
        {Kind::division_by_zero, "task \"worker\" faulted: division by zero, in tick+0x24 (demo.mo, demo.cpp:42)"},
        {Kind::data_abort, "task \"worker\" faulted: data abort at address 0x00000010, in tick+0x24"},
        {Kind::prefetch_abort, "task \"worker\" faulted: prefetch abort at address 0x00000010, in tick"},
        {Kind::undefined_instruction, "task \"worker\" faulted: undefined instruction, in tick+0x24"},
        // the bad target is frame 0: the report names the caller
        {Kind::null_call, "task \"worker\" faulted: null call to address 0x00000010, from run+0x8 (demo.mo)"},
    };
    for (const Case& c : cases) {
        std::string h = headline(with_frame(c.kind));
        // rfind with position 0 matches only at the start, so this is a prefix test: the shorter
        // texts in the table leave the rest of the headline open.
        EXPECT_EQ(h.rfind(c.want, 0), 0u) << h;
    }
}

TEST(Report, FormatHasRegistersAndBacktraceAndUnknownCode) {
    Report r = with_frame(Kind::data_abort);
    // Five registers, one more than fits in a row of four: pc has to move to a second row.
    r.registers = {{"r0", 1}, {"r1", 2}, {"r2", 3}, {"r3", 4}, {"pc", 0x240124}};
    // An empty Location stands for an address that no module owns; it is printed as the bare
    // address with "(no module)".
    r.frames.push_back({0x24295c, {}});
    r.note = "data abort: access to unmapped address 0x00000010 at pc 0x00240124";
    std::string s = format(r);
    EXPECT_NE(s.find("\n  data abort: access to unmapped address 0x00000010 at pc 0x00240124\n  r0   0x00000001  r1   0x00000002  r2   0x00000003  r3   0x00000004\n  pc   0x00240124\n"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("  backtrace:\n    #0 0x00240124 tick+0x24 (demo.mo, demo.cpp:42)\n"), std::string::npos) << s;
    EXPECT_NE(s.find("    #2 0x0024295c 0x0024295c (no module)\n"), std::string::npos) << s;
}

TEST(CodeMap, FunctionsWinOverSectionsAndRemovedOwnersAreGone) {
    CodeMap m;
    int a = m.add_owner({"a.mo", "", ""});
    int b = m.add_owner({"C script A:/KX/SCRIPTS/X.C", "", ""});
    m.add_range(a, 0x1000, 0x100, "", ".text", 0);
    // Lies inside the section above it, from 0x1040 to 0x105f. Address 0x1044 is in both: the
    // function wins and the offset is 4, counted from the function and not from the section.
    m.add_range(a, 0x1040, 0x20, "inner", ".text", 0x40);
    m.add_range(b, 0x8000, 0x10, "main", "", 0);
    EXPECT_EQ(m.locate(0x1044, false).function, "inner");
    EXPECT_EQ(m.locate(0x1044, false).offset, 4u);
    EXPECT_EQ(m.locate(0x1010, false).owner, "a.mo");
    // 0x1010 is in the section but in no known function, so the owner is found and the name stays
    // empty.
    EXPECT_EQ(m.locate(0x1010, false).function, "");
    EXPECT_EQ(m.locate(0x8004, false).owner, "C script A:/KX/SCRIPTS/X.C");
    // The end of a range is exclusive: 0x1000 plus 0x100 is the first address outside.
    EXPECT_FALSE(m.contains(0x1100));
    m.remove_owner(a);
    EXPECT_FALSE(m.contains(0x1044));
    EXPECT_TRUE(m.contains(0x8000));
}

TEST(CodeMap, LinesFromDebugInformation) {
    CodeMap m;
    // The object file is read through addr2line, so this part needs that tool on the machine.
    int o = m.add_owner({"fixture.o", FAULT_FIXTURE, "addr2line"});
    // the section only: the function's name comes from the object's own symbols
    m.add_range(o, 0x50000, 0x200, "", ".text", 0);
    Location l = m.locate(0x50004, true);
    EXPECT_EQ(l.function, "fixture_first");
    EXPECT_EQ(l.file, "fixture.c");
    EXPECT_GE(l.line, 2);
    EXPECT_LE(l.line, 4);
    // no such tool, no such file: the symbols only, no line
    CodeMap n;
    int p = n.add_owner({"x.mo", "/nonexistent/x.mo", "addr2line"});
    n.add_range(p, 0x100, 0x10, "f", ".text", 0);
    Location q = n.locate(0x104, true);
    EXPECT_EQ(q.function, "f");
    EXPECT_EQ(q.line, 0);
}

TEST(CodeMap, LinesFromALineTable) {
    // a compiled script: no file, its own table; line 0 is code of no line
    CodeMap m;
    Owner o{"C script A:/KX/SCRIPTS/X.C", "", ""};
    o.source = "X.C";
    o.lines = {{0x8000, 3}, {0x8010, 4}, {0x8020, 0}, {0x8030, 7}};
    int id = m.add_owner(o);
    m.add_range(id, 0x8000, 0x40, "", "", 0);
    // The same range as the unnamed one above, now with a name: the named one has to win although
    // both fit equally well.
    m.add_range(id, 0x8000, 0x40, "main", "", 0);
    struct Case {
        uint64_t pc;
        int line;
    } cases[] = {{0x8000, 3}, {0x800c, 3}, {0x8010, 4}, {0x8024, 0}, {0x803c, 7}};
    for (const Case& c : cases) {
        Location l = m.locate(c.pc, true);
        EXPECT_EQ(l.function, "main") << std::hex << c.pc;
        EXPECT_EQ(l.line, c.line) << std::hex << c.pc;
        EXPECT_EQ(l.file, c.line ? "X.C" : "") << std::hex << c.pc;
    }
    // without lines asked for, none
    EXPECT_EQ(m.locate(0x8010, false).line, 0);
    EXPECT_EQ(describe({0x8014, m.locate(0x8014, true)}, 8), "main+0x14 (C script A:/KX/SCRIPTS/X.C, X.C:4)");
}

}  // namespace
