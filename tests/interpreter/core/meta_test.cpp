// Meta chains: lookup depth, binding, raw views, __get__/__set__, instantiation.
#include <vector>

#include "harness.h"

namespace sncore {
namespace {

// Exercises dicts linked through their meta field: how reads and writes travel the chain, and what
// calling a class, an instance or a raw view gives. Tests build parents with klass() and store
// recorder() in them as a method or hook. recorder() appends one line for each call it gets to
// this list, and args() joins the lines for comparison. The list is shared by the tests in the
// file, so SetUp empties it, and a test that checks two phases separately clears it in between.
std::vector<std::string> seen;  // what the natives below were called with

class Meta : public Core {
  public:
    sn_obj object{};
    void SetUp() override {
        Core::SetUp();
        seen.clear();
        object = install_object();
    }
    // class name(parent): an empty plain dict whose meta is the parent.
    sn_obj klass(sn_obj parent) {
        sn_obj k = keep(sn_dict(tp));
        // sn_setmeta is a native and takes its operands from the parameter list, dict first and
        // meta second, so the list has to be filled right before the call.
        sn_params_v(tp, 2, k, parent);
        sn_setmeta(tp);
        return k;
    }
    // Lines are joined with commas, while recorder() puts spaces between the arguments of one
    // call: "obj own,obj other" is two calls with two arguments each.
    std::string args() {
        std::string s;
        for (auto& a : seen) s += (s.empty() ? "" : ",") + a;
        return s;
    }
};

// Records "self-kind arg arg ..." where a dict shows as "obj" or "class".
sn_obj recorder(sn_vm* tp) {
    std::string s;
    while (sn_arg_count(tp)) {
        sn_obj v = sn_arg(tp);
        if (!s.empty()) s += " ";
        // The string form of a dict contains its address, which a test could not expect as fixed
        // text, so the dtype is recorded instead.
        if (v.type == SN_DICT)
            s += v.dict.dtype == SN_DICT_OBJECT ? "obj" : "dict";
        else
            s += bytes(sn_str(tp, v));
    }
    seen.push_back(s);
    // No test here stores 77 as a member, so reading 77 back proves that the native ran and that
    // its result was passed on.
    return sn_number(77);
}

TEST_F(Meta, MethodsReadFromAnInstanceComeBound) {
    sn_obj K = klass(object);
    sn_set(tp, K, S("m"), sn_fnc(tp, recorder));
    sn_obj x = keep(sn_call(tp, K, sn_params(tp)));
    ASSERT_EQ(x.type, SN_DICT);
    EXPECT_EQ(x.dict.dtype, SN_DICT_OBJECT);
    EXPECT_EQ(x.dict.val->meta.dict.val, K.dict.val);

    sn_obj bound = sn_get(tp, x, sn_string("m"));
    EXPECT_EQ(bound.fnc.ftype, SN_FNC_METHOD);
    EXPECT_EQ(bound.fnc.info->self.dict.val, x.dict.val);
    // One argument is passed but recorder() sees two, since the call puts self in front.
    sn_call(tp, bound, sn_params_v(tp, 1, N(1)));
    EXPECT_EQ(args(), "obj 1");

    sn_obj plain = sn_get(tp, K, sn_string("m"));
    EXPECT_EQ(plain.fnc.ftype, 0) << "read from the class: unbound";
    sn_set(tp, x, S("own"), sn_fnc(tp, recorder));
    EXPECT_EQ(sn_get(tp, x, sn_string("own")).fnc.ftype, 0) << "own members are never bound";
}

TEST_F(Meta, InitRunsWithTheInstanceAndTheCallGivesTheInstance) {
    sn_obj K = klass(object);
    sn_set(tp, K, S("__init__"), sn_fnc(tp, recorder));
    sn_obj x = keep(sn_call(tp, K, sn_params_v(tp, 1, N(5))));
    EXPECT_EQ(args(), "obj 5");
    EXPECT_EQ(x.type, SN_DICT) << "not the 77 __init__ returned";
    EXPECT_EQ(x.dict.dtype, SN_DICT_OBJECT);
}

TEST_F(Meta, BytecodeInitSeesSelfAndItsArgument) {
    // def __init__(self, a): self['a'] = a
    Asm init(4);
    init.op(SN_OP_NONE, 3);
    // Register 0 holds the parameter list, and GET with None as the key takes its front element:
    // the first GET gives self, the second gives 5. Both must come before register 3 is
    // overwritten with "a".
    init.op(SN_OP_GET, 1, 0, 3);
    init.op(SN_OP_GET, 2, 0, 3);
    init.string(3, "a");
    init.op(SN_OP_SET, 1, 3, 2);
    init.number(3, 1);
    init.op(SN_OP_RETURN, 3);
    init.op(SN_OP_EOF);
    Asm m(4);
    m.def(0, init);
    m.op(SN_OP_RETURN, 0);
    sn_obj f = run(m.finish());
    sn_obj K = klass(object);
    sn_set(tp, K, S("__init__"), f);
    sn_obj x = keep(sn_call(tp, K, sn_params_v(tp, 1, N(5))));
    ASSERT_EQ(x.type, SN_DICT);
    EXPECT_EQ(_sn_dict_get(tp, x.dict.val, sn_string("a")).number.val, 5);
    EXPECT_EQ(_sn_dict_find(tp, K.dict.val, sn_string("a")), -1);
}

TEST_F(Meta, GetAndSetHooksTakeEveryAccess) {
    sn_obj K = klass(object);
    sn_set(tp, K, S("__get__"), sn_fnc(tp, recorder));
    sn_obj x = keep(sn_call(tp, K, sn_params(tp)));
    sn_obj raw = x;
    // raw is a second view of the same record. Its dtype makes the write bypass the hooks, so the
    // instance really holds own = 1, and the 77 read below shows that the hook wins over a stored
    // member.
    raw.dict.dtype = SN_DICT_RAW;
    sn_set(tp, raw, S("own"), N(1));
    EXPECT_EQ(sn_get(tp, x, sn_string("own")).number.val, 77);
    EXPECT_EQ(sn_get(tp, x, sn_string("other")).number.val, 77);
    EXPECT_EQ(args(), "obj own,obj other");

    seen.clear();
    sn_obj K2 = klass(object);
    sn_set(tp, K2, S("__set__"), sn_fnc(tp, recorder));
    sn_obj y = keep(sn_call(tp, K2, sn_params(tp)));
    sn_set(tp, y, S("k"), N(3));
    EXPECT_EQ(args(), "obj k 3");
    EXPECT_EQ(y.dict.val->len, 0);

    sn_obj K3 = klass(object);
    sn_obj z = keep(sn_call(tp, K3, sn_params(tp)));
    sn_set(tp, z, S("k"), N(4));
    EXPECT_EQ(_sn_dict_get(tp, z.dict.val, sn_string("k")).number.val, 4);
    EXPECT_EQ(K3.dict.val->len, 0) << "writes never go into the class";
}

// Item access on an instance asks its chain for the hooks first, even for a key
// the instance holds: a chain of eight dicts raises, a shorter one reads and
// writes the instance; a hook stored after accesses were made takes the next one.
TEST_F(Meta, HookLookupsKeepTheirDepthAndSeeLateHooks) {
    // The instance and object count too: 5 classes make a chain of 7 dicts and 6 make 8. Looking
    // for a missing hook walks the whole chain, so in the second case the access raises even
    // though the instance holds own.
    struct Case {
        int classes;
        bool raises;
    } cases[] = {{5, false}, {6, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classes);
        sn_obj k = object;
        for (int i = 0; i < c.classes; i++) k = klass(k);
        // The instance is made directly and linked by hand, because calling a class at the end of
        // the longer chain raises while it looks for __init__.
        sn_obj x = keep(sn_object(tp));
        x.dict.val->meta = k;
        sn_obj raw = x;
        raw.dict.dtype = SN_DICT_RAW;
        sn_set(tp, raw, S("own"), N(1));
        const std::string depth = "(sn_lookup) RuntimeError: maximum lookup depth exceeded";
        EXPECT_EQ(error([&] { sn_get(tp, x, sn_string("own")); }), c.raises ? depth : "<no error>");
        EXPECT_EQ(error([&] { sn_set(tp, x, sn_string("own"), N(2)); }), c.raises ? depth : "<no error>");
    }
    sn_obj K = klass(object);
    sn_obj y = keep(sn_call(tp, K, sn_params(tp)));
    sn_set(tp, y, S("a"), N(5));
    EXPECT_EQ(sn_get(tp, y, sn_string("a")).number.val, 5);
    // y has already been read and written without hooks, so a miss remembered from those accesses
    // must not survive this store. The __set__ below goes one dict further up, into object, and
    // must be seen as well.
    sn_set(tp, K, S("__get__"), sn_fnc(tp, recorder));
    EXPECT_EQ(sn_get(tp, y, sn_string("a")).number.val, 77);
    sn_set(tp, object, S("__set__"), sn_fnc(tp, recorder));
    sn_set(tp, y, S("a"), N(6));
    EXPECT_EQ(args(), "obj a,obj a 6");
}

TEST_F(Meta, LookupDepthIsEightDicts) {
    // instance -> six classes -> object: eight dicts
    sn_obj c = object;
    for (int i = 0; i < 6; i++) c = klass(c);
    sn_obj x = keep(sn_object(tp));
    x.dict.val->meta = c;
    // Instantiating through the call fails the same way: "__init__" is looked up
    // along those eight dicts.
    EXPECT_EQ(error([&] { sn_call(tp, c, sn_params(tp)); }), "(sn_lookup) RuntimeError: maximum lookup depth exceeded");
    sn_obj out;
    EXPECT_EQ(error([&] { _sn_lookup(tp, x, sn_string("nowhere"), &out); }),
              "(sn_lookup) RuntimeError: maximum lookup depth exceeded");
    EXPECT_EQ(error([&] { sn_get(tp, x, sn_string("nowhere")); }),
              "(sn_lookup) RuntimeError: maximum lookup depth exceeded");
    // Seven dicts: a quiet miss.
    sn_obj c7 = object;
    for (int i = 0; i < 5; i++) c7 = klass(c7);
    sn_obj x7 = keep(sn_call(tp, c7, sn_params(tp)));
    int found = -1;
    EXPECT_EQ(error([&] { found = _sn_lookup(tp, x7, sn_string("nowhere"), &out); }), "<no error>");
    EXPECT_EQ(found, 0);
    // A key found in the eighth dict is found.
    sn_set(tp, object, S("deep"), N(8));
    // The limit strikes only when the search would go past the eighth dict, so the same chain that
    // raised for nowhere succeeds here.
    EXPECT_EQ(_sn_lookup(tp, x, sn_string("deep"), &out), 1);
    EXPECT_EQ(out.number.val, 8);
}

TEST_F(Meta, RawViewSeesOnlyItsOwnEntries) {
    sn_obj K = klass(object);
    sn_set(tp, K, S("m"), sn_fnc(tp, recorder));
    sn_obj x = keep(sn_call(tp, K, sn_params(tp)));
    sn_params_v(tp, 1, x);
    sn_obj raw = sn_getraw(tp);
    EXPECT_EQ(raw.dict.dtype, SN_DICT_RAW);
    EXPECT_EQ(raw.dict.val, x.dict.val);
    // m lives in the class, and a raw view does not follow meta, so the key is missing.
    EXPECT_EQ(error([&] { sn_get(tp, raw, sn_string("m")); }), "(_sn_dict_get) KeyError: m");
    std::string printed = output([&] {
        // error() catches the raise inside output(), so the capture completes and the text printed
        // before the raise can be compared.
        EXPECT_EQ(error([&] { sn_call(tp, raw, sn_params(tp)); }), "(sn_call) TypeError: object is not callable");
    });
    EXPECT_EQ(printed, str(raw) + "\n");
}

TEST_F(Meta, SetmetaAndGetmetaCheckTheirArguments) {
    sn_obj d = keep(sn_dict(tp));
    sn_params_v(tp, 1, d);
    EXPECT_EQ(sn_getmeta(tp).type, SN_NONE);
    sn_params_v(tp, 2, d, N(5));
    EXPECT_EQ(error([&] { sn_setmeta(tp); }), "(sn_type) TypeError: unexpected type");
    sn_params_v(tp, 1, N(1));
    EXPECT_EQ(error([&] { sn_getraw(tp); }), "(sn_type) TypeError: unexpected type");
    sn_params_v(tp, 1, d);
    EXPECT_EQ(error([&] { sn_setmeta(tp); }), "(_sn_list_set) KeyError");
    sn_params_v(tp, 1, S("x"));
    EXPECT_EQ(error([&] { sn_object_new(tp); }), "(sn_type) TypeError: unexpected type");
    sn_obj m = keep(sn_dict(tp));
    sn_params_v(tp, 2, d, m);
    EXPECT_EQ(sn_setmeta(tp).type, SN_NONE);
    sn_params_v(tp, 1, d);
    EXPECT_EQ(sn_getmeta(tp).dict.val, m.dict.val);
}

TEST_F(Meta, CallingObjectAndInstances) {
    sn_obj e = keep(sn_call(tp, object, sn_params(tp)));
    EXPECT_EQ(e.dict.dtype, SN_DICT_OBJECT);
    EXPECT_EQ(e.dict.val->len, 0);
    // Called with no argument, object gives a fresh dict that is not linked back to object, unlike
    // an instance of a class.
    EXPECT_EQ(e.dict.val->meta.type, SN_NONE);
    EXPECT_NE(e.dict.val, object.dict.val);

    sn_obj d = keep(sn_dict(tp));
    // Given a dict, object makes no copy: the result is an object view of the same record, so a
    // write through either shows in both.
    sn_obj view = sn_call(tp, object, sn_params_v(tp, 1, d));
    EXPECT_EQ(view.dict.val, d.dict.val);
    EXPECT_EQ(view.dict.dtype, SN_DICT_OBJECT);

    sn_obj K = klass(object);
    sn_obj x = keep(sn_call(tp, K, sn_params(tp)));
    EXPECT_EQ(sn_call(tp, x, sn_params(tp)).dict.val, x.dict.val) << "no __call__ of its own: the instance";
    sn_set(tp, K, S("__call__"), sn_fnc(tp, recorder));
    EXPECT_EQ(sn_call(tp, x, sn_params_v(tp, 1, N(2))).number.val, 77);
    EXPECT_EQ(args(), "obj 2");
}

TEST_F(Meta, CallingAPlainDictWithoutMetaPrintsItAndRaises) {
    sn_obj d = keep(sn_dict(tp));
    std::string printed = output([&] {
        EXPECT_EQ(error([&] { sn_call(tp, d, sn_params(tp)); }), "(sn_call) TypeError: object is not callable");
    });
    EXPECT_EQ(printed, str(d) + "\n");
    printed = output([&] {
        EXPECT_EQ(error([&] { sn_call(tp, N(1), sn_params(tp)); }), "(sn_call) TypeError: object is not callable");
    });
    EXPECT_EQ(printed, "1\n");
}

}  // namespace
}  // namespace sncore
