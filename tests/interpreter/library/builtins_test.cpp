// The builtin table and the core builtins, called from bytecode.
#include <cstdio>
#include <cstring>
#include <string>

#include "harness.h"

namespace sntest {
namespace {

struct Case {
    const char* fnc;
    const char* args;    // literals, see harness.h
    const char* expect;  // show() of the result, or "!" and the raised message
};

class Builtins : public Library {
  public:
    // The leading "!" lets one expected column cover results and errors. They cannot be confused,
    // since show puts string results in quotes.
    std::string text(const Outcome& o) { return o.raised ? "!" + o.error : show(o.value); }
    // Uses EXPECT, so one bad row does not hide the rows after it; the call is added to the
    // message to tell which row failed.
    void check(const Case* cases, size_t n) {
        for (size_t i = 0; i < n; i++) {
            const Case& c = cases[i];
            Outcome o = call(c.fnc, parse(c.args));
            EXPECT_EQ(text(o), c.expect) << c.fnc << "(" << c.args << ")";
        }
    }
};

// A macro, because sizeof t counts rows only while t is still the array; inside a function it
// would be a pointer.
#define CHECK_TABLE(t) check(t, sizeof t / sizeof t[0])

const char* const kType = "!(sn_type) TypeError: unexpected type";
// What a builtin raises when a required argument is not there: arguments are taken from the front
// of a list, and the error carries the name of the list function.
const char* const kMissing = "!(_sn_list_set) KeyError";
// Also expected from int, abs and round when the value is neither a number nor a string, so the
// message names sn_float whichever of them was called.
const char* const kFloat = "!(sn_float) TypeError: ?";

TEST_F(Builtins, RegistersTheThirtyEntriesInOrderThenObject) {
    const char* names[] = {"print", "range", "min", "max", "bind", "copy", "import", "len",
                           "assert", "str", "float", "system", "istype", "chr", "save",
                           "load", "fpack", "abs", "int", "exec", "exists", "mtime", "number",
                           "round", "ord", "merge", "getraw", "setmeta", "getmeta", "bool"};
    // Keeps the list above in step with the literal 30 in the loop and in the check of the end
    // entry.
    static_assert(sizeof names / sizeof names[0] == 30);
    for (int i = 0; i < 30; i++) {
        ASSERT_NE(sn_builtin_table[i].name, nullptr);
        EXPECT_STREQ(sn_builtin_table[i].name, names[i]) << i;
        sn_obj f = sn_get(tp, tp->builtins, sn_string(names[i]));
        ASSERT_EQ(f.type, SN_FNC) << names[i];
        EXPECT_EQ(f.fnc.ftype, 0) << names[i];
        EXPECT_EQ(f.fnc.cfnc, sn_builtin_table[i].fnc) << names[i];
    }
    // A null name marks the end of the table, so a new entry has to go before it.
    EXPECT_EQ(sn_builtin_table[30].name, nullptr);
    // Two names for one C function, which is why errors from number also say sn_float.
    EXPECT_EQ(sn_get(tp, tp->builtins, sn_string("float")).fnc.cfnc,
              sn_get(tp, tp->builtins, sn_string("number")).fnc.cfnc);

    // Unlike the thirty functions, object is a dict of the object kind, and its two entries hold
    // the C functions for calling it and for making a new one.
    sn_obj object = sn_get(tp, tp->builtins, sn_string("object"));
    ASSERT_EQ(object.type, SN_DICT);
    EXPECT_EQ(object.dict.dtype, SN_DICT_OBJECT);
    EXPECT_EQ(object.dict.val->len, 2);
    sn_obj call = _sn_dict_get(tp, object.dict.val, sn_string("__call__"));
    sn_obj made = _sn_dict_get(tp, object.dict.val, sn_string("__new__"));
    EXPECT_EQ(call.fnc.cfnc, &sn_object_call);
    EXPECT_EQ(made.fnc.cfnc, &sn_object_new);

    // 30 names, "object", and the two the state starts with; the test's own
    // globals live in the modules dict, not here.
    EXPECT_EQ(tp->builtins.dict.val->len, 33);
    EXPECT_EQ(sn_get(tp, tp->builtins, sn_string("MODULES")).dict.val, tp->modules.dict.val);
}

TEST_F(Builtins, PrintWritesSpacedArgumentsAndANewline) {
    // 2.5 prints with six decimals, negative zero prints as 0, and a string with a zero byte
    // prints only up to that byte. Two empty strings still give the one space between them.
    struct {
        const char* args;
        std::string out;
    } cases[] = {
        {"", "\n"},
        {"'a', 1, 2.5", "a 1 2.500000\n"},
        {"None, -0.0, 'x\\x00y'", "None 0 x\n"},
        {"'', ''", " \n"},
    };
    for (auto& c : cases) {
        // Text still buffered from before must go out now, or it would land in the capture. The
        // flush after the call is needed for the same reason: print's own output may still sit in
        // the buffer.
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
        Outcome o = call("print", parse(c.args));
        std::fflush(stdout);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(o.raised) << o.error;
        EXPECT_EQ(o.value.type, SN_NONE);
        EXPECT_EQ(out, c.out) << c.args;
    }
    // A slice prints only its own characters.
    sn_obj s = keep("hello");
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    // Start 1 and end 3, with the end left out, pick "el" from "hello". The characters that follow
    // in "hello" must not be printed.
    call("print", {sn_string_sub(tp, s, 1, 3)});
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "el\n");
    // A list that holds itself prints as its address.
    sn_obj l = parse("[1]")[0];
    _sn_list_append(tp, l.list.val, l);
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    call("print", {l});
    std::fflush(stdout);
    // rfind with position 0 tests for a prefix; the rest is an address that differs from run to
    // run.
    EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("<list 0x", 0), 0u);
}

