// guardrail on the emulated ARM946E-S: its ARM module with the firmware's
// camera-like low memory (handler at 0x38, marker after it). The menu's
// callbacks are called as the host's menu calls them; the host operations its
// init and menu reach go to the test's stand-in, which answers as the camera's
// menu task (kxhost itself: guardrail.scenario).
#include <gtest/gtest.h>

#include <unicorn/unicorn.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/built_bench.h"

namespace {

constexpr uint32_t kFull = 0xE8FDDFFF, kPart = 0xE8FD901F, kMarker = 0xEEEEEEEE;
constexpr uint32_t kScratch = 0x800;  // free low memory for hand-made handlers
constexpr uint32_t kMenuTask = 0xFE;  // the task the camera runs menu callbacks in

// The processor with guardrail loaded, and the stand-in host it calls.
struct Rig {
    std::unique_ptr<kxb::Bench> b;
    kxtest::TestHost host;
    kxb::Bench* operator->() { return b.get(); }
    kxb::Bench& operator*() { return *b; }
};

void init(Rig& r) {
    std::string error;
    ASSERT_TRUE(r->call(r->modules().back().init, {}, nullptr, &error)) << error;
}

std::unique_ptr<Rig> boot_with_guardrail(bool with_init) {
    auto r = std::make_unique<Rig>();
    r->b = kxtest::boot_bench();
    if (!r->b)
        return r;
    r->host.answers["get_current_task"] = [] { return kMenuTask; };
    r->host.serve(*r->b);
    std::string error;
    EXPECT_TRUE(r->b->load_module(KX_ARM_TARGET_DIR "/modules/guardrail.mo", &error)) << error;
    if (with_init)
        init(*r);
    return r;
}

// guardrail loaded, not started, with the camera's IRQ handler replaced by the
// given words at start (the rest of the scratch area zeroed).
std::unique_ptr<Rig> boot_with_handler(uint32_t start, const std::vector<uint32_t>& words) {
    auto r = boot_with_guardrail(false);
    for (uint32_t a = kScratch; a < 0x1000; a += 4)
        (*r)->wr32(a, 0);
    for (size_t i = 0; i < words.size(); i++)
        (*r)->wr32(start + 4 * uint32_t(i), words[i]);
    (*r)->wr32(0x30, start);
    return r;
}

uint32_t sym(const kxb::Bench& b, const std::string& name) {
    uint32_t a = b.symbol(name);
    EXPECT_NE(a, 0u) << name;
    return a;
}
uint32_t word(const kxb::Bench& b, const std::string& name) { return b.rd32(sym(b, name)); }

uint32_t call(kxb::Bench& b, const std::string& fn, const std::vector<uint32_t>& args = {}) {
    std::string error;
    uint32_t r = 0;
    EXPECT_TRUE(b.call(sym(b, fn), args, &r, &error)) << fn << ": " << error;
    return r;
}

void irq(kxb::Bench& b, std::vector<uint32_t> sources) {
    std::string error;
    ASSERT_TRUE(b.interrupt(sources, &error)) << error;
}

// The firmware handler's words from the IRQ slot to the marker.
struct Handler {
    uint32_t full = 0, part = 0, marker = 0;
};
Handler firmware_handler(const kxb::Bench& b) {
    Handler h;
    for (uint32_t a = b.rd32(0x30); a < 0x1000 && !h.marker; a += 4) {
        uint32_t w = b.rd32(a);
        h.full = w == kFull ? a : h.full;
        h.part = w == kPart ? a : h.part;
        h.marker = w == kMarker ? a : 0;
    }
    return h;
}

// "Exceptions" selected in the menu: its select callback.
void select_exceptions(kxb::Bench& b) { call(b, "guardrail_provoke", {0, 1}); }

// -- the hook search, the jumps --------------------------------------------------

struct SearchCase {
    const char* what;
    uint32_t start;                // the word at 0x30
    std::vector<uint32_t> words;   // laid out from start
    int code;
    uint32_t full, part, full_slot, part_slot;
};

TEST(GuardrailHooks, SearchFindsBothReturnsOnceOrReportsWhy) {
    const uint32_t s = kScratch;
    const SearchCase cases[] = {
        {"both once", s, {0, kFull, 0, kPart, 0, kMarker}, 0, s + 4, s + 12, s + 20 + 0x100, s + 20 + 0x104},
        {"short before full", s, {kPart, kFull, kMarker}, 0, s + 4, s, s + 8 + 0x100, s + 8 + 0x104},
        {"full twice", s, {kFull, kPart, kFull, kMarker}, 1, 0, 0, 0, 0},
        {"short twice", s, {kFull, kPart, kPart, kMarker}, 2, 0, 0, 0, 0},
        {"short missing", s, {kFull, 0, kMarker}, 4, 0, 0, 0, 0},
        {"full missing", s, {kPart, kMarker}, 4, 0, 0, 0, 0},
        {"returns after the marker", s, {kMarker, kFull, kPart}, 4, 0, 0, 0, 0},
        {"marker at 0xFFC", 0xFF4, {kFull, kPart, kMarker}, 0, 0xFF4, 0xFF8, 0x10FC, 0x1100},
        {"no marker below 0x1000", 0xFF0, {kFull, kPart}, 0, 0xFF0, 0xFF4, 0x0, 0x14},
        {"handler above 0xFFF", 0x2000, {}, 4, 0, 0, 0x0, 0x14},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = boot_with_handler(c.start, c.words);
        kxb::Bench& b = **r;
        EXPECT_EQ(int(call(b, "guardrail_find_hooks")), c.code);
        if (c.code == 0) {
            EXPECT_EQ(word(b, "guardrail_hook_full"), c.full);
            EXPECT_EQ(word(b, "guardrail_hook_part"), c.part);
        }
        if (c.full_slot || c.part_slot || c.code == 0) {
            EXPECT_EQ(word(b, "guardrail_irq_end_full_addr"), c.full_slot);
            EXPECT_EQ(word(b, "guardrail_irq_end_part_addr"), c.part_slot);
        }
    }
}

TEST(GuardrailHooks, JumpLoadsThePcFromTheSlot) {
    struct Case {
        uint32_t hook, slot, insn;  // insn 0: out of reach, nothing stored
    } cases[] = {
        {0x800, 0x900, 0xE59FF0F8},             // a slot 0x100 ahead
        {0x900, 0x800, 0xE51FF108},             // a slot before its hook
        {0x800, 0x808, 0xE59FF000},             // offset 0
        {0x804, 0x800, 0xE51FF00C},
        {0x800, 0x800 + 8 + 4095, 0xE59FFFFF},  // the last reachable words
        {0x1800, 0x1800 + 8 - 4095, 0xE51FFFFF},
        {0x800, 0x800 + 8 + 4096, 0},           // beyond the 12-bit field
        {0x1800, 0x1800 + 8 - 4096, 0},
        {0xFFC, 0x0, 0},
    };
    auto r = boot_with_guardrail(false);
    kxb::Bench& b = **r;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hook);
        b.wr32(c.hook, 0x12345678);
        EXPECT_EQ(call(b, "guardrail_ins_ldr", {c.hook, c.slot}), c.insn);
        EXPECT_EQ(b.rd32(c.hook), c.insn ? c.insn : 0x12345678u);
    }
}

