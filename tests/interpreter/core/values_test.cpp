// Values, constructors and the fresh state.
#include "harness.h"

namespace sncore {
namespace {

// Measured in pointer sizes, the first offsets hold on every target: the record pointer is word
// one and the payload starts at word two.
TEST(Values, LayoutKeepsKindFirstTheRecordInWordOneAndTheDoubleAfterIt) {
    EXPECT_EQ(offsetof(sn_obj, type), 0u);
    EXPECT_EQ(offsetof(sn_obj, string.info), sizeof(void*));
    EXPECT_EQ(offsetof(sn_obj, number.val), 2 * sizeof(void*));
    EXPECT_EQ(offsetof(sn_obj, string.val), 2 * sizeof(void*));
    if (sizeof(void*) == 8) {
        // three 8-byte words: the 32-bit fields share word 0 with the kind
        EXPECT_EQ(sizeof(sn_obj), 24u);
        EXPECT_EQ(offsetof(sn_obj, string.len), 4u);
        EXPECT_EQ(offsetof(sn_obj, dict.dtype), 4u);
        EXPECT_EQ(offsetof(sn_obj, fnc.ftype), 4u);
        EXPECT_EQ(offsetof(sn_obj, data.magic), 4u);
        EXPECT_EQ(offsetof(sn_obj, fnc.cfnc), 16u);
        EXPECT_EQ(offsetof(sn_obj, data.val), 16u);
    } else {
        // With 4-byte pointers, string.val fills bytes 8 to 11, so the length goes into the last
        // word at 12. A double fills bytes 8 to 15 and ends the value at 16.
        EXPECT_EQ(sizeof(sn_obj), 16u);
        EXPECT_EQ(offsetof(sn_obj, string.len), 12u);
        EXPECT_EQ(offsetof(sn_obj, fnc.cfnc), 12u);
        EXPECT_EQ(offsetof(sn_obj, data.magic), 12u);
    }
}

// memcmp covers the whole struct, the words None has no use for included, so zero-filled memory
// already holds None values without a constructor call.
TEST(Values, ZeroBytesAreNone) {
    sn_obj v;
    std::memset(&v, 0, sizeof v);
    EXPECT_EQ(v.type, SN_NONE);
    EXPECT_EQ(std::memcmp(&v, &sn_None, sizeof v), 0);
}

TEST(FreshState, HoldsExactlyWhatCreationPutsThere) {
    // The count is taken before creation and compared after sn_deinit, so anything creation adds
    // to it and teardown does not give back fails the test.
    long before = snakelet_desktop_live();
    sn_vm* tp = _sn_init();
    ASSERT_NE(tp, nullptr);
    EXPECT_EQ(tp->cur, 0);
    EXPECT_EQ(tp->handler_depth, 0);
    EXPECT_EQ(tp->exception.type, SN_NONE);

    sn_dict_rec* b = tp->builtins.dict.val;
    EXPECT_EQ(b->len, 2);
    // _sn_dict_find answers -1 for an absent key, so these lines check only that the key is there.
    EXPECT_NE(_sn_dict_find(tp, b, sn_string("MODULES")), -1);
    EXPECT_NE(_sn_dict_find(tp, b, sn_string("BUILTINS")), -1);
    sn_dict_rec* m = tp->modules.dict.val;
    EXPECT_EQ(m->len, 2);
    EXPECT_NE(_sn_dict_find(tp, m, sn_string("BUILTINS")), -1);
    sn_obj sys = _sn_dict_get(tp, m, sn_string("sys"));
    EXPECT_EQ(bytes(_sn_dict_get(tp, sys.dict.val, sn_string("version"))), "snakelet 1.2+SVN");
    // Compared by pointer: the entries must be the state's own dicts and not copies, so a change
    // made through either way in is seen through the other.
    EXPECT_EQ(_sn_dict_get(tp, b, sn_string("MODULES")).dict.val, m);
    EXPECT_EQ(_sn_dict_get(tp, b, sn_string("BUILTINS")).dict.val, b);

    sn_list_rec* regs = tp->regs_list.list.val;
    EXPECT_EQ(regs->len, SN_REGS);
    // tp->regs points straight into the list's items. If the list ever moved its items, this
    // pointer would be left behind.
    EXPECT_EQ(tp->regs, regs->items);
    // Summed first and checked once, so a failure gives one message with the number of bad
    // registers.
    int not_none = 0;
    for (int i = 0; i < SN_REGS; i++) not_none += regs->items[i].type != SN_NONE;
    EXPECT_EQ(not_none, 0);

    sn_list_rec* pl = tp->params_lists.list.val;
    // The loop below indexes SN_FRAMES items, so a wrong length has to stop the test here.
    ASSERT_EQ(pl->len, SN_FRAMES);
    for (int i = 0; i < SN_FRAMES; i++) {
        ASSERT_EQ(pl->items[i].type, SN_LIST);
        EXPECT_EQ(pl->items[i].list.val->len, 0);
    }
    sn_list_rec* root = tp->root.list.val;
    ASSERT_EQ(root->len, 5);
    EXPECT_EQ(root->items[0].dict.val, b);
    EXPECT_EQ(root->items[1].dict.val, m);
    EXPECT_EQ(root->items[2].list.val, regs);
    EXPECT_EQ(root->items[3].list.val, pl);
    // the list and string methods, unbound, for method calls
    sn_list_rec* methods = tp->method_natives.list.val;
    EXPECT_EQ(root->items[4].list.val, methods);
    EXPECT_EQ(methods->len, 10);
    for (int i = 0; i < methods->len; i++) {
        EXPECT_EQ(methods->items[i].type, SN_FNC);
        EXPECT_EQ(methods->items[i].fnc.ftype, 0);
    }

    EXPECT_EQ(tp->chars[65][0], 'A');
    EXPECT_EQ(tp->chars[65][1], 0);
    // The cast is needed where char is signed: the byte 255 would otherwise compare as -1.
    EXPECT_EQ((unsigned char)tp->chars[255][0], 255);
    sn_deinit(tp);
    EXPECT_EQ(snakelet_desktop_live(), before);
}

using Constructors = Core;

TEST_F(Constructors, MakeValuesOfTheirKindWithUnusedWordsZero) {
    sn_obj n = sn_number(2.5);
    EXPECT_EQ(n.type, SN_NUMBER);
    EXPECT_EQ(n.number.val, 2.5);
    EXPECT_EQ(n.number.unused, nullptr);

    sn_obj s = sn_string("abc");
    EXPECT_EQ(s.type, SN_STRING);
    EXPECT_EQ(s.string.info, nullptr);
    EXPECT_EQ(s.string.len, 3);
    // The counted form keeps the zero byte, where measuring the text would stop at length 1.
    sn_obj z = sn_string_n("a\0b", 3);
    EXPECT_EQ(bytes(z), std::string("a\0b", 3));

    sn_obj c = sn_string_copy(tp, "xy", 2);
    ASSERT_NE(c.string.info, nullptr);
    EXPECT_EQ(c.string.info->len, 2);
    // The value points into its own record, so the characters live as long as the record does.
    EXPECT_EQ(c.string.val, c.string.info->chars);
    EXPECT_EQ(c.string.val[2], 0) << "records end in a zero byte";

    sn_obj d = sn_dict(tp);
    EXPECT_EQ(d.dict.dtype, SN_DICT_PLAIN);
    EXPECT_EQ(d.dict.val->cap, 0);
    EXPECT_EQ(d.dict.val->meta.type, SN_NONE);
    EXPECT_EQ(sn_object(tp).dict.dtype, SN_DICT_OBJECT);

    sn_obj f = sn_fnc(tp, sn_print);
    EXPECT_EQ(f.fnc.ftype, 0);
    EXPECT_EQ(f.fnc.cfnc, sn_print);
    sn_obj m = sn_method(tp, s, sn_print);
    EXPECT_EQ(m.fnc.ftype, SN_FNC_METHOD);
    EXPECT_EQ(bytes(m.fnc.info->self), "abc");
    // A bytecode function has no C function pointer, and its globals are the very dict passed in.
    sn_obj df = sn_def(tp, s, d);
    EXPECT_EQ(df.fnc.ftype, SN_FNC_BYTECODE);
    EXPECT_EQ(df.fnc.cfnc, nullptr);
    EXPECT_EQ(df.fnc.info->globals.dict.val, d.dict.val);

    int x;
    sn_obj data = sn_data(tp, 77, &x);
    EXPECT_EQ(data.data.magic, 77);
    EXPECT_EQ(data.data.val, &x);
    EXPECT_EQ(data.data.info->release, nullptr);
}

// A list value holds a pointer to its record, so an append through b is visible through a.
TEST_F(Constructors, CopyingAListValueSharesTheRecord) {
    sn_obj a = L({});
    sn_obj b = a;
    _sn_list_append(tp, b.list.val, N(1));
    EXPECT_EQ(a.list.val->len, 1);
}

TEST_F(Constructors, TypeCheckPassesTheValueOrRaises) {
    EXPECT_EQ(sn_type(tp, SN_NUMBER, N(3)).number.val, 3);
    EXPECT_EQ(error([&] { sn_type(tp, SN_DICT, N(3)); }), "(sn_type) TypeError: unexpected type");
}

// Each sn_arg helper removes the argument it returns, so the order of these calls matters, while
// sn_arg_count removes nothing. Taking from an empty list raises KeyError under the name
// _sn_list_set.
TEST_F(Constructors, ArgumentHelpersTakeFromTheFront) {
    sn_params_v(tp, 3, N(1), S("two"), N(3));
    EXPECT_EQ(sn_arg_count(tp), 3);
    EXPECT_EQ(sn_arg_number(tp), 1);
    EXPECT_EQ(bytes(sn_arg_kind(tp, SN_STRING)), "two");
    EXPECT_EQ(sn_arg_or(tp, N(9)).number.val, 3);
    EXPECT_EQ(sn_arg_or(tp, N(9)).number.val, 9) << "default once the list is empty";
    EXPECT_EQ(error([&] { sn_arg(tp); }), "(_sn_list_set) KeyError");
    sn_params_v(tp, 1, S("x"));
    EXPECT_EQ(error([&] { sn_arg_number(tp); }), "(sn_type) TypeError: unexpected type");
}

}  // namespace
}  // namespace sncore
