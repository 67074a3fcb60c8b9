// The collector: cycle timing, freeing one cycle late, release callbacks,
// substrings keeping records, barriers, and a clean teardown.
#include <vector>

#include "harness.h"

namespace sncore {
namespace {

int releases = 0;
void count_release(sn_vm*, sn_obj v) {
    releases += 1;
    EXPECT_EQ(v.type, SN_DATA);
    EXPECT_EQ(v.data.info->mark, 0) << "called before the record is freed";
}

class Collector : public Core {
  public:
    void SetUp() override {
        Core::SetUp();
        releases = 0;
    }
    sn_obj counted_data() {
        sn_obj d = sn_data(tp, 5, nullptr);
        d.data.info->release = count_release;
        return d;
    }
    // Starts a clean cycle: everything traced, swept, counter at zero.
    void fresh_cycle() {
        sn_full(tp);
        while (tp->grey->len) _sn_gcinc(tp);
        tp->gc_steps = 0;
    }
};

TEST_F(Collector, SweepsExactlyOnceAtTheSixtyFourthAllocation) {
    if (sn_gc_stress) GTEST_SKIP() << "the stress build sweeps at every allocation";
    fresh_cycle();
    sn_obj hold = L({});
    tp->gc_steps = 0;
    int sweeps = 0, at = 0;
    for (int i = 1; i <= 64; i++) {
        sn_list_rec* white = tp->white;
        _sn_list_append(tp, hold.list.val, sn_string_copy(tp, "x", 1));
        if (tp->white != white) {
            sweeps += 1;
            at = i;
        }
    }
    EXPECT_EQ(sweeps, 1);
    EXPECT_EQ(at, 64);
    EXPECT_EQ(tp->gc_steps, 0);
}

TEST_F(Collector, TheStressBuildSweepsAtEveryAllocation) {
    if (!sn_gc_stress) GTEST_SKIP() << "normal build";
    sn_obj hold = L({});
    for (int i = 0; i < 10; i++) {
        sn_list_rec* white = tp->white;
        _sn_list_append(tp, hold.list.val, sn_string_copy(tp, "x", 1));
        EXPECT_NE(tp->white, white) << i;
        EXPECT_EQ(tp->grey->len, 0) << "everything reachable is traced at once";
    }
}

TEST_F(Collector, AValueMadeInACycleSurvivesItsSweepAndGoesAtTheNext) {
    fresh_cycle();
    counted_data();  // held by nothing
    sn_full(tp);
    if (!sn_gc_stress) {
        EXPECT_EQ(releases, 0) << "made during the cycle: survives its sweep";
    }
    for (int i = 0; i < 70; i++) sn_full(tp);  // the stress build's roots for recent values age out
    for (int i = 0; i < 70; i++) sn_string_copy(tp, "x", 1);
    sn_full(tp);
    sn_full(tp);
    EXPECT_EQ(releases, 1);
}

TEST_F(Collector, UnreachableListIsFreedAtTheSecondSweepAfterItsMaking) {
    if (sn_gc_stress) GTEST_SKIP() << "timing of the normal cycle";
    sn_obj hold = L({});
    _sn_list_realloc(tp, hold.list.val, 1000);
    fresh_cycle();
    fresh_cycle();  // nothing unreachable is left
    // Blocks in use: the host's blocks, where the state's small records count
    // one each instead of the chunks they are cut from.
    auto live = [&] { return snakelet_desktop_live() - tp->pool_chunk_count + tp->pool_used; };
    long base = live();
    sn_obj l = sn_list(tp);
    _sn_list_append(tp, l.list.val, N(1));  // record and items: two blocks
    int made = 0;
    auto until_sweep = [&] {
        sn_list_rec* white = tp->white;
        while (tp->white == white) {
            _sn_list_append(tp, hold.list.val, sn_string_copy(tp, "s", 1));
            made += 1;
        }
    };
    until_sweep();
    EXPECT_EQ(live(), base + 2 + made) << "made in this cycle: survives its sweep";
    EXPECT_EQ(l.list.val->len, 1);
    until_sweep();
    EXPECT_EQ(made, 63 + 64) << "l was the first of the 64 tracked allocations of its cycle";
    EXPECT_EQ(live(), base + made) << "freed at the next sweep";
}

TEST_F(Collector, ReleaseCallbackRunsOnceWhenFreed) {
    counted_data();
    for (int i = 0; i < 100; i++) sn_string_copy(tp, "x", 1);
    for (int i = 0; i < 100; i++) sn_full(tp);
    EXPECT_EQ(releases, 1);
}

TEST_F(Collector, ReleaseCallbacksOfReachableDataRunAtTeardown) {
    sn_obj holder = L({});
    for (int i = 0; i < 5; i++) _sn_list_append(tp, holder.list.val, counted_data());
    sn_full(tp);
    sn_full(tp);
    EXPECT_EQ(releases, 0);
    sn_deinit(tp);
    EXPECT_EQ(releases, 5);
    tp = _sn_init();  // for the fixture's own teardown
}

TEST_F(Collector, SubstringKeepsItsRecordAlive) {
    sn_obj s = sn_string_copy(tp, "hello world", 11);
    sn_obj sub = sn_string_sub(tp, s, 6, 11);
    sn_set(tp, globals(), sn_string("w"), sub);
    s = sn_None;
    for (int i = 0; i < 5; i++) sn_full(tp);
    for (int i = 0; i < 200; i++) sn_string_copy(tp, "garbage", 7);
    sn_obj w = global("w");
    EXPECT_EQ(bytes(w), "world");
    EXPECT_EQ(w.string.info->len, 11);
    EXPECT_EQ(std::string(w.string.info->chars, 11), "hello world");
}

TEST_F(Collector, GreyIgnoresValuesWithoutRecords) {
    fresh_cycle();
    int32_t g = tp->grey->len, b = tp->black->len;
    sn_grey(tp, sn_None);
    sn_grey(tp, N(4));
    sn_grey(tp, sn_string("constant"));
    sn_grey(tp, sn_string_n(tp->chars[65], 1));
    EXPECT_EQ(tp->grey->len, g);
    EXPECT_EQ(tp->black->len, b);
}

TEST_F(Collector, GreyQueuesContainersAndBlackensLeaves) {
    fresh_cycle();
    sn_obj s = sn_string_t(tp, 3);  // not tracked yet
    sn_obj l = sn_list_nt(tp);
    EXPECT_EQ(s.string.info->mark, 0);
    int32_t g = tp->grey->len, b = tp->black->len;
    sn_grey(tp, s);
    sn_grey(tp, l);
    EXPECT_EQ(s.string.info->mark, 1);
    EXPECT_EQ(l.list.val->mark, 1);
    EXPECT_EQ(tp->black->len, b + 1);
    EXPECT_EQ(tp->grey->len, g + 1);
    sn_grey(tp, l);
    EXPECT_EQ(tp->grey->len, g + 1) << "marked values are not queued twice";
    keep(s);
    keep(l);
}

// Tracing a dict visits its live slots as len steps of _sn_dict_next from the
// cursor would: keys before values, slot order, wrapping, deleted slots skipped,
// the cursor left on the last slot visited; then the meta.
TEST_F(Collector, FollowingADictQueuesMembersInIterationOrder) {
    struct Case {
        int entries, delete_every, advance;
    } cases[] = {{3, 0, 0}, {5, 2, 1}, {31, 0, 7}, {32, 0, 0}, {200, 3, 0}, {200, 0, 77}, {500, 5, 301}};
    for (const Case& c : cases) {
        SCOPED_TRACE("entries " + std::to_string(c.entries) + ", every " + std::to_string(c.delete_every) +
                     ", advanced " + std::to_string(c.advance));
        sn_obj d = keep(sn_dict(tp));
        for (int i = 0; i < c.entries; i++) {
            sn_obj k = i % 2 ? sn_printf(tp, "k%d", i) : N(i * 7);
            sn_obj v = i % 3 == 0 ? sn_list(tp) : i % 3 == 1 ? sn_printf(tp, "v%d", i) : N(i);
            sn_set(tp, d, k, v);
        }
        sn_dict_rec* r = d.dict.val;
        if (c.delete_every)
            for (int i = 0; i < r->cap; i++)
                if (r->slots[i].state == 1 && i % c.delete_every == 0) {
                    r->slots[i].state = -1;
                    r->len -= 1;
                }
        for (int i = 0; i < c.advance && r->len; i++) _sn_dict_next(tp, r);
        r->meta = sn_list(tp);
        sn_full(tp);
        while (tp->grey->len) _sn_gcinc(tp);

        // What iteration gives, with every member's mark cleared again.
        std::vector<void*> black, grey;
        int32_t cursor = r->cursor;
        auto expect = [&](sn_obj v) {
            int32_t* m = v.type >= SN_STRING ? (int32_t*)v.list.val : nullptr;
            if (!m || *m == 0) return;
            *m = 0;
            (v.type == SN_STRING || v.type == SN_DATA ? black : grey).push_back(m);
        };
        for (int i = 0; i < r->len; i++) {
            int32_t n = _sn_dict_next(tp, r);
            expect(r->slots[n].key);
            expect(r->slots[n].val);
        }
        int32_t end = r->cursor;
        expect(r->meta);
        r->cursor = cursor;
        int32_t b0 = tp->black->len, g0 = tp->grey->len;

        sn_follow(tp, d);
        EXPECT_EQ(r->cursor, end);
        std::vector<void*> got_black, got_grey;
        for (int32_t i = b0; i < tp->black->len; i++) got_black.push_back(tp->black->items[i].list.val);
        for (int32_t i = g0; i < tp->grey->len; i++) got_grey.push_back(tp->grey->items[i].list.val);
        EXPECT_EQ(got_black, black);
        EXPECT_EQ(got_grey, grey);
        // The members now sit in black twice; two sweeps with d reachable settle that.
        for (int i = 0; i < 2; i++) {
            sn_full(tp);
            while (tp->grey->len) _sn_gcinc(tp);
        }
    }
}

TEST_F(Collector, StoresIntoTracedContainersKeepTheirValues) {
    sn_obj d = keep(sn_dict(tp));
    sn_obj l = L({});
    sn_full(tp);
    while (tp->grey->len) _sn_gcinc(tp);  // d and l are black now
    for (int i = 0; i < 50; i++) {
        sn_set(tp, d, N(i), sn_printf(tp, "v%d", i));
        _sn_list_append(tp, l.list.val, sn_printf(tp, "w%d", i));
    }
    for (int i = 0; i < 4; i++) sn_full(tp);
    for (int i = 0; i < 50; i++) {
        EXPECT_EQ(bytes(sn_get(tp, d, N(i))), "v" + std::to_string(i));
        EXPECT_EQ(bytes(l.list.val->items[i]), "w" + std::to_string(i));
    }
}

// A heap that survives its sweep large pauses before marking again: values made
// in the pause are born unmarked, go at the first sweep after it unless reachable,
// and what the pause stored without greying is found when marking starts.
class PacedCollector : public Collector {
  public:
    static constexpr uint64_t kMargin = 1u << 20;  // the collector's fixed margin
    sn_obj hold{};
    void SetUp() override {
        Collector::SetUp();
        hold = L({});
        _sn_list_realloc(tp, hold.list.val, 40000);  // 640 KB of live items
        sn_full(tp);
        sn_full(tp);
        until_sweeps(1);
    }
    // Allocates garbage until `sweeps` sweeps have passed, checking the bound at
    // every allocation.
    void until_sweeps(int sweeps, int32_t size = 1) {
        std::string text((size_t)size, 'g');
        for (int seen = 0; seen < sweeps;) {
            sn_list_rec* white = tp->white;
            sn_string_copy(tp, text.data(), size);
            ASSERT_LE(tp->gc_debt, tp->gc_survived + kMargin + (uint64_t)size + 16) << "heap beyond its bound";
            if (tp->white != white) seen += 1;
        }
    }
};

TEST_F(PacedCollector, GarbageOfThePauseGoesAtTheNextSweepAndStoredValuesStay) {
    if (sn_gc_stress) GTEST_SKIP() << "the stress build keeps the plain cycle";
    ASSERT_TRUE(tp->gc_paced);
    EXPECT_EQ(tp->gc_marking, 0) << "a pause follows the sweep";
    counted_data();  // held by nothing
    sn_obj d = keep(sn_dict(tp));
    for (int i = 0; i < 100; i++) {
        _sn_list_append(tp, hold.list.val, sn_printf(tp, "v%d", i));
        sn_set(tp, d, N(i), sn_printf(tp, "w%d", i));
    }
    for (int i = 0; i < 70; i++) sn_string_copy(tp, "x", 1);  // out of the recent values
    until_sweeps(1);
    EXPECT_EQ(releases, 1) << "born in the pause: freed at the first sweep";
    until_sweeps(3);
    for (int i = 0; i < 100; i++) {
        EXPECT_EQ(bytes(hold.list.val->items[i]), "v" + std::to_string(i));
        EXPECT_EQ(bytes(sn_get(tp, d, N(i))), "w" + std::to_string(i));
    }
}

// A value held only in a native's locals survives every sweep of its next 63
// tracked allocations, whichever phase of the cycle it is born in, and goes at
// the first sweep after 64.
TEST_F(PacedCollector, AValueHeldOnlyByANativeLastsSixtyFourAllocationsInEveryPhase) {
    enum Phase { kPause, kMarking, kSmallHeap };
    for (Phase phase : {kPause, kMarking, kSmallHeap}) {
        SCOPED_TRACE(phase);
        if (phase == kSmallHeap) {
            _sn_list_realloc(tp, hold.list.val, 1);  // the heap falls under the paced size
            sn_full(tp);
            sn_full(tp);
            if (!sn_gc_stress) {
                ASSERT_FALSE(tp->gc_paced);
            }
        } else if (!sn_gc_stress) {
            until_sweeps(1);
            ASSERT_EQ(tp->gc_marking, 0);
            while (phase == kMarking && !tp->gc_marking) sn_string_copy(tp, "x", 1);
        }
        releases = 0;
        counted_data();  // held by nothing the collector sees
        for (int i = 1; i < 64; i++) {
            sn_string_copy(tp, "x", 1);
            sn_full(tp);
            ASSERT_EQ(releases, 0) << "a sweep " << i << " allocations after its making";
        }
        sn_string_copy(tp, "x", 1);
        sn_full(tp);
        sn_full(tp);
        EXPECT_EQ(releases, 1);
    }
}

// Values born in the innermost run loop before its last settle point are held
// by no C code: a sweep frees them at once unless reachable; one born after the
// settle point keeps its window.
TEST_F(Collector, SettledValuesGoAtTheNextSweepUnlessReachable) {
    fresh_cycle();
    tp->gc_loop_born = tp->gc_settled = tp->gc_born;  // as a run loop starts
    counted_data();
    sn_obj stored = sn_string_copy(tp, "stored", 6);
    _sn_list_append(tp, kept.list.val, stored);
    tp->gc_settled = tp->gc_born;  // a settle point
    sn_obj d = counted_data();     // born after it: a native may hold it
    d.data.info->release = count_release;
    sn_full(tp);
    sn_full(tp);
    EXPECT_EQ(releases, 1) << "the settled value went, the later one stays";
    EXPECT_EQ(bytes(kept.list.val->items[kept.list.val->len - 1]), "stored");
    tp->gc_settled = tp->gc_born;
    sn_full(tp);
    sn_full(tp);
    EXPECT_EQ(releases, 2);
    tp->gc_loop_born = tp->gc_settled = 0;
}

TEST_F(PacedCollector, LargeAllocationsStayWithinTheBound) {
    if (sn_gc_stress) GTEST_SKIP() << "the stress build keeps the plain cycle";
    ASSERT_TRUE(tp->gc_paced);
    // Work the last cycle did not have: its pace alone would not finish in time.
    for (int i = 0; i < 40000; i++) _sn_list_append(tp, hold.list.val, N(i));
    for (int32_t size : {4096, 65536, 300000}) {
        SCOPED_TRACE(size);
        until_sweeps(3, size);
    }
    EXPECT_EQ(hold.list.val->cap, 40000);
}

TEST(Teardown, CyclesAndSharedRecordsAreFreedCompletely) {
    long before = snakelet_desktop_live();
    sn_vm* tp = _sn_init();
    sn_obj d = sn_dict(tp);
    sn_set(tp, tp->builtins, sn_string("d"), d);
    sn_set(tp, d, sn_string("self"), d);
    sn_obj l = sn_list(tp);
    sn_set(tp, d, sn_string("l"), l);
    _sn_list_append(tp, l.list.val, l);
    _sn_list_append(tp, l.list.val, d);
    sn_obj s = sn_string_copy(tp, "shared", 6);
    for (int i = 0; i < 20; i++) _sn_list_append(tp, l.list.val, sn_string_sub(tp, s, i % 6, 6));
    sn_obj f = sn_def(tp, s, d);
    sn_set(tp, d, sn_string("f"), f);
    sn_obj o = sn_object(tp);
    o.dict.val->meta = d;
    sn_set(tp, d, sn_string("o"), o);
    sn_deinit(tp);
    EXPECT_EQ(snakelet_desktop_live(), before);
}

}  // namespace
}  // namespace sncore