TEST(GuardrailHooks, InstallWithoutHookPointsDrawsTheErrorAndChangesNothing) {
    struct Case {
        std::vector<uint32_t> words;
        uint32_t start;
        int code;
    } cases[] = {
        {{kFull, kPart, kFull, kMarker}, kScratch, 1},
        {{kPart, kFull, kPart, kMarker}, kScratch, 2},
        {{kFull, kMarker}, kScratch, 4},
        {{kPart, kFull}, 0xFF8, 8},  // no marker: the full return's slot at 0 is out of reach
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto r = boot_with_handler(c.start, c.words);
        kxb::Bench& b = **r;
        std::vector<uint32_t> low(0x1000 / 4);
        for (uint32_t a = 0; a < 0x1000; a += 4)
            low[a / 4] = b.rd32(a);
        uint32_t ap = b.cp15(5, 0, 2), cacheable = b.cp15(2, 0, 0);
        init(*r);
        char line[80];
        snprintf(line, sizeof line, "guardrail: Failed to find hook points (err %d).", c.code);
        ASSERT_EQ(r->host.texts.size(), 1u);
        EXPECT_EQ(r->host.texts[0].text, line);
        EXPECT_EQ(r->host.texts[0].x, 0);
        EXPECT_EQ(r->host.texts[0].y, 0);
        EXPECT_EQ(r->host.texts[0].font, 0x20208u);
        for (uint32_t a = 0; a < 0x1000; a += 4)
            ASSERT_EQ(b.rd32(a), low[a / 4]) << "low memory word " << a;
        EXPECT_EQ(b.cp15(5, 0, 2), ap);
        EXPECT_EQ(b.cp15(2, 0, 0), cacheable);
        // The menu is there all the same.
        EXPECT_EQ(r->host.calls["menu_add"], 1);
        EXPECT_EQ(word(b, "guardrail_exceptions"), 0u);
    }
}