// One argument is the end, two are start and end, and a third is the step; any other count gives
// an empty list without an error. The end is left out, so 5, 0, -2 gives 5, 3, 1. Fractions are
// cut toward zero: 2.7 counts to 2, and -2.5 starts at -2. A step of 0, or one that leads away
// from the end, also gives an empty list.
TEST_F(Builtins, Range) {
    const Case t[] = {
        {"range", "5", "[0, 1, 2, 3, 4]"},
        {"range", "5, 0, -2", "[5, 3, 1]"},
        {"range", "2.7", "[0, 1]"},
        {"range", "1, 4", "[1, 2, 3]"},
        {"range", "-2.5, 2", "[-2, -1, 0, 1]"},
        {"range", "3, 0, -1", "[3, 2, 1]"},
        {"range", "0", "[]"},
        {"range", "3, 3", "[]"},
        {"range", "1, 5, 0", "[]"},
        {"range", "", "[]"},
        {"range", "1, 2, 3, 4", "[]"},
        {"range", "'a', 2, 3, 4", "[]"},  // more than three: nothing is read
        {"range", "-3", "[]"},
        {"range", "0, 10, 4", "[0, 4, 8]"},
        // Bounds truncate to 32 bits; counting never wraps past them.
        {"range", "2147483645, 1e12", "[2147483645, 2147483646]"},
        {"range", "-2147483647, -3e9, -1", "[-2147483647]"},
        {"range", "'a'", kType},
        {"range", "1, 'a'", kType},
        {"range", "1, 5, 'a'", kType},
    };
    // Bounds outside 32 bits stop at the nearest limit: 1e12 becomes 2147483647, so counting from
    // 2147483645 gives two items. Likewise -3e9 becomes -2147483648, which leaves one item when
    // counting down from -2147483647.
    CHECK_TABLE(t);

    // The items are allocated once, at the count: no room beyond it.
    Outcome o = call("range", parse("1000, 0, -3"));
    // Going from 1000 down to 0 in steps of 3 takes 1000 / 3 rounded up, which is 334 items. The
    // last one, at index 333, is 1000 - 999 = 1.
    ASSERT_FALSE(o.raised) << o.error;
    EXPECT_EQ(o.value.list.val->len, 334);
    EXPECT_EQ(o.value.list.val->cap, 334);
    EXPECT_EQ(o.value.list.val->items[333].number.val, 1);
    // More items than a list can hold: the memory error, before any is made.
    o = call("range", parse("-2147483648, 2147483647"));
    EXPECT_TRUE(o.raised);
    EXPECT_EQ(o.error, "(sn_alloc) MemoryError: out of memory");
}

