// Allocation failure: every allocating operation raises the memory error, leaves
// its data as it was, and the state goes on working and tears down cleanly.
#include "harness.h"

namespace sncore {
namespace {

class Memory : public Core {
  public:
    void TearDown() override {
        snakelet_desktop_fail_after(-1);
        Core::TearDown();
    }
    // Runs f with the n-th allocation from now failing.
    template <class F>
    std::string failing(long n, F&& f) {
        snakelet_desktop_fail_after(n);
        std::string e = error(f);
        snakelet_desktop_fail_after(-1);
        return e;
    }
};

const char* const kOom = "(sn_alloc) MemoryError: out of memory";

// (Sizes beyond the state's pooled blocks: the growth is the host's next
// allocation.)
TEST_F(Memory, ListGrowthFailsBeforeChangingTheList) {
    sn_obj l = L({});
    for (int i = 0; i < 16; i++) _sn_list_append(tp, l.list.val, N(i));
    ASSERT_EQ(l.list.val->cap, 16);
    EXPECT_EQ(failing(0, [&] { _sn_list_append(tp, l.list.val, N(16)); }), kOom);
    EXPECT_EQ(l.list.val->len, 16);
    EXPECT_EQ(l.list.val->items[15].number.val, 15);
    _sn_list_append(tp, l.list.val, N(16));
    EXPECT_EQ(l.list.val->len, 17);
}

TEST_F(Memory, DictGrowthFailsBeforeChangingTheDict) {
    sn_obj d = keep(sn_dict(tp));
    for (int i = 0; i < 16; i++) sn_set(tp, d, N(i), N(i));
    ASSERT_EQ(d.dict.val->cap, 32);
    EXPECT_EQ(failing(0, [&] { sn_set(tp, d, N(16), N(16)); }), kOom);
    EXPECT_EQ(d.dict.val->len, 16);
    EXPECT_EQ(d.dict.val->cap, 32);
    for (int i = 0; i < 16; i++) EXPECT_EQ(sn_get(tp, d, N(i)).number.val, i);
}

TEST_F(Memory, ANewChunkOfSmallRecordsFailsCleanly) {
    // Short strings (not tracked) until their class needs a new chunk, whose
    // host allocation is the one that fails.
    int32_t chunks = tp->pool_chunk_count;
    EXPECT_EQ(failing(0, [&] {
                  for (int i = 0; i < (1 << 20); i++) sn_string_t(tp, 1);
              }),
              kOom);
    EXPECT_EQ(tp->pool_chunk_count, chunks);
    sn_obj s = sn_string_t(tp, 1);
    ASSERT_NE(s.string.info, nullptr);
    EXPECT_EQ(tp->pool_chunk_count, chunks + 1);
    EXPECT_EQ(S("still working").string.len, 13);
}

TEST_F(Memory, EveryAllocationOfCompositeOperationsMayFail) {
    // Each step fails once at each of its allocations in turn, then succeeds.
    sn_obj a = S("left"), b = S("right");
    sn_obj la = L({N(1), S("x")});
    sn_obj d = keep(sn_dict(tp));
    for (int i = 0; i < 30; i++) sn_set(tp, d, N(i), N(i));
    auto steps = {0, 1, 2, 3, 4, 5};
    for (int step : steps) {
        for (long n = 0; n < 12; n++) {
            std::string e = failing(n, [&] {
                switch (step) {
                    case 0: keep(sn_add(tp, a, b)); break;
                    case 1: keep(sn_mul(tp, a, N(3))); break;
                    case 2: keep(sn_printf(tp, "%d-%s", 5, "x")); break;
                    case 3: keep(_sn_dict_copy(tp, d)); break;
                    case 4: keep(sn_get(tp, la, L({N(0), sn_None}))); break;
                    case 5: keep(sn_fnc_new(tp, 0, sn_print, a, b, d)); break;
                }
            });
            EXPECT_TRUE(e == "<no error>" || e == kOom) << step << "/" << n << ": " << e;
        }
    }
    for (int i = 0; i < 4; i++) sn_full(tp);
    EXPECT_EQ(bytes(sn_add(tp, a, b)), "leftright");
    EXPECT_EQ(la.list.val->len, 2);
}

TEST_F(Memory, ProgramsSeeTheErrorAndTheirHandlersRun) {
    Asm m(4);
    int h = m.label();
    m.setjmp(h);
    // A string too long for the state's small records: its allocation is the
    // host's next one.
    m.string(0, "ab");
    m.number(1, 100);
    m.op(SN_OP_MUL, 2, 0, 1);
    m.op(SN_OP_RETURN, 2);
    m.bind(h);
    m.string(2, "caught");
    m.op(SN_OP_RETURN, 2);
    std::string code = m.finish();
    sn_obj c = S(code);
    sn_obj r = sn_None;
    sn_frame(tp, globals(), c, &r);
    snakelet_desktop_fail_after(0);
    sn_run(tp, tp->cur);
    snakelet_desktop_fail_after(-1);
    EXPECT_EQ(bytes(r), "caught");
    EXPECT_EQ(str(tp->exception), kOom);
}

TEST(MemoryInit, NoStateWhenTheStateCannotBeAllocated) {
    long before = snakelet_desktop_live();
    snakelet_desktop_fail_after(0);
    EXPECT_EQ(_sn_init(), nullptr);
    snakelet_desktop_fail_after(-1);
    EXPECT_EQ(snakelet_desktop_live(), before);
}

}  // namespace
}  // namespace sncore