// -- the install -------------------------------------------------------------------

TEST(GuardrailInstall, PatchesTheReturnsAndTheVectorSlots) {
    auto r = boot_with_guardrail(false);
    kxb::Bench& b = **r;
    Handler h = firmware_handler(b);
    ASSERT_TRUE(h.full && h.part && h.marker);
    uint32_t camera_irq = b.rd32(0x30);
    init(*r);
    EXPECT_TRUE(r->host.texts.empty());

    uint32_t full_slot = h.marker + 0x100, part_slot = h.marker + 0x104;
    EXPECT_EQ(word(b, "guardrail_hook_full"), h.full);
    EXPECT_EQ(word(b, "guardrail_hook_part"), h.part);
    EXPECT_EQ(word(b, "guardrail_irq_end_full_addr"), full_slot);
    EXPECT_EQ(word(b, "guardrail_irq_end_part_addr"), part_slot);
    EXPECT_EQ(b.rd32(h.full), 0xE59FF000u | (full_slot - h.full - 8));
    EXPECT_EQ(b.rd32(h.part), 0xE59FF000u | (part_slot - h.part - 8));
    EXPECT_EQ(b.rd32(full_slot), sym(b, "guardrail_irq_end_full"));
    EXPECT_EQ(b.rd32(part_slot), sym(b, "guardrail_irq_end_part"));
    EXPECT_EQ(b.rd32(0x30), sym(b, "guardrail_irq_entry"));
    EXPECT_EQ(word(b, "guardrail_irq_orig"), camera_irq);
    EXPECT_EQ(b.rd32(0x2C), sym(b, "guardrail_trap"));
    EXPECT_EQ(word(b, "guardrail_trap_sp_top"), sym(b, "guardrail_trap_stack") + 512);
    // The replaced returns are the last words of the exit hooks.
    EXPECT_EQ(b.rd32(sym(b, "guardrail_irq_end_part") - 4), kFull);
    EXPECT_EQ(b.rd32(sym(b, "guardrail_provoke") - 4), kPart);

    // Region 7: cacheable, buffered, read-only; its base and size not yet written.
    EXPECT_EQ(b.cp15(2, 0, 0) & 0x80, 0x80u);
    EXPECT_EQ(b.cp15(2, 0, 1) & 0x80, 0x80u);
    EXPECT_EQ(b.cp15(3, 0, 0) & 0x80, 0x80u);
    EXPECT_EQ(b.cp15(5, 0, 2), 0x63333333u);  // the firmware's full access elsewhere
    EXPECT_EQ(b.cp15(5, 0, 3), 0x63333333u);
    EXPECT_EQ(b.cp15(6, 7, 0), 0u);
    // Interrupts are unmasked again (the menu's calls run with them on).
    EXPECT_EQ(word(b, "guardrail_irq_depth"), 0u);
}

TEST(GuardrailInstall, DeinitRemovesTheMenuOnly) {
    auto r = boot_with_guardrail(true);
    kxb::Bench& b = **r;
    EXPECT_EQ(r->host.calls["menu_add"], 1);
    uint32_t entry = b.rd32(0x30);
    std::string error;
    ASSERT_TRUE(b.call(b.modules().back().deinit, {}, nullptr, &error)) << error;
    EXPECT_EQ(r->host.calls["menu_remove"], 1);
    EXPECT_EQ(b.rd32(0x30), entry);
}

// -- the trap and the interrupt hooks ----------------------------------------------