// A single list argument is returned as it is, not searched for its smallest or largest item.
// Values of different kinds still have an order: None comes below 0, and a number comes below a
// string.
TEST_F(Builtins, MinAndMax) {
    const Case t[] = {
        {"max", "'b', 'a', 'c'", "'c'"},
        {"min", "'b', 'a', 'c'", "'a'"},
        {"min", "[4, 2]", "[4, 2]"},
        {"max", "[1, 5]", "[1, 5]"},
        {"max", "1, 'a'", "'a'"},
        {"min", "1, 'a'", "1"},
        {"max", "None, 0", "0"},
        {"min", "3, -1, 2", "-1"},
        {"max", "2, 9, 9.0, 1", "9"},
        {"min", "", kMissing},
        {"max", "", kMissing},
    };
    CHECK_TABLE(t);

    // Among equal candidates the earliest wins.
    std::vector<sn_obj> ab = parse("[1, 2], [1, 2]");
    // The two lists have equal contents, so only the record pointer tells which was returned.
    // Calling again with the order swapped shows that position decides, for max as well as for
    // min.
    for (const char* f : {"max", "min"}) {
        Outcome o = call(f, ab);
        ASSERT_FALSE(o.raised);
        EXPECT_EQ(o.value.list.val, ab[0].list.val) << f;
        o = call(f, {ab[1], ab[0]});
        EXPECT_EQ(o.value.list.val, ab[1].list.val) << f;
    }
}

TEST_F(Builtins, BindMakesAMethodCarryingTheObject) {
    Outcome o = call("bind", parse("len, 'abcd'"));
    ASSERT_FALSE(o.raised) << o.error;
    sn_obj m = o.value;
    ASSERT_EQ(m.type, SN_FNC);
    EXPECT_EQ(m.fnc.ftype, SN_FNC_METHOD);
    EXPECT_EQ(m.fnc.cfnc, &sn_len_);
    EXPECT_EQ(show(m.fnc.info->self), "'abcd'");
    // Calling it passes the bound object first.
    set_global("f", m);
    EXPECT_EQ(text(call("f", {})), "4");

    const Case t[] = {
        {"istype", "print, 'fnc'", "1"},
        {"bind", "5, 1", kType},
        {"bind", "print", kMissing},
    };
    CHECK_TABLE(t);
    // Both are of type SN_FNC; istype also looks at whether the function is bound, so a method
    // does not count as 'fnc'.
    EXPECT_EQ(text(call("istype", {m, keep("method")})), "1");
    EXPECT_EQ(text(call("istype", {m, keep("fnc")})), "0");
}

