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

// Every single-byte change of an operand or opcode either keeps the unit
// sound or is refused; refusals must include these known-bad edits.
TEST(Verify, RefusesBrokenUnits) {
    std::vector<unsigned char> good(sn_py2bc, sn_py2bc + sn_py2bc_len);
    auto refused = [&](auto edit) {
        std::vector<unsigned char> c = good;
        edit(c);
        return !sn_code_verify(c.data(), (long)c.size());
    };
    EXPECT_TRUE(refused([](auto& c) { c[1] = 0; }));                   // no registers
    EXPECT_TRUE(refused([](auto& c) { c[0] = SN_OP_PASS; }));          // REGS not first
    EXPECT_TRUE(refused([](auto& c) { c.back() = 0; c[c.size() - 4] = SN_OP_COUNT; }));  // bad opcode
    EXPECT_TRUE(refused([](auto& c) { c.resize(c.size() - 4); }));     // no final EOF
    EXPECT_TRUE(refused([](auto& c) { c.resize(c.size() - 2); }));     // not whole words
    EXPECT_TRUE(refused([](auto& c) { c.resize(0); }));
    EXPECT_TRUE(refused([](auto& c) {                                  // jump out of the unit
        size_t w = c.size() - 4;
        c[w] = SN_OP_JUMP; c[w + 1] = 0; c[w + 2] = 0x40; c[w + 3] = 0;
    }));
    EXPECT_TRUE(refused([](auto& c) {                                  // string past the end
        size_t w = c.size() - 8;
        c[w] = SN_OP_STRING; c[w + 1] = 0; c[w + 2] = 0xff; c[w + 3] = 0xff;
    }));
}

TEST(Verify, FindsBadBranchTargetsInsideTheUnit) {
    // REGS 1; JUMP +2 (lands inside NUMBER data); NUMBER r0; EOF
    const unsigned char bad[] = {SN_OP_REGS, 1, 0, 0, SN_OP_JUMP, 0, 0, 2,
                                 SN_OP_NUMBER, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f,
                                 SN_OP_EOF, 0, 0, 0};
    EXPECT_FALSE(sn_code_verify(bad, sizeof bad));
    unsigned char good[sizeof bad];
    __builtin_memcpy(good, bad, sizeof bad);
    good[7] = 1;  // JUMP +1: the NUMBER word
    EXPECT_TRUE(sn_code_verify(good, sizeof good));
    // a skipping test must be followed by a one-word instruction
    const unsigned char skip[] = {SN_OP_REGS, 1, 0, 0, SN_OP_IF, 0, 0, 0,
                                  SN_OP_NUMBER, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f,
                                  SN_OP_EOF, 0, 0, 0};
    EXPECT_FALSE(sn_code_verify(skip, sizeof skip));
    // DEF bodies are units of their own: REGS first, register operands below its count
    const unsigned char def[] = {SN_OP_REGS, 1, 0, 0, SN_OP_DEF, 0, 0, 4,
                                 SN_OP_REGS, 1, 0, 0, SN_OP_MOVE, 0, 1, 0, SN_OP_EOF, 0, 0, 0,
                                 SN_OP_EOF, 0, 0, 0};
    EXPECT_FALSE(sn_code_verify(def, sizeof def));
}

TEST(Verify, PairOperandsNeedBothRegisters) {
    // REGS 3; METHOD r1 r0 r0 (writes r1 and r2); CALLM r0 r1 r0 (reads r1 and r2); EOF
    unsigned char code[] = {SN_OP_REGS, 3, 0, 0, SN_OP_METHOD, 1, 0, 0, SN_OP_CALLM, 0, 1, 0, SN_OP_EOF, 0, 0, 0};
    EXPECT_TRUE(sn_code_verify(code, sizeof code));
    code[1] = 2;  // r2 is outside the window: both are refused
    long at = 0;
    const char* why = nullptr;
    EXPECT_FALSE(sn_code_check(code, sizeof code, &at, &why));
    EXPECT_EQ(at, 4);
    code[5] = 0;  // METHOD r0 r0 r0 fits; CALLM r0 r1 r0 still does not
    EXPECT_FALSE(sn_code_check(code, sizeof code, &at, &why));
    EXPECT_EQ(at, 8);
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