TEST(GuardrailTrap, WritesBeforeTheFirstInterruptDoNotFault) {
    auto r = boot_with_guardrail(true);
    kxb::Bench& b = **r;
    uint32_t w0 = b.rd32(0);
    select_exceptions(b);
    select_exceptions(b);
    EXPECT_EQ(b.rd32(0), w0 + 2);  // done, twice
    EXPECT_EQ(word(b, "guardrail_exceptions"), 0u);
    EXPECT_EQ(word(b, "guardrail_last_pc"), 0u);
    EXPECT_EQ(word(b, "guardrail_task"), 0u);
    EXPECT_EQ(b.data_aborts(), 0u);
}

TEST(GuardrailTrap, ExceptionsCountsTheProvokedWriteAndSuppressesIt) {
    auto r = boot_with_guardrail(true);
    kxb::Bench& b = **r;
    irq(b, {KXFW_IRQ_SHORT});
    EXPECT_EQ(b.cp15(6, 7, 0), 0x17u);  // on after the first interrupt's exit
    uint32_t w0 = b.rd32(0);
    uint32_t store = sym(b, "guardrail_provoke_write");
    for (uint32_t n = 1; n <= 2; n++) {
        select_exceptions(b);
        EXPECT_EQ(word(b, "guardrail_exceptions"), n);
        EXPECT_EQ(word(b, "guardrail_last_pc"), store);
        EXPECT_EQ(word(b, "guardrail_task") & 0xFF, kMenuTask);  // who wrote: the menu's task
        EXPECT_EQ(b.rd32(0), w0);  // the write skipped
        EXPECT_EQ(b.cp15(6, 7, 0), 0x17u);
    }
    EXPECT_EQ(b.data_aborts(), 2u);
}

// Code in the first 4 KB writes there again with the region off, until the next
// outermost interrupt exit.
TEST(GuardrailTrap, LowCodeRepeatsItsWriteUnprotected) {
    auto r = boot_with_guardrail(true);
    kxb::Bench& b = **r;
    const uint32_t code = 0xF00;
    b.wr32(code + 0, 0xE3A01C09);  // MOV R1, #0x900
    b.wr32(code + 4, 0xE5810000);  // STR R0, [R1]
    b.wr32(code + 8, 0xE12FFF1E);  // BX LR
    irq(b, {KXFW_IRQ_SHORT});
    std::string error;
    ASSERT_TRUE(b.call(code, {0xCAFE}, nullptr, &error)) << error;
    EXPECT_EQ(b.rd32(0x900), 0xCAFEu);
    EXPECT_EQ(word(b, "guardrail_exceptions"), 1u);
    EXPECT_EQ(word(b, "guardrail_last_pc"), code + 4);
    EXPECT_EQ(b.cp15(6, 7, 0), 0u);
    ASSERT_TRUE(b.call(code, {0xBEEF}, nullptr, &error)) << error;
    EXPECT_EQ(b.rd32(0x900), 0xBEEFu);
    EXPECT_EQ(word(b, "guardrail_exceptions"), 1u);  // no fault with the region off
    irq(b, {KXFW_IRQ_SHORT});
    EXPECT_EQ(b.cp15(6, 7, 0), 0x17u);
}

TEST(GuardrailIrq, HandlerWritesLowMemoryWithTheRegionOffInside) {
    auto r = boot_with_guardrail(true);
    kxb::Bench& b = **r;
    uint32_t count = sym(b, "kxfw_irq_count");
    ASSERT_LT(count, 0x1000u);
    irq(b, {KXFW_IRQ_SHORT});
    for (int round = 0; round < 3; round++) {
        b.clear_irq_visits();
        uint32_t before = b.rd32(count);
        irq(b, {KXFW_IRQ_SHORT, KXFW_IRQ_SHORT});
        EXPECT_EQ(b.rd32(count), before + 2);
        ASSERT_EQ(b.irq_visits().size(), 2u);
        for (const auto& v : b.irq_visits())
            EXPECT_EQ(v.region7, 0u);
        EXPECT_EQ(b.cp15(6, 7, 0), 0x17u);
    }
    EXPECT_EQ(word(b, "guardrail_exceptions"), 0u);
    EXPECT_EQ(b.data_aborts(), 0u);
    EXPECT_EQ(word(b, "guardrail_irq_depth"), 0u);
}