// assert cuts its number to an integer first, so 0.5 fails like 0 while -1 passes. len counts
// bytes, zero bytes included. copy takes lists and dicts only.
TEST_F(Builtins, CopyLenAssertStr) {
    // str writes a number as an integer when it is within a tiny distance of its 32-bit integer
    // part, and with six decimals otherwise. 0.0000001 is that close to 0 and gives '0'. 2.9999999
    // is cut to 2, which is almost 1 away, so it gives '3.000000'. 2147483648 does not fit in 32
    // bits and keeps its decimals.
    const Case t[] = {
        {"copy", "[1, 'a']", "[1, 'a']"},
        {"copy", "{'a': 1}", "<dict>"},
        {"copy", "'a'", "!(sn_copy) TypeError: ?"},
        {"copy", "None", "!(sn_copy) TypeError: ?"},
        {"copy", "", kMissing},
        {"len", "'abc'", "3"},
        {"len", "'a\\x00b'", "3"},
        {"len", "''", "0"},
        {"len", "[1, [2, 3]]", "2"},
        {"len", "{'a': 1, 'b': 2}", "2"},
        {"len", "5", "!(sn_len) TypeError: len() of unsized object"},
        {"len", "None", "!(sn_len) TypeError: len() of unsized object"},
        {"assert", "1", "None"},
        {"assert", "-1", "None"},
        {"assert", "0.5", "!(sn_assert) AssertionError"},
        {"assert", "0", "!(sn_assert) AssertionError"},
        {"assert", "'a'", kType},
        {"assert", "", kMissing},
        {"str", "3", "'3'"},
        {"str", "-3.0", "'-3'"},
        {"str", "0.0000001", "'0'"},
        {"str", "1.5", "'1.500000'"},
        {"str", "2.9999999", "'3.000000'"},
        {"str", "-0.0", "'0'"},
        {"str", "0.5", "'0.500000'"},
        {"str", "1e10", "'10000000000.000000'"},
        {"str", "-2147483648", "'-2147483648'"},
        {"str", "2147483648", "'2147483648.000000'"},
        {"str", "None", "'None'"},
        {"str", "'x'", "'x'"},
        {"str", "", kMissing},
    };
    CHECK_TABLE(t);

    // The copy is a new list; the items are shared.
    std::vector<sn_obj> a = parse("[[1], 2]");
    Outcome o = call("copy", a);
    ASSERT_FALSE(o.raised);
    // Different outer records but the same inner one: a change to the inner list shows in both,
    // while an append to the copy does not reach the original.
    EXPECT_NE(o.value.list.val, a[0].list.val);
    EXPECT_EQ(o.value.list.val->items[0].list.val, a[0].list.val->items[0].list.val);
    // String forms of records carry their kind.
    EXPECT_EQ(text(call("str", parse("[1]"))).rfind("'<list 0x", 0), 0u);
    EXPECT_EQ(text(call("str", parse("{}"))).rfind("'<dict 0x", 0), 0u);
    EXPECT_EQ(text(call("str", parse("print"))).rfind("'<fnc 0x", 0), 0u);
}

