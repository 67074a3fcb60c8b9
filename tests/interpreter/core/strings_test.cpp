// Substrings, search, string forms, formatting, text buffers, printing.
#include "harness.h"

namespace sncore {
namespace {

using Strings = Core;

// Checks the text functions: cutting, searching, turning values into text, formatting, copying
// into a char buffer and printing. Strings carry a pointer and a length, so a substring points
// into the bytes of its source and need not end in a zero byte. Inputs with embedded zero bytes
// show the difference between functions that go by the length, such as the search, and printing,
// which stops at the zero.
TEST_F(Strings, SubstringBounds) {
    // A negative index counts from the end, then both are held within the string: -3 of 5 becomes
    // 2, giving "llo", and -10 becomes 0. A start at or after the end gives an empty string. The
    // extreme integers check that this arithmetic does not overflow.
    struct Case {
        int a, b;
        const char* want;
    } cases[] = {
        {1, 3, "el"}, {-3, 5, "llo"}, {3, 1, ""}, {7, 9, ""},  {-10, 2, "he"},
        {0, 5, "hello"}, {0, -1, "hell"}, {-1, 99, "o"}, {5, 5, ""}, {0, 0, ""},
        {2147483647, -2147483647 - 1, ""}, {-2147483647 - 1, 2147483647, "hello"},
    };
    sn_obj s = S("hello");
    for (const Case& c : cases) {
        sn_obj r = sn_string_sub(tp, s, c.a, c.b);
        EXPECT_EQ(bytes(r), c.want) << c.a << ":" << c.b;
        EXPECT_EQ(r.string.info, s.string.info) << "a substring shares the record";
    }
    EXPECT_EQ(sn_string_sub(tp, s, 1, 3).string.val, s.string.val + 1) << "no copy";
}

TEST_F(Strings, Search) {
    struct Case {
        const char *s, *k;
        int want;
    } cases[] = {
        {"abcabc", "ca", 2}, {"abc", "abcd", -1}, {"", "", 0}, {"abc", "", 0},
        {"abc", "c", 2},     {"abc", "abc", 0},   {"aab", "ab", 1}, {"abc", "x", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(_sn_str_index(sn_string(c.s), sn_string(c.k)), c.want) << c.s << " / " << c.k;
    EXPECT_EQ(_sn_str_index(sn_string_n("a\0b", 3), sn_string_n("\0b", 2)), 1) << "zero bytes are characters";
}

TEST_F(Strings, StringFormOfNumbers) {
    // Values close to their truncated integer print as that integer if it fits 32 bits; 1e10 does
    // not fit and gets decimals. 0.0000001 truncates to 0 and prints "0", while 2.9999999
    // truncates to 2, is far from it, and is rounded by the six-decimal form to 3.000000.
    struct Case {
        double v;
        const char* want;
    } cases[] = {
        {3.0, "3"},
        {-2.0, "-2"},
        {2.5, "2.500000"},
        {0.5, "0.500000"},
        {-0.0, "0"},
        {1e10, "10000000000.000000"},
        {-1e10, "-10000000000.000000"},
        {10.0, "10"},
        {-1000000.0, "-1000000"},
        {1e9, "1000000000"},
        {2147483647.0, "2147483647"},
        {-2147483648.0, "-2147483648"},
        {0.0000001, "0"},
        {2.9999999, "3.000000"},
        {1.0 / 0.0, "inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(str(N(c.v)), c.want) << c.v;
}

TEST_F(Strings, StringFormOfOtherKinds) {
    EXPECT_EQ(str(sn_None), "None");
    EXPECT_EQ(sn_str(tp, sn_None).string.info, nullptr) << "constant text";
    sn_obj s = S("same");
    EXPECT_EQ(sn_str(tp, s).string.val, s.string.val) << "a string is its own form";
    sn_obj d1 = keep(sn_dict(tp)), d2 = keep(sn_dict(tp));
    // Only the prefix is fixed, since the rest is an address.
    EXPECT_EQ(str(d1).rfind("<dict 0x", 0), 0u);
    EXPECT_NE(str(d1), str(d2));
    EXPECT_EQ(str(L({})).rfind("<list 0x", 0), 0u);
    EXPECT_EQ(str(keep(sn_fnc(tp, sn_print))).rfind("<fnc 0x", 0), 0u);
    EXPECT_EQ(str(keep(sn_data(tp, 1, (void*)0x1234))), "<data 0x1234>");
    sn_obj odd = sn_None;
    odd.type = 9;
    EXPECT_EQ(str(odd), "<?>");
}

TEST_F(Strings, PrintfMakesAWholeTrackedString) {
    sn_obj s = sn_printf(tp, "%s-%d", "ab", 42);
    EXPECT_EQ(bytes(s), "ab-42");
    EXPECT_NE(s.string.info, nullptr);
    EXPECT_EQ(s.string.info->mark, 1) << "tracked values are greyed";
    std::string big(1000, 'x');
    EXPECT_EQ(bytes(sn_printf(tp, "%s!", big.c_str())), big + "!") << "longer than the scratch buffer";
}

TEST_F(Strings, CopyIntoATextBuffer) {
    char buf[256];
    // The filler makes sure that the zeros checked below were written by sn_cstr.
    std::memset(buf, 'q', sizeof buf);
    sn_cstr(tp, sn_string_sub(tp, S("hello"), 1, 3), buf);
    EXPECT_STREQ(buf, "el");
    EXPECT_EQ(buf[255], 0);
    // The last of the 256 bytes is needed for the terminator, so 255 characters is the longest
    // text that fits.
    sn_obj s255 = S(std::string(255, 'a')), s256 = S(std::string(256, 'a'));
    EXPECT_EQ(error([&] { sn_cstr(tp, s255, buf); }), "<no error>");
    EXPECT_EQ(std::string(buf), std::string(255, 'a'));
    EXPECT_EQ(error([&] { sn_cstr(tp, s256, buf); }), "(sn_cstr) TypeError: value too long");
    EXPECT_EQ(error([&] { sn_cstr(tp, N(1), buf); }), "(sn_cstr) TypeError: value not a string");
}

TEST_F(Strings, PrintingWritesTheFormUpToItsLengthOrAZeroByte) {
    EXPECT_EQ(output([&] { sn_print_value(tp, sn_string_sub(tp, S("hello"), 1, 3)); }), "el");
    EXPECT_EQ(output([&] { sn_print_value(tp, sn_string_n("ab\0cd", 5)); }), "ab");
    EXPECT_EQ(output([&] { sn_print_value(tp, N(7)); }), "7");
}

}  // namespace
}  // namespace sncore