TEST(GuardrailIrq, NestedInterruptsCountDepth) {
    auto r = boot_with_guardrail(true);
    kxb::Bench& b = **r;
    b.watch_in_irq(sym(b, "guardrail_irq_depth"));
    uint32_t count = sym(b, "kxfw_irq_count");
    irq(b, {KXFW_IRQ_SHORT});
    b.clear_irq_visits();
    irq(b, {KXFW_IRQ_NESTING, KXFW_IRQ_SHORT});
    // The short one nests while the full path runs unmasked.
    const auto& v = b.irq_visits();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].tag, uint32_t(KXFW_TAG_SHORT));
    EXPECT_EQ(v[0].watched[0], 2u);
    EXPECT_EQ(v[1].tag, uint32_t(KXFW_TAG_NESTING));
    EXPECT_EQ(v[1].watched[0], 1u);
    EXPECT_EQ(v[2].tag, uint32_t(KXFW_TAG_FULL));
    EXPECT_EQ(v[2].watched[0], 1u);
    for (const auto& x : v)
        EXPECT_EQ(x.region7, 0u);  // off until the outermost exit
    EXPECT_EQ(b.rd32(count + 8), 1u);  // written after the nested one returned
    EXPECT_EQ(word(b, "guardrail_irq_depth"), 0u);
    EXPECT_EQ(b.cp15(6, 7, 0), 0x17u);
    EXPECT_EQ(word(b, "guardrail_exceptions"), 0u);
    EXPECT_EQ(b.irqs_taken(), 3u);
    // And the system runs on: the next write from ordinary code is trapped.
    select_exceptions(b);
    EXPECT_EQ(word(b, "guardrail_exceptions"), 1u);
}

// A task that slept across the first interrupt finds the protection on when it
// resumes: CP15 is the machine's, not part of a task's saved registers.
TEST(GuardrailIrq, ProtectionStaysOnForATaskResumedAfterTheInterrupt) {
    auto r = boot_with_guardrail(true);
    kxb::Bench& b = **r;
    const uint32_t code = 0xE00;
    const uint32_t words[] = {
        0xE92D4000,  // PUSH {LR}
        0xE3A00005,  // MOV R0, #5
        0xE59FC008,  // LDR R12, [PC, #8]: msleep
        0xE12FFF3C,  // BLX R12
        0xE8BD4000,  // POP {LR}
        0xE12FFF1E,  // BX LR
        sym(b, "msleep"),
    };
    for (uint32_t i = 0; i < sizeof words / sizeof words[0]; i++)
        b.wr32(code + 4 * i, words[i]);
    // The task runs until it sleeps, its registers saved as a host saves them.
    const uint32_t stack = b.heap_alloc(4096, 8);
    ASSERT_NE(stack, 0u);
    b.set_reg(UC_ARM_REG_CPSR, 0x13);
    b.set_reg(UC_ARM_REG_SP, stack + 4096);
    b.set_reg(UC_ARM_REG_LR, KXB_TRAP(KXB_T_TASK_END));
    b.set_reg(UC_ARM_REG_PC, code);
    uint32_t trap = 0;
    std::string error;
    ASSERT_EQ(b.resume(KXB_TRAP(KXB_T_TASK_END), true, &trap, &error), kxb::Bench::Exit::HostCall) << error;
    EXPECT_EQ(b.trap_name(trap), "msleep");
    uc_context* task = nullptr;
    ASSERT_EQ(uc_context_alloc(b.engine(), &task), UC_ERR_OK);
    uc_context_save(b.engine(), task);
    irq(b, {KXFW_IRQ_SHORT});
    EXPECT_EQ(b.cp15(6, 7, 0), 0x17u);
    // It wakes: back from msleep, on to its end.
    b.restore_context(task);
    uc_context_free(task);
    b.set_reg(UC_ARM_REG_R0, 0);
    b.set_reg(UC_ARM_REG_PC, b.reg(UC_ARM_REG_LR) & ~1u);
    // (the run ends at its stop address, the task end's trap)
    EXPECT_EQ(b.resume(KXB_TRAP(KXB_T_TASK_END), true, &trap, &error), kxb::Bench::Exit::Returned) << error;
    EXPECT_EQ(b.cp15(6, 7, 0), 0x17u);
    EXPECT_EQ(b.cp15(5, 0, 2) >> 28, 6u);
}