// A string with a "." is read as a decimal number. Any other string is read as an integer whose
// prefix picks the base when none is given: 0x1f is 31 and 017 is 15. That is why '1e5' gives 1:
// without a dot, reading stops at the "e". Leading blanks are skipped, trailing text is ignored,
// and text without digits gives 0.
TEST_F(Builtins, NumberConversions) {
    // A number passes through number unchanged, so -0.0 keeps its sign and a base has no effect on
    // it.
    const Case t[] = {
        {"number", "'0x1f'", "31"},
        {"number", "'0X1F'", "31"},
        {"number", "'-0x10'", "-16"},
        {"number", "'017'", "15"},
        {"number", "'1e5'", "1"},
        {"number", "'2.5'", "2.5"},
        {"number", "''", "0"},
        {"number", "'abc'", "0"},
        {"number", "'ff', 16", "255"},
        {"number", "'3.'", "3"},
        {"number", "'.5'", "0.5"},
        {"number", "'-.5'", "-0.5"},
        {"number", "' 42'", "42"},
        {"number", "'\\t 7'", "7"},
        {"number", "'12abc'", "12"},
        {"number", "'1.5', 16", "1.5"},  // the "." form ignores the base
        {"number", "5, 16", "5"},
        {"number", "-0.0", "-0"},
        {"number", "'12', 37", "0"},  // no such base: no digits convert
        {"number", "'12', 1", "0"},
        // 31 characters convert, 32 fail.
        {"number", "'                             42'", "42"},
        {"number", "'                              42'", kFloat},
        // The integer is 32 bits wide.
        {"number", "'1111111111111111111111111111111'", "2147483647"},
        {"number", "'-99999999999'", "-2147483648"},
        {"number", "None", kFloat},
        {"number", "[1]", kFloat},
        {"number", "'1', 'x'", kType},
        {"number", "", kMissing},
        {"float", "'10', 2", "2"},
        {"float", "7", "7"},
        {"int", "'7.9'", "7"},
        {"int", "-7.9", "-7"},
        {"int", "'12', 8", "10"},
        {"int", "'z'", "0"},
        {"int", "1e10", "2147483647"},
        {"int", "nan", "0"},
        {"int", "None", kFloat},
        {"abs", "'-2'", "2"},
        {"abs", "-3.5", "3.5"},
        {"abs", "-0.0", "0"},
        {"abs", "'-ff', 16", "255"},
        {"abs", "[]", kFloat},
        {"round", "2.5", "3"},
        {"round", "-2.5", "-3"},
        {"round", "2.49", "2"},
        {"round", "-0.3", "-0"},
        {"round", "0.5", "1"},
        {"round", "-0.5", "-1"},
        {"round", "0", "0"},
        {"round", "2.567, 2", "3"},  // a base, not a number of digits
        {"round", "'11', 2", "3"},
        {"round", "'2.5'", "3"},
        {"round", "{}", kFloat},
    };
    // int cuts toward zero, holds 1e10 at the 32-bit limit and turns nan into 0. round takes
    // halves away from zero, so 2.5 gives 3 and -2.5 gives -3. The second argument of round and
    // abs goes to the conversion: '11' in base 2 is 3, and '-ff' in base 16 gives 255.
    CHECK_TABLE(t);
    // round's negative zero prints as 0.
    EXPECT_EQ(text(call("str", {call("round", parse("-0.3")).value})), "'0'");
}

// chr cuts its number to an integer and keeps the low eight bits: 321 - 256 = 65 gives 'A', and -1
// gives byte 255. istype raises on a kind name it does not know, and 'none' is one of those, so
// None cannot be tested this way.
TEST_F(Builtins, KindsCharactersPacking) {
    // fpack gives the eight bytes of the double with the lowest first: 1 is 3ff0000000000000 in
    // hex, so the string ends in f0 and 3f, the latter being "?". bool goes by length for strings,
    // lists and dicts, so [0] is true; nan is true because it is not equal to 0.
    const Case t[] = {
        {"istype", "print, 'fnc'", "1"},
        {"istype", "print, 'method'", "0"},
        {"istype", "'a', 'string'", "1"},
        {"istype", "'a', 'number'", "0"},
        {"istype", "1, 'number'", "1"},
        {"istype", "[], 'list'", "1"},
        {"istype", "{}, 'list'", "0"},
        {"istype", "{}, 'dict'", "1"},
        {"istype", "object, 'dict'", "1"},
        {"istype", "None, 'none'", "!(is_type) TypeError: ?"},
        {"istype", "None, 'String'", "!(is_type) TypeError: ?"},
        {"istype", "1, 5", kType},
        {"istype", "1", kMissing},
        {"chr", "65.9", "'A'"},
        {"chr", "256", "'\\x00'"},
        {"chr", "-1", "'\\xff'"},
        {"chr", "321", "'A'"},
        {"chr", "'a'", kType},
        {"ord", "'A'", "65"},
        {"ord", "'\\xff'", "255"},
        {"ord", "'\\x00'", "0"},
        {"ord", "''", "!(sn_ord) TypeError: ord() expected a character"},
        {"ord", "'ab'", "!(sn_ord) TypeError: ord() expected a character"},
        {"ord", "5", kType},
        {"fpack", "1", "'\\x00\\x00\\x00\\x00\\x00\\x00\\xf0?'"},
        {"fpack", "0.5", "'\\x00\\x00\\x00\\x00\\x00\\x00\\xe0?'"},
        {"fpack", "-0.0", "'\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x80'"},
        {"fpack", "'1'", kType},
        {"bool", "''", "0"},
        {"bool", "' '", "1"},
        {"bool", "print", "1"},
        {"bool", "None", "0"},
        {"bool", "0", "0"},
        {"bool", "-0.0", "0"},
        {"bool", "nan", "1"},
        {"bool", "[]", "0"},
        {"bool", "[0]", "1"},
        {"bool", "{}", "0"},
        {"bool", "{'a': None}", "1"},
        {"bool", "", kMissing},
    };
    CHECK_TABLE(t);
    // chr hands out the state's own one-character strings.
    Outcome o = call("chr", parse("66"));
    // The same pointer, not just the same text: chr needs no new record for its result.
    EXPECT_EQ(o.value.string.val, tp->chars['B']);
    EXPECT_EQ(text(call("len", {call("fpack", parse("7")).value})), "8");
}

