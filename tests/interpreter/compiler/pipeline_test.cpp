// The native compile and import pipeline: a state with the compiler loaded,
// exec and eval, and the loader check of compiled module files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/compiler/compiler.h"

namespace {

std::string text(sn_obj s) { return std::string(s.string.val, (size_t)s.string.len); }

sn_obj key(sn_vm* tp, sn_obj d, const char* k) { return sn_get(tp, d, sn_string(k)); }

struct State : ::testing::Test {
    sn_vm* tp = nullptr;
    void SetUp() override {
        char a0[] = "foo", a1[] = "script.py";
        char* argv[] = {a0, a1};
        tp = sn_init(2, argv);
        ASSERT_NE(tp, nullptr);
    }
    void TearDown() override { sn_deinit(tp); }
};

TEST_F(State, InitSetsArgvAndLoadsTheCompiler) {
    sn_obj argv = key(tp, tp->builtins, "ARGV");
    ASSERT_EQ(argv.type, SN_LIST);
    ASSERT_EQ(argv.list.val->len, 1);
    EXPECT_EQ(text(argv.list.val->items[0]), "script.py");
    for (const char* m : {"BUILTINS", "sys", "tokenize", "parse", "encode", "py2bc"}) {
        sn_obj found;
        EXPECT_TRUE(sn_iget(tp, &found, tp->modules, sn_string(m))) << m;
    }
    // the driver replaced the native importer and added "compile"
    EXPECT_EQ(key(tp, tp->builtins, "import").fnc.ftype & SN_FNC_BYTECODE, SN_FNC_BYTECODE);
    EXPECT_EQ(key(tp, tp->builtins, "compile").type, SN_FNC);
}

TEST_F(State, EvalReturnsTheResultAndKeepsGlobals) {
    sn_obj g = sn_dict(tp);
    sn_set(tp, tp->root, sn_None, g);
    sn_obj r = sn_eval(tp, "return 1 + 2", g);
    ASSERT_EQ(r.type, SN_NUMBER);
    EXPECT_EQ(r.number.val, 3);
    EXPECT_EQ(sn_eval(tp, "x = 5", g).type, SN_NONE);
    EXPECT_EQ(key(tp, g, "x").number.val, 5);
    EXPECT_EQ(sn_eval(tp, "return x * 2", g).number.val, 10);
}

TEST_F(State, EzCallReachesDriverFunctions) {
    sn_obj code = sn_ez_call(tp, "py2bc", "_compile",
                             sn_params_v(tp, 2, sn_string("y = 1\n"), sn_string("m.py")));
    ASSERT_EQ(code.type, SN_STRING);
    EXPECT_TRUE(sn_code_verify((const unsigned char*)code.string.val, code.string.len));
    sn_obj g = sn_dict(tp);
    sn_set(tp, tp->root, sn_None, g);
    sn_exec(tp, code, g);
    EXPECT_EQ(key(tp, g, "y").number.val, 1);
}

TEST_F(State, UncaughtCompileErrorEndsTheRun) {
    // no run loop is active: the error is printed and the program ends with -1
    sn_obj g = sn_dict(tp);
    EXPECT_EXIT(sn_eval(tp, "x = $", g), ::testing::ExitedWithCode(255),
                "");
}

// exec runs only a sound code unit over a dict: anything else is an error
// that a handler catches, raised before any of the code runs.
TEST_F(State, ExecRefusesWhatIsNotASoundUnit) {
    sn_obj g = sn_dict(tp);
    sn_set(tp, tp->root, sn_None, g);
    sn_eval(tp,
            "def run(src):\n"
            "    try:\n"
            "        exec(src, {})\n"
            "        return 'ran'\n"
            "    except:\n"
            "        return 'refused'\n"
            "def run_in(gl):\n"
            "    try:\n"
            "        exec(compile('x = 1', 'e.py'), gl)\n"
            "        return 'ran'\n"
            "    except:\n"
            "        return 'refused'\n",
            g);
    const char* type = "(sn_type) TypeError: unexpected type";
    struct {
        const char* what;
        const char* expr;  // the value handed to run()
        const char* error;
    } cases[] = {
        {"number", "return run(1)", type},
        {"dict", "return run({})", type},
        {"None", "return run(None)", type},
        {"list", "return run([])", type},
        {"function", "return run(print)", type},
        {"empty string", "return run('')", "(sn_exec) ValueError: code: at byte 0: too short for a code unit"},
        {"source text", "return run('x = 1 + 2 + 3')",
         "(sn_exec) ValueError: code: at byte 12: not a whole number of 4-byte words"},
        {"cut short", "c = compile('x = [1, 2]', 'e.py')\nreturn run(c[0:len(c) - 4])",
         "(sn_exec) ValueError: code: at byte "},
        {"globals not a dict", "return run_in(5)", type},
        {"globals None", "return run_in(None)", type},
    };
    for (auto& c : cases) {
        tp->exception = sn_None;
        sn_obj r = sn_eval(tp, c.expr, g);
        ASSERT_EQ(r.type, SN_STRING) << c.what;
        EXPECT_EQ(text(r), "refused") << c.what;
        ASSERT_EQ(tp->exception.type, SN_STRING) << c.what;
        EXPECT_EQ(text(tp->exception).rfind(c.error, 0), 0u) << c.what << ": " << text(tp->exception);
    }
    // and what is sound runs
    EXPECT_EQ(text(sn_eval(tp, "return run(compile('x = 1', 'e.py'))", g)), "ran");
    EXPECT_EQ(text(sn_eval(tp, "return run_in({})", g)), "ran");
}

struct Unit {
    const unsigned char* p;
    int n;
};

const Unit UNITS[] = {{sn_tokenize, sn_tokenize_len}, {sn_parse, sn_parse_len},
                      {sn_encode, sn_encode_len}, {sn_py2bc, sn_py2bc_len}};

TEST(Verify, CompilerOutputPasses) {
    for (const Unit& u : UNITS) EXPECT_TRUE(sn_code_verify(u.p, u.n));
}

// A unit's code with the line table the compiler gives it: the file and the
// function name ("?", one word each with its zero byte) and these line records
// (word offset, line number, text); then the trailer.
std::vector<unsigned char> with_table(std::vector<unsigned char> c,
                                      std::vector<std::pair<uint32_t, std::string>> lines = {}) {
    size_t from = c.size();
    auto text = [&](int lead, const std::string& t) {
        c.insert(c.end(), {(unsigned char)(lead >> 8), (unsigned char)lead, (unsigned char)(t.size() >> 8),
                           (unsigned char)t.size()});
        c.insert(c.end(), t.begin(), t.end());
        c.insert(c.end(), 4 - t.size() % 4, 0);
    };
    text(0, "?");
    text(0, "?");
    for (auto& l : lines) {
        c.insert(c.end(), {(unsigned char)(l.first >> 24), (unsigned char)(l.first >> 16),
                           (unsigned char)(l.first >> 8), (unsigned char)l.first});
        text(1, l.second);
    }
    size_t n = (c.size() - from) / 4;
    c.insert(c.end(), {(unsigned char)SN_LINES_MARK, (unsigned char)(n >> 16), (unsigned char)(n >> 8),
                       (unsigned char)n});
    return c;
}

// The reason a unit is refused for ("" when it passes) and the byte named.
std::string refusal(const std::vector<unsigned char>& c, long* at = nullptr) {
    long where = 0;
    const char* why = nullptr;
    if (sn_code_check(c.data(), (long)c.size(), &where, &why)) return "";
    if (at) *at = where;
    return why;
}

// Every single-byte change of an operand or opcode either keeps the unit
// sound or is refused; refusals must include these known-bad edits.
TEST(Verify, RefusesBrokenUnits) {
    std::vector<unsigned char> good(sn_py2bc, sn_py2bc + sn_py2bc_len);
    sn_line_table t;
    ASSERT_TRUE(sn_line_table_of(good.data(), (long)good.size(), &t));
    const size_t eof = 4 * (size_t)(t.code_words - 1);  // the module's EOF word
    ASSERT_EQ(good[eof], SN_OP_EOF);
    auto refused = [&](auto edit) {
        std::vector<unsigned char> c = good;
        edit(c);
        return !sn_code_verify(c.data(), (long)c.size());
    };
    EXPECT_TRUE(refused([](auto& c) { c[1] = 0; }));                   // no registers
    EXPECT_TRUE(refused([](auto& c) { c[0] = SN_OP_PASS; }));          // REGS not first
    EXPECT_TRUE(refused([&](auto& c) { c[eof] = SN_OP_COUNT; }));      // bad opcode
    EXPECT_TRUE(refused([&](auto& c) { c[eof] = SN_OP_PASS; }));       // no final EOF
    EXPECT_TRUE(refused([](auto& c) { c.resize(c.size() - 4); }));     // no trailer
    EXPECT_TRUE(refused([](auto& c) { c.resize(c.size() - 2); }));     // not whole words
    EXPECT_TRUE(refused([](auto& c) { c.resize(0); }));
    EXPECT_TRUE(refused([&](auto& c) {                                 // jump out of the unit
        c[eof] = SN_OP_JUMP; c[eof + 1] = 0; c[eof + 2] = 0x40; c[eof + 3] = 0;
    }));
    EXPECT_TRUE(refused([&](auto& c) {                                 // jump into the table
        c[eof] = SN_OP_JUMP; c[eof + 1] = 0; c[eof + 2] = 0; c[eof + 3] = 1;
    }));
    EXPECT_TRUE(refused([&](auto& c) {                                 // string past the code
        size_t w = eof - 4;
        c[w] = SN_OP_STRING; c[w + 1] = 0; c[w + 2] = 0; c[w + 3] = 8;
    }));
}

TEST(Verify, FindsBadBranchTargetsInsideTheUnit) {
    // REGS 1; JUMP +2 (lands inside NUMBER data); NUMBER r0; EOF
    std::vector<unsigned char> bad = with_table({SN_OP_REGS, 1, 0, 0, SN_OP_JUMP, 0, 0, 2,
                                                 SN_OP_NUMBER, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f,
                                                 SN_OP_EOF, 0, 0, 0});
    EXPECT_EQ(refusal(bad), "branch target is not an instruction of its code unit");
    std::vector<unsigned char> good = bad;
    good[7] = 1;  // JUMP +1: the NUMBER word
    EXPECT_EQ(refusal(good), "");
    // a skipping test must be followed by a one-word instruction
    EXPECT_EQ(refusal(with_table({SN_OP_REGS, 1, 0, 0, SN_OP_IF, 0, 0, 0,
                                  SN_OP_NUMBER, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f,
                                  SN_OP_EOF, 0, 0, 0})),
              "a test is not followed by a one-word instruction");
    // DEF bodies are units of their own: REGS first, register operands below
    // its count, a line table of their own
    std::vector<unsigned char> body = with_table({SN_OP_REGS, 1, 0, 0, SN_OP_MOVE, 0, 1, 0, SN_OP_EOF, 0, 0, 0});
    std::vector<unsigned char> def = {SN_OP_REGS, 1, 0, 0, SN_OP_DEF, 0, 0, (unsigned char)(1 + body.size() / 4)};
    def.insert(def.end(), body.begin(), body.end());
    def.insert(def.end(), {SN_OP_EOF, 0, 0, 0});
    def = with_table(def);
    EXPECT_EQ(refusal(def), "register operand beyond the unit's REGS count");
    def[14] = 0;  // MOVE r0 r0: sound
    EXPECT_EQ(refusal(def), "");
    std::vector<unsigned char> no_table = {SN_OP_REGS, 1, 0, 0, SN_OP_DEF, 0, 0, 4, SN_OP_REGS, 1, 0, 0,
                                           SN_OP_MOVE, 0, 0, 0, SN_OP_EOF, 0, 0, 0, SN_OP_EOF, 0, 0, 0};
    no_table = with_table(no_table);
    EXPECT_EQ(refusal(no_table), "compiled by an older snakelet: compile its source again");
}

TEST(Verify, PairOperandsNeedBothRegisters) {
    // REGS 3; METHOD r1 r0 r0 (writes r1 and r2); CALLM r0 r1 r0 (reads r1 and r2); EOF
    std::vector<unsigned char> code =
        with_table({SN_OP_REGS, 3, 0, 0, SN_OP_METHOD, 1, 0, 0, SN_OP_CALLM, 0, 1, 0, SN_OP_EOF, 0, 0, 0});
    EXPECT_EQ(refusal(code), "");
    code[1] = 2;  // r2 is outside the window: both are refused
    long at = 0;
    EXPECT_NE(refusal(code, &at), "");
    EXPECT_EQ(at, 4);
    code[5] = 0;  // METHOD r0 r0 r0 fits; CALLM r0 r1 r0 still does not
    EXPECT_NE(refusal(code, &at), "");
    EXPECT_EQ(at, 8);
}

// A call's registers (the function or METHOD's pair, then its arguments) and
// REGS's parameter registers stay inside the window.
TEST(Verify, CallRegistersStayInsideTheWindow) {
    struct Case {
        std::vector<unsigned char> code;
        const char* why;
    };
    const char* beyond = "register operand beyond the unit's REGS count";
    const char* params = "REGS parameters beyond its count";
    const Case cases[] = {
        {{SN_OP_REGS, 5, 0, 0, SN_OP_CALLN, 0, 1, 3, SN_OP_EOF, 0, 0, 0}, ""},
        {{SN_OP_REGS, 4, 0, 0, SN_OP_CALLN, 0, 1, 3, SN_OP_EOF, 0, 0, 0}, beyond},
        {{SN_OP_REGS, 5, 0, 0, SN_OP_CALLMN, 0, 1, 2, SN_OP_EOF, 0, 0, 0}, ""},
        {{SN_OP_REGS, 5, 0, 0, SN_OP_CALLMN, 0, 2, 2, SN_OP_EOF, 0, 0, 0}, beyond},
        {{SN_OP_REGS, 3, 2, 1, SN_OP_EOF, 0, 0, 0}, ""},
        {{SN_OP_REGS, 2, 2, 1, SN_OP_EOF, 0, 0, 0}, params},
        {{SN_OP_REGS, 3, 1, 0, SN_OP_EOF, 0, 0, 0}, params},
        {{SN_OP_REGS, 3, 0, 2, SN_OP_EOF, 0, 0, 0}, params},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(with_table(c.code)), c.why);
}

// The line table is checked as the code is: every record inside the unit, each
// naming an instruction of its own unit, in code order. A unit of the format
// before line tables is refused with what to do about it.
TEST(Verify, ChecksTheLineTable) {
    const std::vector<unsigned char> code = {SN_OP_REGS, 1, 0, 0, SN_OP_NUMBER, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f,
                                             SN_OP_PASS, 0, 0, 0, SN_OP_EOF, 0, 0, 0};
    EXPECT_EQ(refusal(with_table(code, {{1, "x = 1"}, {4, "pass"}, {4, "pass"}, {5, ""}})), "");
    struct Case {
        std::vector<unsigned char> unit;
        const char* why;
    };
    std::vector<unsigned char> long_text = with_table(code, {{1, "x = 1"}});
    long_text[long_text.size() - 13] = 40;  // the text runs past the trailer
    std::vector<unsigned char> lead = with_table(code);
    lead[24] = 1;  // the file record's first byte
    std::vector<unsigned char> long_table = with_table(code);
    long_table.back() = 200;
    // what the format before line tables wrote for "x = 1" (REGS was 44 then)
    const std::vector<unsigned char> older = {44, 2, 0, 0, 12, 0, 0, 1, 'x', 0, 0, 0, 11, 1, 0, 0, 0, 0, 0, 0,
                                              0, 0, 0xf0, 0x3f, 14, 0, 1, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {code, "compiled by an older snakelet: compile its source again"},
        {older, "compiled by an older snakelet: compile its source again"},
        {with_table(code, {{2, "x = 1"}}), "line record names no instruction of its code unit"},
        {with_table(code, {{6, "x = 1"}}), "line record names no instruction of its code unit"},
        {with_table(code, {{4, "pass"}, {1, "x = 1"}}), "line records out of code order"},
        {long_text, "no line table at the end of the code unit"},
        {lead, "no line table at the end of the code unit"},
        {long_table, "no line table at the end of the code unit"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.unit), c.why);
    // the byte named is the word at fault: the older unit's EOF, a bad record
    long at = 0;
    refusal(code, &at);
    EXPECT_EQ(at, 20);
    refusal(with_table(code, {{1, "x = 1"}, {2, "y"}}), &at);
    EXPECT_EQ(at, 24 + 8 + 8 + 16);
}

}  // namespace

// The largest heap a sweep left, as the script samples it.
uint64_t peak_survived = 0;
sn_obj sample_heap(sn_vm* tp) {
    if (tp->gc_survived > peak_survived) peak_survived = tp->gc_survived;
    return sn_None;
}

TEST_F(State, ALoopDroppingALargeListEachTurnKeepsOnlyTheLiveOnes) {
    // Each slice is 20000 values; the recent values a native might hold must
    // not keep the last 64 of them alive across the loop's turns.
    sn_obj g = sn_dict(tp);
    sn_set(tp, tp->root, sn_None, g);
    sn_set(tp, g, sn_string("sample"), sn_fnc(tp, sample_heap));
    peak_survived = 0;
    sn_eval(tp,
            "l = []\n"
            "i = 0\n"
            "while i < 20000:\n"
            "    l.append(i)\n"
            "    i = i + 1\n"
            "k = 0\n"
            "while k < 60:\n"
            "    m = l[0:len(l)]\n"
            "    sample()\n"
            "    k = k + 1\n",
            g);
    uint64_t slice = 20000 * sizeof(sn_obj);
    EXPECT_GT(peak_survived, slice);
    EXPECT_LT(peak_survived, 5 * slice) << "l and the slices in registers, not the dropped ones";
}
