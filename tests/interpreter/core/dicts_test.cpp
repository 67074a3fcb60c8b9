// Dict records: hashing, probing, growth, rebuilds, deletion, iteration, copy.
#include <set>
#include <vector>

#include "harness.h"

namespace sncore {
namespace {

// The byte hash written out with explicit 32-bit wrap-around.
int32_t reference_hash(const std::string& s) {
    // The length both seeds the hash and sets the stride: up to 31 bytes every byte is read (step
    // 1), 32 bytes give step 2, and 1000 bytes give 31 + 1 = 32.
    int64_t n = (int64_t)s.size();
    int64_t h = n;
    int64_t step = (n >> 5) + 1;
    auto wrap = [](int64_t x) { return (int64_t)(int32_t)(uint32_t)(uint64_t)x; };
    // Reads from the last byte down and stops once i falls below step, so leading bytes can go
    // unread. For 32 bytes i runs 32, 30, ... 2, which uses s[31] down to s[1] and skips s[0].
    for (int64_t i = n; i >= step; i -= step) {
        int64_t shl = wrap(h * 32);
        // C++ division truncates toward zero, hence the separate negative branch: h = -5 gives
        // -((5 + 3) / 4) = -2, as the shift does, while -5 / 4 would be -1.
        int64_t sar = h >= 0 ? h / 4 : -((-h + 3) / 4);  // floor division = arithmetic shift
        // The cast makes a byte such as 0xff count as 255 even where char is signed.
        h = wrap(h ^ wrap(shl + sar + (unsigned char)s[(size_t)i - 1]));
    }
    return (int32_t)h;
}

TEST(Hash, BytesHashLikeTheWrappingDefinition) {
    // Lengths 31 and 32 lie on either side of the first change of step, and the bytes from 0x80 up
    // would expose sign extension.
    std::vector<std::string> cases = {"", "a", "ab", "hello", std::string(31, 'z'), std::string(32, 'y'),
                                      std::string(100, '\xff'), std::string("\x80\x81\xfe", 3), "__init__"};
    std::string longer;
    for (int i = 0; i < 1000; i++) longer += (char)(i * 7);
    cases.push_back(longer);
    for (const auto& s : cases) EXPECT_EQ(sn_lua_hash(s.data(), (int32_t)s.size()), reference_hash(s)) << s.size();
}

using Dicts = Core;

TEST_F(Dicts, ValueHashes) {
    EXPECT_EQ(sn_hash(tp, sn_None), 0);
    double d = 1.5;
    // A number hashes by the eight bytes of its double, which is why 0.0 and -0.0, differing in
    // the sign bit, hash apart below.
    EXPECT_EQ(sn_hash(tp, N(1.5)), sn_lua_hash(&d, 8));
    EXPECT_NE(sn_hash(tp, N(0.0)), sn_hash(tp, N(-0.0)));
    EXPECT_EQ(sn_hash(tp, sn_string("ab")), sn_hash(tp, S("ab"))) << "strings hash by bytes";
    sn_obj inner = L({N(1)});
    sn_obj l = L({N(2), inner});
    // A nested list contributes the hash of its record's address, not of its items. The outer sum
    // starts from the length 2, and the unsigned casts let it wrap.
    void* rec = inner.list.val;
    EXPECT_EQ(sn_hash(tp, l), (int32_t)(2u + (uint32_t)sn_hash(tp, N(2)) + (uint32_t)sn_lua_hash(&rec, sizeof rec)));
    sn_obj odd = sn_None;
    odd.type = 7;
    EXPECT_EQ(error([&] { sn_hash(tp, odd); }), "(sn_hash) TypeError: value unhashable");
}

TEST_F(Dicts, FirstInsertionGivesEightSlotsAndTheFifthKeyDoubles) {
    sn_obj d = keep(sn_dict(tp));
    sn_dict_rec* r = d.dict.val;
    EXPECT_EQ(r->cap, 0);
    EXPECT_EQ(_sn_dict_find(tp, r, N(1)), -1);
    sn_set(tp, d, N(1), N(10));
    EXPECT_EQ(r->cap, 8);
    EXPECT_EQ(r->mask, 7);
    EXPECT_EQ(r->used, 1);
    EXPECT_EQ(r->len, 1);
    for (int i = 2; i <= 4; i++) sn_set(tp, d, N(i), N(10 * i));
    EXPECT_EQ(r->cap, 8);
    // Four live entries in eight slots are half the table, so the next new key doubles it. The
    // same happens at eight of sixteen, when key 9 arrives.
    sn_set(tp, d, N(5), N(50));
    EXPECT_EQ(r->cap, 16);
    for (int i = 6; i <= 8; i++) sn_set(tp, d, N(i), N(10 * i));
    EXPECT_EQ(r->cap, 16);
    sn_set(tp, d, N(9), N(90));
    EXPECT_EQ(r->cap, 32);
    for (int i = 1; i <= 9; i++) EXPECT_EQ(_sn_dict_get(tp, r, N(i)).number.val, 10 * i);
}

TEST_F(Dicts, ReplacingChangesNeitherLengthNorUsed) {
    sn_obj d = keep(sn_dict(tp));
    sn_set(tp, d, S("k"), N(1));
    sn_set(tp, d, S("k"), N(2));
    EXPECT_EQ(d.dict.val->len, 1);
    EXPECT_EQ(d.dict.val->used, 1);
    EXPECT_EQ(_sn_dict_get(tp, d.dict.val, sn_string("k")).number.val, 2);
}

// Number keys whose home slots in an 8-slot table all differ.
std::vector<double> distinct_home_keys(sn_vm* tp, int n) {
    // The mask 7 matches an 8-slot table. There are only eight homes, so n must not exceed 8 or
    // the loop would never finish.
    std::vector<double> keys;
    std::set<int> homes;
    for (int i = 0; (int)keys.size() < n; i++) {
        int home = sn_hash(tp, sn_number(i)) & 7;
        if (homes.insert(home).second) keys.push_back(i);
    }
    return keys;
}

TEST_F(Dicts, DeletedSlotsCountUntilASameSizeRebuild) {
    // With distinct home slots no new key lands on a deleted slot, so each insertion adds one to
    // used.
    std::vector<double> k = distinct_home_keys(tp, 7);
    sn_obj d = keep(sn_dict(tp));
    sn_dict_rec* r = d.dict.val;
    for (int i = 0; i < 3; i++) sn_set(tp, d, N(k[i]), N(i));
    sn_del(tp, d, N(k[0]));
    sn_del(tp, d, N(k[1]));
    // Keys 3 and 4 are deleted again at once, so len never reaches the 4 that would double the
    // table. Six slots have been touched, and only k[2] and k[5] remain live.
    for (int i = 3; i <= 5; i++) {
        sn_set(tp, d, N(k[i]), N(i));
        if (i < 5) sn_del(tp, d, N(k[i]));
    }
    EXPECT_EQ(r->cap, 8);
    EXPECT_EQ(r->used, 6);
    EXPECT_EQ(r->len, 2);
    sn_set(tp, d, N(k[6]), N(6));  // used reached 3/4: rebuilt at the same size
    EXPECT_EQ(r->cap, 8);
    EXPECT_EQ(r->len, 3);
    // The rebuild carries over live entries only: the four deleted slots are gone and used drops
    // from 6 to 3.
    EXPECT_EQ(r->used, r->len);
    EXPECT_EQ(_sn_dict_get(tp, r, N(k[2])).number.val, 2);
    EXPECT_EQ(_sn_dict_get(tp, r, N(k[5])).number.val, 5);
    EXPECT_EQ(_sn_dict_find(tp, r, N(k[0])), -1);
}

TEST_F(Dicts, ReinsertingADeletedKeyReusesItsSlot) {
    sn_obj d = keep(sn_dict(tp));
    sn_set(tp, d, S("a"), N(1));
    sn_set(tp, d, S("b"), N(2));
    int32_t slot = _sn_dict_find(tp, d.dict.val, sn_string("a"));
    sn_del(tp, d, sn_string("a"));
    // State -1 marks a deleted slot. It still counts in used, so putting the key back raises len
    // but not used.
    EXPECT_EQ(d.dict.val->slots[slot].state, -1);
    EXPECT_EQ(d.dict.val->used, 2);
    sn_set(tp, d, S("a"), N(3));
    EXPECT_EQ(_sn_dict_find(tp, d.dict.val, sn_string("a")), slot);
    EXPECT_EQ(d.dict.val->used, 2);
    EXPECT_EQ(d.dict.val->len, 2);
}

TEST_F(Dicts, PlusAndMinusZeroAreTwoKeys) {
    sn_obj d = keep(sn_dict(tp));
    sn_set(tp, d, N(0.0), S("plus"));
    sn_set(tp, d, N(-0.0), S("minus"));
    EXPECT_EQ(d.dict.val->len, 2);
    EXPECT_EQ(bytes(sn_get(tp, d, N(0.0))), "plus");
    EXPECT_EQ(bytes(sn_get(tp, d, N(-0.0))), "minus");
}

TEST_F(Dicts, MissingKeysRaiseWithTheKeyAndChangeNothing) {
    sn_obj d = keep(sn_dict(tp));
    sn_set(tp, d, S("y"), N(1));
    EXPECT_EQ(error([&] { _sn_dict_get(tp, d.dict.val, sn_string("x")); }), "(_sn_dict_get) KeyError: x");
    EXPECT_EQ(error([&] { _sn_dict_get(tp, d.dict.val, sn_number(3)); }), "(_sn_dict_get) KeyError: 3");
    EXPECT_EQ(error([&] { _sn_dict_del(tp, d.dict.val, sn_string("x")); }), "(_sn_dict_del) KeyError: x");
    // An empty dict that has never held a key must raise the same way, without probing slots it
    // does not have.
    EXPECT_EQ(error([&] { _sn_dict_get(tp, keep(sn_dict(tp)).dict.val, sn_None); }), "(_sn_dict_get) KeyError: None");
    EXPECT_EQ(d.dict.val->len, 1);
    EXPECT_EQ(d.dict.val->used, 1);
}

TEST_F(Dicts, IterationVisitsEveryLiveSlotOnceInAStableOrder) {
    sn_obj d = keep(sn_dict(tp));
    EXPECT_EQ(error([&] { _sn_dict_next(tp, d.dict.val); }), "(_sn_dict_next) RuntimeError");
    for (int i = 0; i < 10; i++) sn_set(tp, d, N(i), N(i));
    sn_del(tp, d, N(4));
    auto walk = [&] {
        std::vector<double> keys;
        // The cursor lives in the dict record and carries on from the last call. Exactly len steps
        // make one full round, so the second walk starts where the first did.
        for (int i = 0; i < d.dict.val->len; i++) keys.push_back(d.dict.val->slots[_sn_dict_next(tp, d.dict.val)].key.number.val);
        return keys;
    };
    std::vector<double> first = walk(), second = walk();
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::set<double>(first.begin(), first.end()).size(), 9u);
    EXPECT_EQ(std::set<double>(first.begin(), first.end()).count(4), 0u);
}

TEST_F(Dicts, CopyHasItsOwnSlotsAndSharesTheValues) {
    sn_obj d = keep(sn_object(tp));
    sn_obj meta = keep(sn_dict(tp));
    d.dict.val->meta = meta;
    sn_obj v = L({});
    // The dtype belongs to the handle, not to the record, so what is set through raw is stored in
    // d's record as well.
    sn_obj raw = d;
    raw.dict.dtype = SN_DICT_RAW;
    sn_set(tp, raw, S("a"), v);
    // Moves the cursor on first, so the comparison below tests a copied position rather than two
    // fresh ones.
    _sn_dict_next(tp, d.dict.val);
    sn_obj c = keep(_sn_dict_copy(tp, d));
    EXPECT_EQ(c.dict.dtype, SN_DICT_PLAIN);
    EXPECT_NE(c.dict.val->slots, d.dict.val->slots);
    EXPECT_EQ(c.dict.val->cursor, d.dict.val->cursor);
    EXPECT_EQ(c.dict.val->meta.dict.val, meta.dict.val);
    EXPECT_EQ(_sn_dict_get(tp, c.dict.val, sn_string("a")).list.val, v.list.val);
    sn_set(tp, c, S("b"), N(1));
    EXPECT_EQ(d.dict.val->len, 1);
}

TEST_F(Dicts, BuiltFromPairsLaterKeysWin) {
    // Keys and values alternate, and the count passed below is of pairs: 3 for these six objects.
    sn_obj v[6] = {S("a"), N(1), S("b"), N(2), S("a"), N(3)};
    sn_obj d = keep(sn_dict_n(tp, 3, v));
    EXPECT_EQ(d.dict.dtype, SN_DICT_PLAIN);
    EXPECT_EQ(d.dict.val->len, 2);
    EXPECT_EQ(_sn_dict_get(tp, d.dict.val, sn_string("a")).number.val, 3);
}

TEST_F(Dicts, AFullTableRefusesAnotherEntry) {
    sn_obj d = keep(sn_dict(tp));
    _sn_dict_sn_realloc(tp, d.dict.val, 0);
    EXPECT_EQ(d.dict.val->cap, 8);
    // This insertion takes the hash from its caller and does not grow the table. Hashes 0 to 7
    // fill the eight slots, so the ninth entry finds no free one.
    for (int i = 0; i < 8; i++) _sn_dict_hash_set(tp, d.dict.val, i, N(i), N(i));
    EXPECT_EQ(error([&] { _sn_dict_hash_set(tp, d.dict.val, 0, N(99), N(99)); }), "(_sn_dict_hash_set) RuntimeError: ?");
}

}  // namespace
}  // namespace sncore