TEST_F(Builtins, MergeCopiesEntriesOfTheSecondIntoTheFirst) {
    std::vector<sn_obj> ab = parse("{'a': 1, 'b': 2}, {'b': 3, 'c': [4]}");
    Outcome o = call("merge", ab);
    ASSERT_FALSE(o.raised) << o.error;
    EXPECT_EQ(o.value.type, SN_NONE);
    // Two entries and two more with 'b' in common make three. The shared key takes the second
    // dict's value, and the second dict itself must not change.
    EXPECT_EQ(ab[0].dict.val->len, 3);
    EXPECT_EQ(show(sn_get(tp, ab[0], sn_string("a"))), "1");
    EXPECT_EQ(show(sn_get(tp, ab[0], sn_string("b"))), "3");
    EXPECT_EQ(show(sn_get(tp, ab[0], sn_string("c"))), "[4]");
    EXPECT_EQ(ab[1].dict.val->len, 2);
    EXPECT_EQ(show(sn_get(tp, ab[1], sn_string("b"))), "3");

    // merge(a, a) leaves a as it was.
    Outcome self = call("merge", {ab[0], ab[0]});
    ASSERT_FALSE(self.raised) << self.error;
    EXPECT_EQ(ab[0].dict.val->len, 3);
    EXPECT_EQ(show(sn_get(tp, ab[0], sn_string("b"))), "3");

    // Many entries: the first grows while the second is walked.
    sn_obj big = parse("{}")[0];
    // Key i holds 2 * i, so key 99 must arrive with 198.
    for (int i = 0; i < 100; i++) sn_set(tp, big, sn_number(i), sn_number(i * 2));
    sn_obj small = parse("{}")[0];
    ASSERT_FALSE(call("merge", {small, big}).raised);
    EXPECT_EQ(small.dict.val->len, 100);
    EXPECT_EQ(show(sn_get(tp, small, sn_number(99))), "198");

    // Both arguments must be dicts, whichever of the two is wrong, and the second has no default.
    const Case t[] = {
        {"merge", "{}, []", kType},
        {"merge", "[], {}", kType},
        {"merge", "{}", kMissing},
    };
    CHECK_TABLE(t);
}

TEST_F(Builtins, MetaBuiltinsAreRegistered) {
    // Their behaviour belongs to the core; the table only has to reach them.
    std::vector<sn_obj> dm = parse("{}, {'k': 5}");
    ASSERT_FALSE(call("setmeta", dm).raised);
    // getmeta returns the very dict that setmeta was given, and getraw returns a value whose dtype
    // is SN_DICT_RAW.
    EXPECT_EQ(call("getmeta", {dm[0]}).value.dict.val, dm[1].dict.val);
    EXPECT_EQ(call("getraw", {dm[0]}).value.dict.dtype, SN_DICT_RAW);
    EXPECT_EQ(text(call("setmeta", parse("{}, 5"))), kType);
}

}  // namespace
}  // namespace sntest
