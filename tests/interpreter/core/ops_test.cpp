// Operators: every number case runs through the operation and through its
// instruction (the dispatch loop's inline path), which must agree.
#include <cmath>
#include <limits>

#include "harness.h"

namespace sncore {
namespace {

// The helpers turn both a result and a raised error into text, so a test can compare the native
// operation with the instruction by comparing strings. The "!" prefix keeps an error apart from a
// string result with the same characters.
class Ops : public Core {
  public:
    // Runs `op r0 r1 r2` with r1 = a, r2 = b; the result, or the error text as a
    // string value prefixed with "!".
    std::string instr(int op, sn_obj a, sn_obj b) {
        // Operands travel through globals because the assembler can only embed numbers and
        // strings; lists, dicts and None have to be loaded by name.
        sn_set(tp, globals(), sn_string("a"), a);
        sn_set(tp, globals(), sn_string("b"), b);
        Asm m(4);
        int h = m.label();
        // Installed before the operands are loaded, so an error raised by the tested instruction
        // lands on h, where the unit ends without returning a value.
        m.setjmp(h);
        // r3 only holds the name for the next GGET, so it is reused for both operands.
        m.string(3, "a");
        m.op(SN_OP_GGET, 1, 3);
        m.string(3, "b");
        m.op(SN_OP_GGET, 2, 3);
        m.op(op, 0, 1, 2);
        m.op(SN_OP_RETURN, 0);
        m.bind(h);
        m.op(SN_OP_EOF);
        // The state keeps the last exception after a handler has caught it. Without this reset, an
        // error from an earlier case would be taken for one from this run.
        tp->exception = sn_None;
        sn_obj r = run(m.finish());
        if (tp->exception.type != SN_NONE) return "!" + str(tp->exception);
        return str(r);
    }
    // `op 0 1 2` as a test: "1" when it skips the next word, "0" when not, or
    // the error text prefixed with "!".
    std::string test(int op, sn_obj a, sn_obj b) {
        sn_set(tp, globals(), sn_string("a"), a);
        sn_set(tp, globals(), sn_string("b"), b);
        Asm m(4);
        // Two exits: `no` for a test that does not skip, h for a test that raises.
        int h = m.label(), no = m.label();
        m.setjmp(h);
        m.string(3, "a");
        m.op(SN_OP_GGET, 1, 3);
        m.string(3, "b");
        m.op(SN_OP_GGET, 2, 3);
        m.op(op, 0, 1, 2);
        // This jump is the single word that the test may skip. Skipped, control falls into the
        // code returning 1; not skipped, it goes to `no` and returns 0. It has to stay one word
        // long and directly after the test.
        m.jump(no);
        m.number(0, 1);
        m.op(SN_OP_RETURN, 0);
        m.bind(no);
        m.number(0, 0);
        m.op(SN_OP_RETURN, 0);
        m.bind(h);
        m.op(SN_OP_EOF);
        tp->exception = sn_None;
        sn_obj r = run(m.finish());
        if (tp->exception.type != SN_NONE) return "!" + str(tp->exception);
        return str(r);
    }
    // `op 0 1 k` with a signed 8-bit constant k, r1 = a.
    std::string immediate(int op, sn_obj a, int k) {
        sn_set(tp, globals(), sn_string("a"), a);
        Asm m(4);
        int h = m.label();
        m.setjmp(h);
        m.string(3, "a");
        m.op(SN_OP_GGET, 1, 3);
        // The mask stores k as one byte: -1 becomes 0xff and -128 becomes 0x80, which the
        // instruction reads back as signed.
        m.op(op, 0, 1, k & 0xff);
        m.op(SN_OP_RETURN, 0);
        m.bind(h);
        m.op(SN_OP_EOF);
        tp->exception = sn_None;
        sn_obj r = run(m.finish());
        if (tp->exception.type != SN_NONE) return "!" + str(tp->exception);
        return str(r);
    }
    std::string call(sn_obj (*fn)(sn_vm*, sn_obj, sn_obj), sn_obj a, sn_obj b) {
        std::string r;
        // fn raises before str() builds its std::string, so the jump out to error() skips no
        // destructor. r then stays empty and the error text is returned instead.
        std::string e = error([&] { r = str(fn(tp, a, b)); });
        return e == "<no error>" ? r : "!" + e;
    }
};

// want is the sn_str form of the result: whole numbers print without a fraction, others with six
// decimals, so 1 - 2.5 is "-1.500000".
struct NumCase {
    int op;
    sn_obj (*fn)(sn_vm*, sn_obj, sn_obj);
    double a, b;
    const char* want;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Remainders, shifts and bit operations work on operands truncated to 32-bit integers: 7.9 % 3 is
// 7 % 3 = 1, and the sign follows the dividend, so -7 % 3 is -1. A shift count of -1 has low bits
// 255, which is past the width: left shifts give 0 and right shifts leave only the sign, -1 for -8
// and 0 for 8.
const NumCase kNumberCases[] = {
    {SN_OP_ADD, sn_add, 1, 2, "3"},
    {SN_OP_SUB, sn_sub, 1, 2.5, "-1.500000"},
    {SN_OP_MUL, sn_mul, 3, 4, "12"},
    {SN_OP_DIV, sn_div, 1, 4, "0.250000"},
    {SN_OP_DIV, sn_div, 1, 0, "inf"},
    {SN_OP_DIV, sn_div, -1, 0, "-inf"},
    {SN_OP_POW, sn_pow, 2, 10, "1024"},
    {SN_OP_MOD, sn_mod, 7, 3, "1"},
    {SN_OP_MOD, sn_mod, -7, 3, "-1"},
    {SN_OP_MOD, sn_mod, 7.9, 3, "1"},
    {SN_OP_MOD, sn_mod, 7, -3, "1"},
    {SN_OP_MOD, sn_mod, 7, 0, "7"},                   // remainder by zero: the dividend
    {SN_OP_MOD, sn_mod, 7, 0.5, "7"},                 // divisor truncates to zero
    {SN_OP_MOD, sn_mod, -2147483648.0, -1, "0"},      // no overflow trap
    {SN_OP_MOD, sn_mod, kNaN, 3, "0"},                // NaN truncates to 0
    {SN_OP_LSH, sn_lsh, 1, 31, "-2147483648"},
    {SN_OP_LSH, sn_lsh, 1, 32, "0"},
    {SN_OP_LSH, sn_lsh, 1, -1, "0"},
    {SN_OP_LSH, sn_lsh, 1, 256, "1"},                 // only the low 8 bits count
    {SN_OP_LSH, sn_lsh, 3, 2, "12"},
    {SN_OP_RSH, sn_rsh, -8, 1, "-4"},
    {SN_OP_RSH, sn_rsh, -8, 40, "-1"},
    {SN_OP_RSH, sn_rsh, 8, 40, "0"},
    {SN_OP_RSH, sn_rsh, 8, -1, "0"},
    {SN_OP_RSH, sn_rsh, -1, 31, "-1"},
    {SN_OP_BITAND, sn_bitwise_and, 12, 10, "8"},
    {SN_OP_BITOR, sn_bitwise_or, 12, 10, "14"},
    {SN_OP_BITXOR, sn_bitwise_xor, 12, 10, "6"},
    {SN_OP_BITAND, sn_bitwise_and, -1, 4294967295.0, "2147483647"},  // out of range saturates
    {SN_OP_BITOR, sn_bitwise_or, -1e10, 0, "-2147483648"},
    {SN_OP_BITOR, sn_bitwise_or, 2.9, -2.9, "-2"},                  // 2 | -2: truncated toward zero
};

TEST_F(Ops, NumbersAgreeBetweenOperationAndInstruction) {
    for (const NumCase& c : kNumberCases) {
        // Names the failing row, since both checks below compare bare strings.
        SCOPED_TRACE(std::string(sn_opcode_names[c.op]) + " " + std::to_string(c.a) + " " + std::to_string(c.b));
        EXPECT_EQ(call(c.fn, N(c.a), N(c.b)), c.want);
        EXPECT_EQ(instr(c.op, N(c.a), N(c.b)), c.want);
    }
}

// Converting NaN or an out-of-range double to int32_t is undefined in C++, so sn_trunc has to pick
// the result itself: 0 for NaN, the nearest limit otherwise. The lowest value is written
// -2147483647 - 1 because 2147483648 does not fit an int.
TEST_F(Ops, TruncationIsDefinedForEveryDouble) {
    struct {
        double x;
        int32_t want;
    } cases[] = {
        {2.7, 2},          {-2.7, -2},        {kNaN, 0},         {1e10, 2147483647}, {-1e10, -2147483647 - 1},
        {kInf, 2147483647}, {-kInf, -2147483647 - 1}, {2147483647.9, 2147483647}, {-2147483648.9, -2147483647 - 1},
        {-0.0, 0},
        // either side of 2^31, where the plain conversion stops
        {2147483647.0, 2147483647}, {2147483648.0, 2147483647}, {-2147483647.5, -2147483647},
        {-2147483648.0, -2147483647 - 1}, {-2147483649.0, -2147483647 - 1}, {1073741824.5, 1073741824},
        {4.9e-324, 0}, {-4.9e-324, 0}, {-kNaN, 0},
    };
    for (auto& c : cases) EXPECT_EQ(sn_trunc(c.x), c.want) << c.x;
}

TEST_F(Ops, BitwiseNot) {
    EXPECT_EQ(str(sn_bitwise_not(tp, N(0))), "-1");
    // 2.7 truncates to 2, and ~2 is -3.
    EXPECT_EQ(str(sn_bitwise_not(tp, N(2.7))), "-3");
    EXPECT_EQ(error([&] { sn_bitwise_not(tp, S("x")); }), "(sn_bitwise_not) TypeError: unsupported operand type");
    sn_set(tp, globals(), S("s"), S("x"));
    Asm m(2);
    int h = m.label();
    m.setjmp(h);
    m.number(1, 5);
    m.op(SN_OP_BITNOT, 0, 1);
    m.string(1, "r");
    // The good result is saved in a global before the failing BITNOT, because the handler ends the
    // unit without returning anything. One run thus checks both the value ~5 = -6 and the error.
    m.op(SN_OP_GSET, 1, 0);
    m.string(1, "s");
    // r1 holds the name "s" and is overwritten with its value, the string "x".
    m.op(SN_OP_GGET, 1, 1);
    m.op(SN_OP_BITNOT, 0, 1);
    m.bind(h);
    m.op(SN_OP_EOF);
    run(m.finish());
    EXPECT_EQ(str(global("r")), "-6");
    EXPECT_EQ(str(tp->exception), "(sn_bitwise_not) TypeError: unsupported operand type");
}

// The text names the native function, so a match also shows that the instruction raises the same
// error as the direct call, not one of its own.
TEST_F(Ops, WrongKindsRaiseTheirOwnTexts) {
    struct {
        int op;
        sn_obj (*fn)(sn_vm*, sn_obj, sn_obj);
        const char* want;
    } cases[] = {
        {SN_OP_ADD, sn_add, "(sn_add) TypeError: ?"},
        {SN_OP_SUB, sn_sub, "(sn_sub) TypeError: unsupported operand type(s)"},
        {SN_OP_MUL, sn_mul, "(sn_mul) TypeError: ?"},
        {SN_OP_DIV, sn_div, "(sn_div) TypeError: unsupported operand type(s)"},
        {SN_OP_POW, sn_pow, "(sn_pow) TypeError: unsupported operand type(s)"},
        {SN_OP_MOD, sn_mod, "(sn_mod) TypeError: unsupported operand type(s)"},
        {SN_OP_LSH, sn_lsh, "(sn_lsh) TypeError: unsupported operand type(s)"},
        {SN_OP_RSH, sn_rsh, "(sn_rsh) TypeError: unsupported operand type(s)"},
        {SN_OP_BITAND, sn_bitwise_and, "(sn_bitwise_and) TypeError: unsupported operand type(s)"},
        {SN_OP_BITOR, sn_bitwise_or, "(sn_bitwise_or) TypeError: unsupported operand type(s)"},
        {SN_OP_BITXOR, sn_bitwise_xor, "(sn_bitwise_xor) TypeError: unsupported operand type(s)"},
    };
    for (auto& c : cases) {
        std::string want = std::string("!") + c.want;
        EXPECT_EQ(call(c.fn, N(1), L({})), want);
        EXPECT_EQ(instr(c.op, N(1), L({})), want);
        // The wrong operand is on the left this time, in case the inline path checks only one
        // side.
        EXPECT_EQ(instr(c.op, sn_None, N(1)), want);
    }
    // Two operands of the same kind are still refused where the operator has no meaning for them,
    // and ADD does not mix a list with a string.
    EXPECT_EQ(call(sn_sub, S("a"), S("b")), "!(sn_sub) TypeError: unsupported operand type(s)");
    EXPECT_EQ(call(sn_mul, S("a"), S("b")), "!(sn_mul) TypeError: ?");
    EXPECT_EQ(call(sn_add, L({}), S("b")), "!(sn_add) TypeError: ?");
}

// The repeat count may stand on either side and is truncated, so 2.9 repeats twice; zero and
// negative counts give an empty string. An empty string repeated 1e9 times stays empty and must
// not fail on the count.
TEST_F(Ops, StringConcatenationAndRepetition) {
    struct {
        int op;
        sn_obj a, b;
        const char* want;
    } cases[] = {
        {SN_OP_ADD, S("ab"), S("cd"), "abcd"},
        {SN_OP_ADD, S(""), S(""), ""},
        {SN_OP_MUL, S("ab"), N(3), "ababab"},
        {SN_OP_MUL, N(3), S("ab"), "ababab"},
        {SN_OP_MUL, S("ab"), N(0), ""},
        {SN_OP_MUL, S("ab"), N(-1), ""},
        {SN_OP_MUL, S("ab"), N(2.9), "abab"},
        {SN_OP_MUL, S(""), N(1e9), ""},
    };
    for (auto& c : cases) {
        sn_obj (*fn)(sn_vm*, sn_obj, sn_obj) = c.op == SN_OP_ADD ? sn_add : sn_mul;
        EXPECT_EQ(call(fn, c.a, c.b), c.want);
        EXPECT_EQ(instr(c.op, c.a, c.b), c.want);
    }
    sn_obj r = sn_add(tp, S("x"), S("y"));
    ASSERT_NE(r.string.info, nullptr);
    // The two characters are at 0 and 1; the zero at 2 is not part of len.
    EXPECT_EQ(r.string.val[2], 0) << "new strings end in a zero byte";
    // The count 2e9 fits in int32_t, but 2 * 2e9 = 4e9 bytes does not (the limit is 2147483647),
    // so the length must be checked before it is narrowed.
    EXPECT_EQ(call(sn_mul, S("ab"), N(2e9)), "!(sn_alloc) MemoryError: out of memory") << "length beyond 32 bits";
    // The empty result of a repetition has to work as an operand like any other string.
    EXPECT_EQ(call(sn_add, S("a"), sn_mul(tp, S("a"), N(0))), "a");
}

// Both operands must keep their length of 1: an implementation that appended to the left list in
// place would give the right items but change a.
TEST_F(Ops, ListConcatenationCopiesTheLeftOperand) {
    sn_obj a = L({N(1)}), b = L({N(2)});
    sn_obj r = keep(sn_add(tp, a, b));
    ASSERT_EQ(r.list.val->len, 2);
    EXPECT_EQ(r.list.val->items[0].number.val, 1);
    EXPECT_EQ(r.list.val->items[1].number.val, 2);
    EXPECT_EQ(a.list.val->len, 1);
    EXPECT_EQ(b.list.val->len, 1);
    EXPECT_NE(r.list.val, a.list.val);
}

// Kinds rank None, number, string, dict, list, function, data, whatever the values are. A sign of
// 2 marks pairs that are unequal with no fixed direction, since the order of distinct objects can
// change between runs. NaN against a number gives -1 from either side, so it is not listed as 2.
TEST_F(Ops, OrderingAcrossAndWithinKinds) {
    sn_obj d1 = keep(sn_dict(tp)), d2 = keep(sn_dict(tp));
    // Put into two different outer lists below: they compare equal because the element is the same
    // object, while two separate empty lists do not.
    sn_obj inner = L({});
    struct {
        sn_obj a, b;
        int sign;
    } cases[] = {
        {sn_None, N(0), -1},
        {N(0), S(""), -1},
        {S("z"), d1, -1},
        {d1, L({}), -1},
        {L({}), keep(sn_fnc(tp, sn_print)), -1},
        {keep(sn_fnc(tp, sn_print)), keep(sn_data(tp, 0, nullptr)), -1},
        {sn_None, sn_None, 0},
        {N(1), N(1), 0},
        {N(0.0), N(-0.0), 0},
        {N(kNaN), N(1), -1},
        {N(1), N(kNaN), -1},
        {N(kInf), N(kInf), 0},
        {N(-kInf), N(kInf), -1},
        {N(2), N(1), 1},
        {S("abc"), S("abd"), -1},
        {S("ab"), S("abc"), -1},
        {S("abc"), S("abc"), 0},
        {S("\xff"), S("a"), 1},  // unsigned bytes
        {L({N(1), N(2)}), L({N(1), N(3)}), -1},
        {L({N(1)}), L({N(1), N(0)}), -1},
        {L({N(1), S("x")}), L({N(1), S("x")}), 0},
        {L({inner}), L({inner}), 0},
        {L({L({})}), L({L({})}), 2},  // nested lists by identity: unequal, either order
        {d1, d1, 0},
        {d1, d2, 2},
    };
    for (auto& c : cases) {
        int v = sn_cmp(tp, c.a, c.b);
        SCOPED_TRACE(str(c.a) + " vs " + str(c.b));
        if (c.sign == 2) {
            EXPECT_NE(v, 0);
            // Swapping the operands must flip the sign, even though the direction itself is not
            // known.
            EXPECT_EQ(sn_cmp(tp, c.b, c.a) < 0, v > 0) << "consistent both ways";
        } else {
            // Only the sign of sn_cmp counts, so it is reduced to -1, 0 or 1 first.
            EXPECT_EQ((v > 0) - (v < 0), c.sign);
        }
    }
    sn_obj odd = sn_None;
    // A tag that belongs to no ordered kind must raise, even when both operands are identical.
    odd.type = 8;
    EXPECT_EQ(error([&] { sn_cmp(tp, odd, odd); }), "(sn_cmp) TypeError: ?");
}

// LE and LT follow from CMP, so NaN against itself, which compares as -1, is both less and
// less-or-equal but not equal. That differs from IEEE comparison, where all three would be false.
TEST_F(Ops, ComparisonInstructions) {
    struct {
        sn_obj a, b;
        const char *cmp, *eq, *ne, *le, *lt;
    } cases[] = {
        {N(1), N(2), "-1", "0", "1", "1", "1"},
        {N(2), N(2), "0", "1", "0", "1", "0"},
        {N(3), N(2), "1", "0", "1", "0", "0"},
        {N(kNaN), N(kNaN), "-1", "0", "1", "1", "1"},
        {S("a"), S("a"), "0", "1", "0", "1", "0"},
        {S("a"), S("b"), "-1", "0", "1", "1", "1"},
        {sn_None, N(0), "-1", "0", "1", "1", "1"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(str(c.a) + " vs " + str(c.b));
        EXPECT_EQ(instr(SN_OP_CMP, c.a, c.b), c.cmp);
        EXPECT_EQ(instr(SN_OP_EQ, c.a, c.b), c.eq);
        EXPECT_EQ(instr(SN_OP_NE, c.a, c.b), c.ne);
        EXPECT_EQ(instr(SN_OP_LE, c.a, c.b), c.le);
        EXPECT_EQ(instr(SN_OP_LT, c.a, c.b), c.lt);
        // the test forms skip exactly when the comparison gives 1
        EXPECT_EQ(test(SN_OP_IFEQ, c.a, c.b), c.eq);
        EXPECT_EQ(test(SN_OP_IFNE, c.a, c.b), c.ne);
        EXPECT_EQ(test(SN_OP_IFLE, c.a, c.b), c.le);
        EXPECT_EQ(test(SN_OP_IFLT, c.a, c.b), c.lt);
    }
    // For operands of different kinds the two forms are checked against each other rather than
    // against a fixed answer.
    EXPECT_EQ(test(SN_OP_IFLT, S("a"), N(1)), instr(SN_OP_LT, S("a"), N(1)));
}

// x + k and x - k with the constant in the instruction give what the
// operation gives with the number k, errors included.
TEST_F(Ops, SmallConstantsAgreeWithTheOperation) {
    const sn_obj values[] = {N(5), N(-0.0), N(kNaN), N(1e300), S("a"), sn_None};
    for (const sn_obj& a : values) {
        // 127 and -128 are the ends of the signed byte. For 5, ADDI with -128 must give -123 and
        // SUBI with -128 must give 133, which fails if the constant is read as unsigned.
        for (int k : {1, -1, 127, -128}) {
            SCOPED_TRACE(str(a) + " and " + std::to_string(k));
            EXPECT_EQ(immediate(SN_OP_ADDI, a, k), call(sn_add, a, N(k)));
            EXPECT_EQ(immediate(SN_OP_SUBI, a, k), call(sn_sub, a, N(k)));
        }
    }
}

// Strings and containers are judged by length, not content: a string holding one zero byte and a
// list holding None are both true. NaN is true because it is not equal to zero.
TEST_F(Ops, Truth) {
    sn_obj full = keep(sn_dict(tp));
    sn_set(tp, full, N(1), N(1));
    struct {
        sn_obj v;
        int want;
    } cases[] = {
        {sn_None, 0},           {N(0.0), 0},       {N(-0.0), 0},         {N(kNaN), 1},
        {N(0.1), 1},            {S(""), 0},        {S(std::string(1, '\0')), 1},
        {L({}), 0},             {L({sn_None}), 1}, {keep(sn_dict(tp)), 0}, {full, 1},
        {keep(sn_fnc(tp, sn_print)), 1},           {keep(sn_data(tp, 0, nullptr)), 1},
    };
    for (auto& c : cases) {
        EXPECT_EQ(sn_bool(tp, c.v), c.want) << str(c.v);
        // NOT reads only r1; None merely fills the second operand slot of instr().
        EXPECT_EQ(instr(SN_OP_NOT, c.v, sn_None), c.want ? "0" : "1") << str(c.v);
    }
}

// A dict's length is its number of entries, not its capacity; kinds without a length raise instead
// of giving 0.
TEST_F(Ops, Length) {
    sn_obj d = keep(sn_dict(tp));
    sn_set(tp, d, N(1), N(1));
    EXPECT_EQ(sn_len(tp, S("abc")).number.val, 3);
    EXPECT_EQ(sn_len(tp, L({N(1), N(2)})).number.val, 2);
    EXPECT_EQ(sn_len(tp, d).number.val, 1);
    EXPECT_EQ(error([&] { sn_len(tp, N(1)); }), "(sn_len) TypeError: len() of unsized object");
    EXPECT_EQ(error([&] { sn_len(tp, sn_None); }), "(sn_len) TypeError: len() of unsized object");
}

}  // namespace
}  // namespace sncore
