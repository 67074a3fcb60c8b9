// String and list methods, read as attributes of their object and called from
// bytecode.
#include <string>

#include "harness.h"

namespace sntest {
namespace {

// One row of a method table. Arguments and expectations are text, so a row reads like script code
// and each row parses its own fresh values, which keeps a list changed by one row out of the next.
struct Case {
    const char* method;
    const char* args;    // the object first, then the arguments
    const char* expect;  // show() of the result, or "!" and the message
    const char* after;   // show() of the object afterwards, or null
};

// The harness fixture plus a table runner. Each TEST_F gets a new state from SetUp, so lists and
// strings made in one test do not reach another.
class Methods : public Library {
  public:
    // Parses the argument text, calls the method through bytecode with args[0] as the object, and
    // folds both outcomes into one string. A raised error gets a leading "!", which cannot be
    // mistaken for a string result because show() puts strings in quotes.
    void check(const Case* cases, size_t n) {
        for (size_t i = 0; i < n; i++) {
            const Case& c = cases[i];
            std::vector<sn_obj> args = parse(c.args);
            Outcome o = call_method(c.method, args);
            std::string got = o.raised ? "!" + o.error : show(o.value);
            EXPECT_EQ(got, c.expect) << "(" << c.args << ")." << c.method;
            // Also checked after a raised error: append on [1] without an argument must leave [1]
            // as it was. Null skips the check.
            if (c.after) {
                EXPECT_EQ(show(args[0]), c.after) << "(" << c.args << ")." << c.method;
            }
        }
    }
};

// Takes the row count from the array's type, so t must be the array itself; a pointer would give a
// wrong count.
#define CHECK_TABLE(t) check(t, sizeof t / sizeof t[0])

// Errors shared by many rows, compared as whole strings, so the function name in parentheses
// counts too. The second one covers a missing argument as well as pop on an empty list.
const char* const kType = "!(sn_type) TypeError: unexpected type";
const char* const kMissing = "!(_sn_list_set) KeyError";

// N separators give N+1 pieces, so ',' alone gives two empty ones. The search runs left to right
// without overlap: in 'aaa' the first 'aa' is taken and 'a' is left. An empty separator is refused
// even for empty text, and an extra argument is ignored. The doubled backslashes leave the escapes
// to parse().
TEST_F(Methods, Split) {
    const Case t[] = {
        {"split", "'a,b,,c', ','", "['a', 'b', '', 'c']", nullptr},
        {"split", "',', ','", "['', '']", nullptr},
        {"split", "'', ','", "['']", nullptr},
        {"split", "'abc', 'abc'", "['', '']", nullptr},
        {"split", "'abc', 'x'", "['abc']", nullptr},
        {"split", "'a--b', '--'", "['a', 'b']", nullptr},
        {"split", "'aaa', 'aa'", "['', 'a']", nullptr},
        {"split", "'a\\x00b\\x00', '\\x00'", "['a', 'b', '']", nullptr},
        {"split", "'l1\\nl2\\n', '\\n', 'ignored'", "['l1', 'l2', '']", nullptr},
        {"split", "'abc', ''", "!(sn_split) ValueError: empty separator", nullptr},
        {"split", "'', ''", "!(sn_split) ValueError: empty separator", nullptr},
        {"split", "'abc', 5", kType, nullptr},
        {"split", "'abc'", kMissing, nullptr},
    };
    CHECK_TABLE(t);
}

// Pieces are not copies: this compares pointers into the source string, which the text tables
// cannot show.
TEST_F(Methods, SplitPiecesAreViewsOfTheirOwnBytes) {
    std::vector<sn_obj> a = parse("'ab,cd', ','");
    Outcome o = call_method("split", a);
    ASSERT_FALSE(o.raised) << o.error;
    sn_list_rec* l = o.value.list.val;
    // Must stop here on a wrong count, since the lines below index items 0 and 1 directly.
    ASSERT_EQ(l->len, 2);
    // Shares the split string's storage, and compares as exactly its bytes.
    EXPECT_EQ(l->items[0].string.val, a[0].string.val);
    EXPECT_EQ(l->items[0].string.info, a[0].string.info);
    // The second piece starts after 'ab' (2 bytes) and the comma (1 byte), so at offset 3.
    EXPECT_EQ(l->items[1].string.val, a[0].string.val + 3);
    // In the shared storage the byte after 'ab' is the comma, not a terminator. Equality here
    // therefore proves that the comparison stops at the piece's length.
    EXPECT_EQ(sn_cmp(tp, l->items[0], sn_string("ab")), 0);
    EXPECT_EQ(show(call("len", {l->items[0]}).value), "2");
}

// Matches are taken left to right without overlap, and the inserted text is not searched again:
// 'aaa' with 'aa' to 'b' gives 'b' plus the remaining 'a', and replacing 'a' by 'a' ends. An empty
// sought text inserts at length + 1 places, so 'ab' takes three dashes.
TEST_F(Methods, Replace) {
    const Case t[] = {
        {"replace", "'aaa', 'aa', 'b'", "'ba'", nullptr},
        {"replace", "'abc', 'b', ''", "'ac'", nullptr},
        {"replace", "'abc', 'x', 'y'", "'abc'", nullptr},
        {"replace", "'abab', 'ab', 'xyz'", "'xyzxyz'", nullptr},
        {"replace", "'a', 'a', 'a'", "'a'", nullptr},
        {"replace", "'a\\r\\nb\\r\\n', '\\r\\n', '\\n'", "'a\\x0ab\\x0a'", nullptr},
        {"replace", "'a\\x00c', '\\x00', '-'", "'a-c'", nullptr},
        {"replace", "'', 'a', 'b'", "''", nullptr},
        // An empty sought text: between every byte and at both ends.
        {"replace", "'ab', '', '-'", "'-a-b-'", nullptr},
        {"replace", "'', '', 'x'", "'x'", nullptr},
        {"replace", "'abc', '', ''", "'abc'", nullptr},
        {"replace", "'abc', 1, 'x'", kType, nullptr},
        {"replace", "'abc', 'b', None", kType, nullptr},
        {"replace", "'abc', 'b'", kMissing, nullptr},
    };
    CHECK_TABLE(t);
    // A result equal to the string is still a new string.
    std::vector<sn_obj> a = parse("'abc', 'x', 'y'");
    // 'x' does not occur in 'abc', so the text comes out equal and only the pointers can tell a
    // new string from the old one.
    Outcome o = call_method("replace", a);
    EXPECT_NE(o.value.string.val, a[0].string.val);
    EXPECT_NE(o.value.string.info, nullptr);
}

// strip removes spaces, tabs, carriage returns and line feeds, but keeps \v and \f. join turns
// items that are not strings into their string form, where 1 stays '1' but 2.5 becomes '2.500000',
// and it accepts only a list.
TEST_F(Methods, IndexStripJoin) {
    const Case t[] = {
        {"index", "'abc', ''", "0", nullptr},
        {"index", "'abcabc', 'c'", "2", nullptr},
        {"index", "'abc', 'bc'", "1", nullptr},
        {"index", "'abc', 'abcd'", "!(sn_str_index) ValueError: substring not found", nullptr},
        {"index", "'', 'a'", "!(sn_str_index) ValueError: substring not found", nullptr},
        {"index", "'abc', 1", kType, nullptr},
        {"strip", "' \\t x y \\r\\n'", "'x y'", nullptr},
        {"strip", "'\\vx'", "'\\x0bx'", nullptr},
        {"strip", "'\\fa \\n'", "'\\x0ca'", nullptr},
        {"strip", "'   '", "''", nullptr},
        {"strip", "''", "''", nullptr},
        {"strip", "'x', 'ignored'", "'x'", nullptr},
        {"join", "'-', []", "''", nullptr},
        {"join", "', ', ['a']", "'a'", nullptr},
        {"join", "'', ['a', 'b']", "'ab'", nullptr},
        {"join", "'+', [1, 2.5]", "'1+2.500000'", nullptr},
        {"join", "'-', ['a', 1]", "'a-1'", nullptr},
        {"join", "', ', ['a', 'b', 'c']", "'a, b, c'", nullptr},
        {"join", "'-', [None, 'x\\x00y']", "'None-x\\x00y'", nullptr},
        {"join", "'-', 'ab'", kType, nullptr},
        {"join", "'-'", kMissing, nullptr},
    };
    CHECK_TABLE(t);
    // strip always makes a new string.
    std::vector<sn_obj> a = parse("'x'");
    // 'x' has nothing to strip, the case where handing back the same string would be easiest to
    // miss.
    Outcome o = call_method("strip", a);
    EXPECT_NE(o.value.string.val, a[0].string.val);
}

// Joins 300 numbers, each needing its own string form, so the call creates many strings while the
// result is being built. With the 299 commas the expected text is 3189 bytes long.
TEST_F(Methods, JoinOfManyNumbersSurvivesCollections) {
    sn_obj l = parse("[]")[0];
    std::string want;
    for (int i = 0; i < 300; i++) {
        // The added half forces the six-decimal form, so item 7 must read "7.500000"; whole
        // numbers would print without decimals.
        _sn_list_append(tp, l.list.val, sn_number(i + 0.5));
        if (i) want += ",";
        char buf[32];
        snprintf(buf, sizeof buf, "%d.500000", i);
        want += buf;
    }
    Outcome o = call_method("join", {keep(","), l});
    ASSERT_FALSE(o.raised) << o.error;
    // Built from pointer and length, so the comparison does not rely on a terminator.
    EXPECT_EQ(std::string(o.value.string.val, (size_t)o.value.string.len), want);
}

// pop takes the last item whatever its argument: [1, 2, 3] with 0 gives 3. index compares by
// value, so 1.0 matches 1 and [1] matches another [1], but '1' does not match 1. sort puts None
// before numbers before strings, orders nested lists item by item, and compares bytes as unsigned,
// so '\xff' follows 'a'.
TEST_F(Methods, ListMethods) {
    const Case t[] = {
        {"append", "[1], 2", "None", "[1, 2]"},
        {"append", "[1], [2]", "None", "[1, [2]]"},
        {"append", "[1]", kMissing, "[1]"},
        {"pop", "[1, 2, 3], 0", "3", "[1, 2]"},
        {"pop", "[7]", "7", "[]"},
        {"pop", "[]", kMissing, "[]"},
        {"index", "['1', 1], 1", "1", nullptr},
        {"index", "[1.0, 1], 1", "0", nullptr},
        {"index", "[[1]], [1]", "0", nullptr},
        {"index", "[1, 2], 3", "!(sn_index) ValueError: list.index(x): x not in list", "[1, 2]"},
        {"index", "['1'], 1", "!(sn_index) ValueError: list.index(x): x not in list", nullptr},
        {"index", "[1]", kMissing, nullptr},
        {"sort", "[3, 'a', 1, None]", "None", "[None, 1, 3, 'a']"},
        {"sort", "['b', 'ab', 'a']", "None", "['a', 'ab', 'b']"},
        {"sort", "['\\xff', 'a']", "None", "['a', '\\xff']"},
        {"sort", "[2, 1], 'ignored'", "None", "[1, 2]"},
        {"sort", "[]", "None", "[]"},
        {"sort", "[[2], [1, 5], [1]]", "None", "[[1], [1, 5], [2]]"},
        {"extend", "[1, 2], $0", "None", "[1, 2, 1, 2]"},
        {"extend", "[1], [2, 3]", "None", "[1, 2, 3]"},
        {"extend", "[], []", "None", "[]"},
        {"extend", "[1], 5", kType, "[1]"},
        {"extend", "[1], 'ab'", kType, "[1]"},
        {"extend", "[1]", kMissing, "[1]"},
    };
    CHECK_TABLE(t);
}

TEST_F(Methods, ListThatHoldsItself) {
    std::vector<sn_obj> l = parse("[1]");
    ASSERT_FALSE(call_method("append", {l[0], l[0]}).raised);
    // Identity, not equality: the second item must be the very same list record, which makes the
    // cycle.
    EXPECT_EQ(l[0].list.val->items[1].list.val, l[0].list.val);
    // Its string form is its address, never its items.
    Outcome o = call("str", {l[0]});
    // The address changes from run to run, so only the prefix is compared; rfind with position 0
    // matches at the start or not at all.
    EXPECT_EQ(show(o.value).rfind("'<list 0x", 0), 0u);
    // Extending it with itself twice: 2, 4, 8 items.
    ASSERT_FALSE(call_method("extend", {l[0], l[0]}).raised);
    // Source and target are one list, so the number of items to copy has to be fixed before
    // copying starts; a loop that followed the growing length would not end.
    ASSERT_FALSE(call_method("extend", {l[0], l[0]}).raised);
    EXPECT_EQ(l[0].list.val->len, 8);
}

// The error comes from the attribute lookup, before any call is made, so the arguments do not
// matter. String and list objects give the same message.
TEST_F(Methods, OtherNamesAreNotMethods) {
    EXPECT_EQ(call_method("upper", parse("'x'")).error, "(sn_get) TypeError: ?");
    EXPECT_EQ(call_method("insert", parse("[], 0, 1")).error, "(sn_get) TypeError: ?");
}

}  // namespace
}  // namespace sntest
