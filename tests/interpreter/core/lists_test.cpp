// List records: growth, insertion, bounded access, pop, find, copy, build.
#include <cstdlib>

#include "harness.h"

namespace sncore {
namespace {

using Lists = Core;

TEST_F(Lists, CapacityDoublesFromOne) {
    sn_obj l = L({});
    sn_list_rec* r = l.list.val;
    EXPECT_EQ(r->cap, 0);
    // An append grows the items only when they are full: the third finds capacity 2 and makes it
    // 4, the fourth fits, and the ninth goes from 8 to 16. The record itself stays put, so r
    // remains valid throughout.
    int want[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (int i = 0; i < 9; i++) {
        _sn_list_append(tp, r, N(i));
        EXPECT_EQ(r->cap, want[i]) << "after append " << i + 1;
    }
    EXPECT_EQ(r->len, 9);
}

TEST_F(Lists, BuiltFromValuesStartsAtExactlyN) {
    sn_obj v[3] = {N(1), N(2), N(3)};
    EXPECT_EQ(keep(sn_list_n(tp, 3, v)).list.val->cap, 3);
    // With a count of zero the null pointer is acceptable, and the list starts with room for one
    // item, unlike the capacity 0 of a list from sn_list.
    sn_obj e = keep(sn_list_n(tp, 0, nullptr));
    EXPECT_EQ(e.list.val->len, 0);
    EXPECT_EQ(e.list.val->cap, 1);
}

TEST_F(Lists, InsertMovesTheRest) {
    sn_obj l = L({N(1), N(3)});
    _sn_list_insert(tp, l.list.val, 1, N(2));
    _sn_list_insert(tp, l.list.val, 0, N(0));
    // Index 4 equals the length at this point, which is still allowed and works as an append.
    _sn_list_insert(tp, l.list.val, 4, N(4));
    ASSERT_EQ(l.list.val->len, 5);
    for (int i = 0; i < 5; i++) EXPECT_EQ(l.list.val->items[i].number.val, i);
}

TEST_F(Lists, ReadsWritesAndPopsOutsideTheListRaise) {
    sn_obj l = L({N(1), N(2), N(3)});
    // Reads, writes and pops share this one error text, which names _sn_list_set whichever call
    // failed. Negative indexes do not count from the end at this level.
    const char* err = "(_sn_list_set) KeyError";
    EXPECT_EQ(error([&] { _sn_list_get(tp, l.list.val, -1); }), err);
    EXPECT_EQ(error([&] { _sn_list_get(tp, l.list.val, 3); }), err);
    EXPECT_EQ(error([&] { _sn_list_set(tp, l.list.val, 3, N(0)); }), err);
    EXPECT_EQ(error([&] { _sn_list_pop(tp, l.list.val, 5); }), err);
    EXPECT_EQ(l.list.val->len, 3) << "a failed pop leaves the list";
    _sn_list_set(tp, l.list.val, 2, N(9));
    EXPECT_EQ(_sn_list_get(tp, l.list.val, 2).number.val, 9);
}

TEST_F(Lists, PopRemovesAndReturns) {
    sn_obj l = L({N(1), N(2), N(3)});
    EXPECT_EQ(_sn_list_pop(tp, l.list.val, 0).number.val, 1);
    // Indexes refer to the list as already shortened: after the first pop it is [2, 3], so index 1
    // gives 3.
    EXPECT_EQ(_sn_list_pop(tp, l.list.val, 1).number.val, 3);
    EXPECT_EQ(_sn_list_pop(tp, l.list.val, 0).number.val, 2);
    EXPECT_EQ(l.list.val->len, 0);
    EXPECT_EQ(error([&] { _sn_list_pop(tp, l.list.val, 0); }), "(_sn_list_set) KeyError");
}

TEST_F(Lists, FindUsesValueEquality) {
    sn_obj inner = L({N(1)});
    sn_obj l = L({N(1), N(2.0), N(2), S("x"), inner});
    // Items 1 and 2 are both the number 2, and the first match wins.
    EXPECT_EQ(_sn_list_find(tp, l.list.val, N(2)), 1);
    // The constant has different storage from the kept string, so only a comparison of contents
    // can find it.
    EXPECT_EQ(_sn_list_find(tp, l.list.val, sn_string("x")), 3);
    EXPECT_EQ(_sn_list_find(tp, l.list.val, L({N(1)})), 4) << "lists compare item by item";
    EXPECT_EQ(_sn_list_find(tp, l.list.val, N(7)), -1);
}

TEST_F(Lists, CopyIsShallowWithCapacityOfItsLength) {
    sn_obj l = L({});
    for (int i = 0; i < 3; i++) _sn_list_append(tp, l.list.val, N(i));
    // Spare room in the source makes the difference visible: its capacity is 8, but the copy gets
    // 3, its length.
    _sn_list_realloc(tp, l.list.val, 8);
    sn_obj c = keep(_sn_list_copy(tp, l));
    EXPECT_EQ(c.list.val->cap, 3);
    EXPECT_EQ(c.list.val->len, 3);
    EXPECT_EQ(c.list.val->mark, 1) << "tracked";
    // Growing the copy well past its capacity shows that the two lists do not share their items.
    for (int i = 0; i < 10; i++) _sn_list_append(tp, c.list.val, N(100 + i));
    EXPECT_EQ(c.list.val->len, 13);
    EXPECT_EQ(l.list.val->len, 3);
    EXPECT_EQ(l.list.val->items[2].number.val, 2);
    sn_obj e = keep(_sn_list_copy(tp, L({})));
    EXPECT_EQ(e.list.val->len, 0);
    // A copy of an empty list must still be able to grow.
    _sn_list_append(tp, e.list.val, N(1));
    EXPECT_EQ(e.list.val->len, 1);
}

TEST_F(Lists, SortOrderingUsesTheInterpreterOrder) {
    sn_obj l = L({S("b"), N(2), sn_None, N(1), S("a")});
    // The comparison function goes straight to qsort, so it works from two item pointers without
    // the state. None sorts before numbers, and numbers before strings.
    std::qsort(l.list.val->items, 5, sizeof(sn_obj), _sn_sort_cmp);
    sn_obj* it = l.list.val->items;
    EXPECT_EQ(it[0].type, SN_NONE);
    EXPECT_EQ(it[1].number.val, 1);
    EXPECT_EQ(it[2].number.val, 2);
    EXPECT_EQ(bytes(it[3]), "a");
    EXPECT_EQ(bytes(it[4]), "b");
}

}  // namespace
}  // namespace sncore
