// Item access, slices, methods, the argument convention, iteration, membership.
#include "harness.h"

namespace sncore {
namespace {

// The helpers turn a result or a raised error into one string, so a table row can expect either in
// the same column.
class Access : public Core {
  public:
    // The get's result as a string form, or "!" and the error.
    std::string get(sn_obj self, sn_obj k) {
        std::string r;
        // On an error r is never assigned, and the message is returned in its place.
        std::string e = error([&] { r = show(sn_get(tp, self, k)); });
        return e == "<no error>" ? r : "!" + e;
    }
    // A set has no result to show, so success is the empty string.
    std::string set(sn_obj self, sn_obj k, sn_obj v) {
        std::string e = error([&] { sn_set(tp, self, k, v); });
        return e == "<no error>" ? "" : "!" + e;
    }
    // Lists show their items: [1, a].
    std::string show(sn_obj v) {
        // Nested lists are shown by recursion, so a list that contains itself would never finish.
        if (v.type != SN_LIST) return str(v);
        std::string s = "[";
        for (int i = 0; i < v.list.val->len; i++) s += (i ? ", " : "") + show(v.list.val->items[i]);
        return s + "]";
    }
    sn_obj five() { return L({N(0), N(1), N(2), N(3), N(4)}); }
    // A slice key is a plain list of two items; None leaves that end open.
    sn_obj slice(sn_obj a, sn_obj b) { return L({a, b}); }
};

// Reads add the length to a negative index once: in three items -1 becomes 2, while -4 becomes -1
// and is refused. Fractions are cut, so 1.9 reads item 1.
TEST_F(Access, ListIndexes) {
    sn_obj l = L({N(10), N(20), N(30)});
    struct {
        double k;
        const char* want;
    } cases[] = {
        {0, "10"}, {2, "30"}, {-1, "30"}, {-3, "10"}, {1.9, "20"},
        {3, "!(_sn_list_set) KeyError"}, {-4, "!(_sn_list_set) KeyError"},
    };
    for (auto& c : cases) EXPECT_EQ(get(l, N(c.k)), c.want) << c.k;
    EXPECT_EQ(set(l, N(-1), N(0)), "!(_sn_list_set) KeyError") << "writes are not translated";
    EXPECT_EQ(set(l, N(3), N(0)), "!(_sn_list_set) KeyError");
    EXPECT_EQ(set(l, N(1), N(5)), "");
    EXPECT_EQ(get(l, N(1)), "5");
}

// Indexing one character allocates no string: the result points into tp->chars and has no info of
// its own.
TEST_F(Access, StringIndexesUseTheCharsTable) {
    sn_obj s = S("abc");
    sn_obj b = sn_get(tp, s, N(1));
    EXPECT_EQ(bytes(b), "b");
    EXPECT_EQ(b.string.val, tp->chars['b']);
    EXPECT_EQ(b.string.info, nullptr);
    EXPECT_EQ(get(s, N(-1)), "c");
    // Out of range is a TypeError from sn_get here, not the KeyError that lists give.
    EXPECT_EQ(get(s, N(3)), "!(sn_get) TypeError: ?");
    EXPECT_EQ(get(s, N(-4)), "!(sn_get) TypeError: ?");
    // A byte above 127 must come back unchanged; taken as a signed char it would be a negative
    // table index.
    EXPECT_EQ(bytes(sn_get(tp, S("\xff"), N(0))), "\xff");
    EXPECT_EQ(set(s, N(0), S("x")), "!(sn_set) TypeError: object does not support item assignment");
}

// Bounds are clamped, never refused. With five items, -2 becomes 3, -10 becomes -5 and then 0, and
// 99 becomes 5. A start at or past the end gives an empty list.
TEST_F(Access, Slices) {
    sn_obj l = five();
    struct {
        sn_obj a, b;
        const char* want;
    } cases[] = {
        {N(1), N(3), "[1, 2]"},
        {N(-2), sn_None, "[3, 4]"},
        {sn_None, N(-1), "[0, 1, 2, 3]"},
        {N(3), N(1), "[]"},
        {sn_None, sn_None, "[0, 1, 2, 3, 4]"},
        {N(-10), N(2), "[0, 1]"},
        {N(2), N(99), "[2, 3, 4]"},
        {N(7), N(9), "[]"},
    };
    for (auto& c : cases) EXPECT_EQ(get(l, slice(c.a, c.b)), c.want) << show(slice(c.a, c.b));
    // A slice of the whole list is a new list with storage of its own, unlike a string slice,
    // which keeps the info of its source.
    sn_obj copy = sn_get(tp, l, slice(sn_None, sn_None));
    EXPECT_NE(copy.list.val, l.list.val);

    sn_obj s = S("hello");
    EXPECT_EQ(get(s, slice(N(1), N(3))), "el");
    EXPECT_EQ(get(s, slice(N(-3), sn_None)), "llo");
    EXPECT_EQ(sn_get(tp, s, slice(N(1), N(3))).string.info, s.string.info) << "shares storage";
    EXPECT_EQ(get(s, slice(S("a"), N(1))), "!(sn_get) TypeError: indices must be numbers");
    EXPECT_EQ(get(s, slice(N(0), S("a"))), "!(sn_get) TypeError: indices must be numbers");
    // The bounds are worked out from the length, so a number fails in sn_len before any slicing.
    EXPECT_EQ(get(N(5), slice(N(0), N(1))), "!(sn_len) TypeError: len() of unsized object");
    EXPECT_EQ(get(s, L({N(1)})), "!(_sn_list_set) KeyError") << "a slice key needs two items";
}

// The steps build on each other, since these keys change the list. "*" takes all items out, and
// setting "*" puts a list's items in. Setting None appends, and getting None removes the front
// item: [4, 5, 6] gives 4 and leaves [5, 6].
TEST_F(Access, StarAndNoneKeysOfLists) {
    sn_obj l = L({N(1), N(2), N(3)});
    sn_obj c = keep(sn_get(tp, l, sn_string("*")));
    EXPECT_EQ(show(c), "[1, 2, 3]");
    EXPECT_EQ(l.list.val->len, 0) << "the list itself is emptied";
    EXPECT_EQ(set(l, sn_string("*"), L({N(4), N(5)})), "");
    EXPECT_EQ(show(l), "[4, 5]");
    EXPECT_EQ(set(l, sn_None, N(6)), "");
    EXPECT_EQ(show(l), "[4, 5, 6]");
    EXPECT_EQ(get(l, sn_None), "4");
    EXPECT_EQ(show(l), "[5, 6]");
    sn_obj e = L({});
    EXPECT_EQ(get(e, sn_None), "!(_sn_list_set) KeyError");
    EXPECT_EQ(set(l, sn_string("x"), N(1)), "!(sn_set) TypeError: object does not support item assignment");
    EXPECT_EQ(set(l, keep(sn_dict(tp)), N(1)), "!(sn_set) TypeError: object does not support item assignment");
    EXPECT_EQ(get(l, keep(sn_dict(tp))), "!(sn_get) TypeError: ?");
}

// The same name can lead to different natives: "index" is sn_index on a list and sn_str_index on a
// string. A name that belongs to the other type is an error, not a fallback.
TEST_F(Access, MethodsComeBoundToTheirContainer) {
    struct {
        sn_obj self;
        const char* name;
        sn_native fn;
    } cases[] = {
        {L({}), "append", sn_append}, {L({}), "pop", sn_pop},       {L({}), "index", sn_index},
        {L({}), "sort", sn_sort},     {L({}), "extend", sn_extend}, {S("s"), "join", sn_join},
        {S("s"), "split", sn_split},  {S("s"), "index", sn_str_index}, {S("s"), "strip", sn_strip},
        {S("s"), "replace", sn_replace},
    };
    for (auto& c : cases) {
        sn_obj m = sn_get(tp, c.self, sn_string(c.name));
        ASSERT_EQ(m.type, SN_FNC) << c.name;
        EXPECT_EQ(m.fnc.cfnc, c.fn) << c.name;
        EXPECT_EQ(m.fnc.ftype, SN_FNC_METHOD);
        // The bound container travels in the method's info, which is where the native's self comes
        // from.
        EXPECT_EQ(sn_cmp(tp, m.fnc.info->self, c.self), 0);
    }
    EXPECT_EQ(get(S("x"), sn_string("upper")), "!(sn_get) TypeError: ?");
    EXPECT_EQ(get(L({}), sn_string("join")), "!(sn_get) TypeError: ?");
    EXPECT_EQ(get(S("x"), sn_string("append")), "!(sn_get) TypeError: ?");
    EXPECT_EQ(get(S("x"), sn_None), "!(sn_get) TypeError: ?");
    EXPECT_EQ(get(N(1), N(0)), "!(sn_get) TypeError: ?");
    sn_obj m1 = sn_get(tp, L({}), sn_string("pop")), m2 = sn_get(tp, L({}), sn_string("pop"));
    EXPECT_NE(m1.fnc.info, m2.fnc.info) << "every get makes a new method";
}

// A missing key is named in the error, for reads and deletions alike, so deleting the same key
// twice raises the second time. Lists and strings refuse deletion whatever the index.
TEST_F(Access, DictsGetSetAndDeleteTheirOwnEntries) {
    sn_obj d = keep(sn_dict(tp));
    EXPECT_EQ(set(d, S("k"), N(1)), "");
    EXPECT_EQ(get(d, sn_string("k")), "1");
    EXPECT_EQ(get(d, sn_string("x")), "!(_sn_dict_get) KeyError: x");
    sn_del(tp, d, sn_string("k"));
    EXPECT_EQ(get(d, sn_string("k")), "!(_sn_dict_get) KeyError: k");
    EXPECT_EQ(error([&] { sn_del(tp, d, sn_string("k")); }), "(_sn_dict_del) KeyError: k");
    EXPECT_EQ(error([&] { sn_del(tp, L({N(1)}), N(0)); }), "(sn_del) TypeError: object does not support item deletion");
    EXPECT_EQ(error([&] { sn_del(tp, S("a"), N(0)); }), "(sn_del) TypeError: object does not support item deletion");
    for (sn_obj self : {N(1), sn_None, keep(sn_fnc(tp, sn_print)), keep(sn_data(tp, 0, nullptr))})
        EXPECT_EQ(set(self, N(0), N(0)), "!(sn_set) TypeError: object does not support item assignment");
}

// sn_iget answers 1 or 0 where sn_get would raise. With None it also removes the front item, so a
// list of two succeeds twice and then gives 0.
TEST_F(Access, IgetTakesOptionalArgumentsAndOwnEntries) {
    sn_obj l = L({N(1), N(2)});
    sn_obj out = N(9);
    EXPECT_EQ(sn_iget(tp, &out, l, sn_None), 1);
    EXPECT_EQ(out.number.val, 1);
    EXPECT_EQ(l.list.val->len, 1);
    EXPECT_EQ(sn_iget(tp, &out, l, sn_None), 1);
    // Put back to 9 because the previous call stored 2; without this the check below could not
    // show that a miss leaves out alone.
    out = N(9);
    EXPECT_EQ(sn_iget(tp, &out, l, sn_None), 0);
    EXPECT_EQ(out.number.val, 9) << "left as it was";

    sn_obj parent = keep(sn_dict(tp));
    sn_set(tp, parent, S("inherited"), N(1));
    sn_obj d = keep(sn_dict(tp));
    // Gives d a parent to inherit from. sn_get finds the parent's entry through it, while sn_iget
    // does not look there.
    d.dict.val->meta = parent;
    EXPECT_EQ(sn_iget(tp, &out, d, sn_string("inherited")), 0) << "own entries only";
    EXPECT_EQ(get(d, sn_string("inherited")), "1") << "a get follows the meta";
    EXPECT_EQ(sn_iget(tp, &out, globals(), sn_string("nowhere")), 0);
    // The quiet miss covers lists and dicts only: a bad string index still raises the error of
    // sn_get.
    EXPECT_EQ(error([&] { sn_iget(tp, &out, S("ab"), N(5)); }), "(sn_get) TypeError: ?");
}

// sn_params_v fills tp->params, and a native takes its arguments off the front with None and the
// remainder with "*". From 1, 2, 3 the first take gives 1 and the rest is [2, 3]. One more take
// finds the list empty, which is the error a script sees for a missing argument.
TEST_F(Access, TheArgumentConventionOfNatives) {
    sn_params_v(tp, 3, N(1), N(2), N(3));
    EXPECT_EQ(sn_get(tp, tp->params, sn_None).number.val, 1);
    sn_obj rest = keep(sn_get(tp, tp->params, sn_string("*")));
    EXPECT_EQ(show(rest), "[2, 3]");
    EXPECT_EQ(error([&] { sn_get(tp, tp->params, sn_None); }), "(_sn_list_set) KeyError");
}

// For lists and strings the number is the index. A dict ignores its value, so 12345 still yields
// the single key, yet it has to be a number: None is refused even there.
TEST_F(Access, Iteration) {
    EXPECT_EQ(str(sn_iter(tp, L({N(5), N(6)}), N(1))), "6");
    EXPECT_EQ(str(sn_iter(tp, S("xy"), N(0))), "x");
    sn_obj d = keep(sn_dict(tp));
    sn_set(tp, d, S("only"), N(1));
    EXPECT_EQ(str(sn_iter(tp, d, N(12345))), "only") << "the cursor decides, not the counter";
    EXPECT_EQ(error([&] { sn_iter(tp, N(1), N(0)); }), "(sn_iter) TypeError: iteration over non-sequence");
    EXPECT_EQ(error([&] { sn_iter(tp, d, sn_None); }), "(sn_iter) TypeError: iteration over non-sequence");
}

// Strings look for a substring, and the empty one is found in any string, even an empty one. Lists
// compare items without converting, so "1" does not match 1. Dicts look at keys: 1 is only a value
// in d and is not found.
TEST_F(Access, Membership) {
    sn_obj d = keep(sn_dict(tp));
    sn_set(tp, d, S("k"), N(1));
    struct {
        sn_obj self, v;
        const char* want;
    } cases[] = {
        {S("hello"), S("ell"), "1"},
        {S("abc"), S(""), "1"},
        {S(""), S(""), "1"},
        {S("abc"), S("d"), "0"},
        {L({N(1), N(2.0)}), N(2), "1"},
        {L({N(1)}), S("1"), "0"},
        {d, S("k"), "1"},
        {d, N(1), "0"},
        {S("abc"), N(3), "!(sn_has) TypeError: iterable argument required"},
        {N(3), N(3), "!(sn_has) TypeError: iterable argument required"},
        {sn_None, N(3), "!(sn_has) TypeError: iterable argument required"},
    };
    for (auto& c : cases) {
        std::string r;
        // Same form as the get helper: the result if nothing was raised, otherwise "!" and the
        // message.
        std::string e = error([&] { r = str(sn_has(tp, c.self, c.v)); });
        EXPECT_EQ(e == "<no error>" ? r : "!" + e, c.want) << str(c.self) << " has " << str(c.v);
    }
}

}  // namespace
}  // namespace sncore
