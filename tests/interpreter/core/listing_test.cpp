// The bytecode listing: operands decoded, inline data shown, bodies indented,
// and damaged buffers reported instead of read past their end.
#include <vector>

#include "harness.h"

namespace sncore {
namespace {

// The callback captures nothing, so it can pass as a plain function pointer; the vector reaches it
// through ctx. Each line is copied by pointer and length, so no terminator is needed.
std::vector<std::string> listing(const std::string& code) {
    std::vector<std::string> lines;
    sn_listing((const unsigned char*)code.data(), (int32_t)code.size(),
               [](void* ctx, const char* line, int n) { ((std::vector<std::string>*)ctx)->push_back(std::string(line, n)); },
               &lines);
    return lines;
}

// The last line gets a newline too, which is the form sn_listing_str gives.
std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (auto& l : lines) s += l + "\n";
    return s;
}

// Offsets count 4-byte words. NUMBER takes 3 (the instruction and 8 bytes), so 0001 leads to 0004;
// the 5-byte string is padded to 8, so 0007 leads to 0010. Adding an instruction shifts the later
// offsets in the expected text.
TEST(Listing, DecodesEveryKindOfInstruction) {
    Asm body(2);
    body.op(SN_OP_NONE, 3);
    body.op(SN_OP_GET, 1, 0, 3);
    body.op(SN_OP_RETURN, 1);
    body.op(SN_OP_EOF);
    Asm m(5);
    int h = m.label(), top = m.label();
    m.where("main.py", "?");
    m.pos(1, "x = 'a\"b'");
    m.number(1, 0.1);
    m.number(2, -3);
    m.string(3, "a\"b\n\x01");
    // h is still unbound here; finish() fills in 27 - 10 = +17.
    m.setjmp(h);
    m.def(4, body);
    m.bind(top);
    m.pos(2, "y");
    m.op(SN_OP_ADD, 1, 2, 3);
    m.op(SN_OP_LIST, 0, 1, 3);
    m.op(SN_OP_DEBUG, 2);
    m.jump(top);
    m.setjmp_clear();
    m.bind(h);
    m.op(60, 1, 2, 3);
    m.op(SN_OP_EOF);
    EXPECT_EQ(joined(listing(m.finish())),
              "0000 REGS 5\n"
              "0001 NUMBER r1 0.1\n"
              "0004 NUMBER r2 -3\n"
              "0007 STRING r3 \"a\\\"b\\n\\x01\"\n"
              "0010 SETJMP +17 (-> 0027)\n"
              "0011 DEF r4 +11 (-> 0022)\n"
              "0012   REGS 2\n"
              "0013   NONE r3\n"
              "0014   GET r1 r0 r3\n"
              "0015   RETURN r1\n"
              "0016   EOF\n"
              "0017   LINES file \"?\" name \"?\"\n"
              "0022 ADD r1 r2 r3\n"
              "0023 LIST r0 r1 3\n"
              "0024 DEBUG r2 2\n"
              "0025 JUMP -3 (-> 0022)\n"
              "0026 SETJMP 0 (none)\n"
              "0027 INVALID 60 1 2 3\n"
              "0028 EOF\n"
              "0029 LINES file \"main.py\" name \"?\"\n"
              "0034   line 1 at 0001 \"x = 'a\\\"b'\"\n"
              "0039   line 2 at 0022 \"y\"\n");
}

// A DEF spans its body and the body's line table. The inner unit has 2 code words and 5 of table,
// so its DEF says 7 + 1 = 8; the outer has 10 + 5, so its DEF says 16.
TEST(Listing, NestedBodiesIndentPerLevel) {
    Asm inner(1);
    inner.op(SN_OP_EOF);
    Asm outer(1);
    outer.def(0, inner);
    outer.op(SN_OP_EOF);
    Asm m(1);
    m.def(0, outer);
    m.op(SN_OP_EOF);
    std::vector<std::string> lines = listing(m.finish());
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[1], "0001 DEF r0 +16 (-> 0017)");
    EXPECT_EQ(lines[3], "0003   DEF r0 +8 (-> 0011)");
    EXPECT_EQ(lines[4], "0004     REGS 1");
    EXPECT_EQ(lines[5], "0005     EOF");
    EXPECT_EQ(lines[6], "0006     LINES file \"?\" name \"?\"");
    EXPECT_EQ(lines[7], "0011   EOF");
    EXPECT_EQ(lines[9], "0017 EOF");
    EXPECT_EQ(lines[10], "0018 LINES file \"?\" name \"?\"");
}

TEST(Listing, DamagedBuffersStopWithAMark) {
    Asm m(1);
    m.string(0, "abcdefgh");
    std::string code = m.finish();
    // Eight bytes keep REGS and the STRING header, whose length now points at text that is gone.
    std::vector<std::string> cut = listing(code.substr(0, 8));
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[1], "0001 STRING <truncated>");

    Asm d(1);
    // Written with op16 rather than def() to give a false offset: 1 + 40 = 41, while the unit has
    // 8 words.
    d.op16(SN_OP_DEF, 0, 40);
    d.op(SN_OP_EOF);
    std::vector<std::string> bad_def = listing(d.finish());
    EXPECT_EQ(bad_def.back(), "0001 DEF r0 +40 (-> 0041) <truncated>");

    // The explicit length keeps the zero bytes, giving one whole word and half of another.
    std::vector<std::string> odd = listing(std::string("\x11\0\0\0\x11\0", 6));
    EXPECT_EQ(odd.back(), "0001 <2 trailing bytes>");
    EXPECT_TRUE(listing("").empty());
}

using ListingStr = Core;

TEST_F(ListingStr, TheWholeListingAsOneString) {
    Asm m(1);
    m.op(SN_OP_PASS);
    m.op(SN_OP_EOF);
    EXPECT_EQ(bytes(sn_listing_str(tp, S(m.finish()))), "0000 REGS 1\n0001 PASS\n0002 EOF\n0003 LINES file \"?\" name \"?\"\n");
    EXPECT_EQ(error([&] { sn_listing_str(tp, N(1)); }), "(sn_type) TypeError: unexpected type");
    // parameter registers and the calls that fill them
    Asm c;
    // The default Asm emits no REGS, so this one can carry all three operands.
    c.op(SN_OP_REGS, 6, 1, 1);
    c.op(SN_OP_CALLN, 0, 2, 1);
    c.op(SN_OP_CALLMN, 0, 2, 3);
    // The operand byte 0xff is a signed constant and is listed as -1.
    c.op(SN_OP_SUBI, 1, 1, 0xff);
    c.op(SN_OP_IFLT, 0, 1, 2);
    c.op(SN_OP_EOF);
    EXPECT_EQ(bytes(sn_listing_str(tp, S(c.finish()))),
              "0000 REGS 6 1 1\n0001 CALLN r0 r2 1\n0002 CALLMN r0 r2 3\n0003 SUBI r1 r1 -1\n0004 IFLT r1 r2\n"
              "0005 EOF\n0006 LINES file \"?\" name \"?\"\n");
}

}  // namespace
}  // namespace sncore