// -- the protection unit on its own ------------------------------------------

TEST(ProtectionUnit, ForbiddenLowWriteIsADataAbortAndNotDone) {
    auto booted = kxtest::boot_bench();
    ASSERT_TRUE(booted);
    kxb::Bench& b = *booted;
    std::string error;
    b.wr32(0x900, 0x11111111);
    // Region 7 on with its extended data permission read-only.
    call(b, "cpu_coproc_write", {0xEE050F50, (b.cp15(5, 0, 2) & 0x0FFFFFFF) | 0x60000000});
    EXPECT_TRUE(b.write_allowed(0x900));
    call(b, "cpu_coproc_write", {0xEE060F17, 0x17});
    EXPECT_FALSE(b.write_allowed(0x900));
    EXPECT_FALSE(b.write_allowed(0xFFF));
    EXPECT_TRUE(b.write_allowed(0x1000));
    EXPECT_TRUE(b.write_allowed(0x40000900));  // the uncached alias is another region

    // The firmware's own data-abort handler reports it.
    uint32_t memset_fn = sym(b, "memset");
    EXPECT_FALSE(b.call(memset_fn, {0x900, 0x22, 4}, nullptr, &error));
    EXPECT_NE(error.find("data abort"), std::string::npos) << error;
    EXPECT_EQ(b.rd32(0x900), 0x11111111u);
    EXPECT_EQ(b.data_aborts(), 1u);
    // Through the alias the write is done.
    ASSERT_TRUE(b.call(memset_fn, {0x40000900, 0x33, 4}, nullptr, &error)) << error;
    EXPECT_EQ(b.rd32(0x900), 0x33333333u);
    // Region 7 off: writable again.
    call(b, "cpu_coproc_write", {0xEE060F17, 0});
    ASSERT_TRUE(b.call(memset_fn, {0x900, 0x55, 4}, nullptr, &error)) << error;
    EXPECT_EQ(b.rd32(0x900), 0x55555555u);
}

// Regions guard memory only while the control register enables the unit.
TEST(ProtectionUnit, RegionsAreEnforcedOnlyWhileTheUnitIsOn) {
    auto booted = kxtest::boot_bench();
    ASSERT_TRUE(booted);
    kxb::Bench& b = *booted;
    std::string error;
    const uint32_t mcr_control = 0xEE010F10, mrc_control = 0xEE110F10;
    uint32_t control = 0;
    ASSERT_TRUE(b.call(sym(b, "cpu_coproc_read"), {mrc_control}, &control, &error)) << error;
    EXPECT_EQ(control, 0x0005107Du) << "on, as the camera's firmware leaves it";
    call(b, "cpu_coproc_write", {0xEE050F50, (b.cp15(5, 0, 2) & 0x0FFFFFFF) | 0x60000000});
    call(b, "cpu_coproc_write", {0xEE060F17, 0x17});
    uint32_t memset_fn = sym(b, "memset");
    b.wr32(0x900, 0x11111111);
    const struct { uint32_t control; bool aborts; } steps[] = {
        {0x0005107C, false},  // off: region 7 stays set but guards nothing
        {0x0005107D, true},
        {0x00000078, false},
    };
    for (auto& s : steps) {
        call(b, "cpu_coproc_write", {mcr_control, s.control});
        EXPECT_EQ(b.cp15(1, 0, 0), s.control);
        EXPECT_EQ(b.write_allowed(0x900), !s.aborts) << std::hex << s.control;
        uint64_t before = b.data_aborts();
        EXPECT_EQ(b.call(memset_fn, {0x900, 0x22, 4}, nullptr, &error), !s.aborts) << error;
        EXPECT_EQ(b.data_aborts() - before, s.aborts ? 1u : 0u) << std::hex << s.control;
        EXPECT_EQ(b.rd32(0x900), s.aborts ? 0x11111111u : 0x22222222u) << std::hex << s.control;
        b.wr32(0x900, 0x11111111);
    }
}

}  // namespace
