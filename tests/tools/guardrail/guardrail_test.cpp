// guardrail on the ARM bench: its ARM module on the emulated ARM946E-S with the
// bench firmware's camera-like low memory (handler at 0x38, marker after it).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "arm/emulator/bench.h"
#include "tests/support/built_bench.h"
#include "arm/emulator/scenario.h"

namespace {

constexpr uint32_t kFull = 0xE8FDDFFF, kPart = 0xE8FD901F, kMarker = 0xEEEEEEEE;
constexpr uint32_t kScratch = 0x800;  // free low memory for hand-made handlers

std::unique_ptr<kxb::Bench> boot_with_guardrail(bool init) {
    kxb::Options o = kxtest::built_bench_options();
    auto b = std::make_unique<kxb::Bench>(o);
    std::string error;
    EXPECT_TRUE(b->boot(&error)) << error;
    EXPECT_TRUE(b->load_module(KX_ARM_TARGET_DIR "/modules/guardrail.mo", &error)) << error;
    if (init) {
        EXPECT_TRUE(b->init_modules(&error)) << error;
    }
    return b;
}

// guardrail loaded, not started, with the camera's IRQ handler replaced by the
// given words at start (the rest of the scratch area zeroed).
std::unique_ptr<kxb::Bench> boot_with_handler(uint32_t start, const std::vector<uint32_t>& words) {
    auto b = boot_with_guardrail(false);
    for (uint32_t a = kScratch; a < 0x1000; a += 4)
        b->wr32(a, 0);
    for (size_t i = 0; i < words.size(); i++)
        b->wr32(start + 4 * uint32_t(i), words[i]);
    b->wr32(0x30, start);
    return b;
}

void run(kxb::Bench& b, const std::vector<std::string>& commands) {
    for (const std::string& c : commands) {
        std::string error;
        ASSERT_TRUE(kxb::run_command(b, c, &error)) << c << ": " << error;
    }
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

std::string value_drawn(kxb::Bench& b, const std::string& label) {
    b.clear_draws();
    run(b, {"draw Debug \"Mem Protection\" \"" + label + "\""});
    for (const kxb::DrawOp& d : b.draws())
        if (d.kind == "text" && d.x == 420)
            return d.text;
    return "";
}

void select_exceptions(kxb::Bench& b) { run(b, {"select 1 Debug \"Mem Protection\" Exceptions"}); }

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
        auto b = boot_with_handler(c.start, c.words);
        EXPECT_EQ(int(call(*b, "guardrail_find_hooks")), c.code);
        if (c.code == 0) {
            EXPECT_EQ(word(*b, "guardrail_hook_full"), c.full);
            EXPECT_EQ(word(*b, "guardrail_hook_part"), c.part);
        }
        if (c.full_slot || c.part_slot || c.code == 0) {
            EXPECT_EQ(word(*b, "guardrail_irq_end_full_addr"), c.full_slot);
            EXPECT_EQ(word(*b, "guardrail_irq_end_part_addr"), c.part_slot);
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
    auto b = boot_with_guardrail(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hook);
        b->wr32(c.hook, 0x12345678);
        EXPECT_EQ(call(*b, "guardrail_ins_ldr", {c.hook, c.slot}), c.insn);
        EXPECT_EQ(b->rd32(c.hook), c.insn ? c.insn : 0x12345678u);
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
        auto b = boot_with_handler(c.start, c.words);
        std::vector<uint32_t> low(0x1000 / 4);
        for (uint32_t a = 0; a < 0x1000; a += 4)
            low[a / 4] = b->rd32(a);
        uint32_t ap = b->cp15(5, 0, 2), cacheable = b->cp15(2, 0, 0);
        std::string error;
        ASSERT_TRUE(b->init_modules(&error)) << error;
        char line[80];
        snprintf(line, sizeof line, "guardrail: Failed to find hook points (err %d).", c.code);
        ASSERT_EQ(b->draws().size(), 1u);
        EXPECT_EQ(b->draws()[0].text, line);
        EXPECT_EQ(b->draws()[0].x, 0);
        EXPECT_EQ(b->draws()[0].y, 0);
        EXPECT_EQ(b->draws()[0].font, 0x20208u);
        for (uint32_t a = 0; a < 0x1000; a += 4)
            ASSERT_EQ(b->rd32(a), low[a / 4]) << "low memory word " << a;
        EXPECT_EQ(b->cp15(5, 0, 2), ap);
        EXPECT_EQ(b->cp15(2, 0, 0), cacheable);
        // The menu is there all the same.
        EXPECT_EQ(value_drawn(*b, "Exceptions"), "0");
    }
}

// -- the install -------------------------------------------------------------------

TEST(GuardrailInstall, PatchesTheReturnsAndTheVectorSlots) {
    auto b = boot_with_guardrail(false);
    Handler h = firmware_handler(*b);
    ASSERT_TRUE(h.full && h.part && h.marker);
    uint32_t camera_irq = b->rd32(0x30);
    std::string error;
    ASSERT_TRUE(b->init_modules(&error)) << error;
    EXPECT_TRUE(b->draws().empty());

    uint32_t full_slot = h.marker + 0x100, part_slot = h.marker + 0x104;
    EXPECT_EQ(word(*b, "guardrail_hook_full"), h.full);
    EXPECT_EQ(word(*b, "guardrail_hook_part"), h.part);
    EXPECT_EQ(word(*b, "guardrail_irq_end_full_addr"), full_slot);
    EXPECT_EQ(word(*b, "guardrail_irq_end_part_addr"), part_slot);
    EXPECT_EQ(b->rd32(h.full), 0xE59FF000u | (full_slot - h.full - 8));
    EXPECT_EQ(b->rd32(h.part), 0xE59FF000u | (part_slot - h.part - 8));
    EXPECT_EQ(b->rd32(full_slot), sym(*b, "guardrail_irq_end_full"));
    EXPECT_EQ(b->rd32(part_slot), sym(*b, "guardrail_irq_end_part"));
    EXPECT_EQ(b->rd32(0x30), sym(*b, "guardrail_irq_entry"));
    EXPECT_EQ(word(*b, "guardrail_irq_orig"), camera_irq);
    EXPECT_EQ(b->rd32(0x2C), sym(*b, "guardrail_trap"));
    EXPECT_EQ(word(*b, "guardrail_trap_sp_top"), sym(*b, "guardrail_trap_stack") + 512);
    // The replaced returns are the last words of the exit hooks.
    EXPECT_EQ(b->rd32(sym(*b, "guardrail_irq_end_part") - 4), kFull);
    EXPECT_EQ(b->rd32(sym(*b, "guardrail_provoke") - 4), kPart);

    // Region 7: cacheable, buffered, read-only; its base and size not yet written.
    EXPECT_EQ(b->cp15(2, 0, 0) & 0x80, 0x80u);
    EXPECT_EQ(b->cp15(2, 0, 1) & 0x80, 0x80u);
    EXPECT_EQ(b->cp15(3, 0, 0) & 0x80, 0x80u);
    EXPECT_EQ(b->cp15(5, 0, 2), 0x63333333u);  // the firmware's full access elsewhere
    EXPECT_EQ(b->cp15(5, 0, 3), 0x63333333u);
    EXPECT_EQ(b->cp15(6, 7, 0), 0u);
    // Interrupts are unmasked again (the menu's calls run with them on).
    EXPECT_EQ(word(*b, "guardrail_irq_depth"), 0u);
}

TEST(GuardrailInstall, DeinitRemovesTheMenuOnly) {
    auto b = boot_with_guardrail(true);
    EXPECT_EQ(b->menu_labels("Debug"), std::vector<std::string>{"Mem Protection"});
    uint32_t entry = b->rd32(0x30);
    std::string error;
    ASSERT_TRUE(b->deinit_modules(&error)) << error;
    EXPECT_TRUE(b->menu_labels("Debug").empty());
    EXPECT_EQ(b->rd32(0x30), entry);
}

// -- the trap and the interrupt hooks ----------------------------------------------

TEST(GuardrailTrap, WritesBeforeTheFirstInterruptDoNotFault) {
    auto b = boot_with_guardrail(true);
    uint32_t w0 = b->rd32(0);
    select_exceptions(*b);
    select_exceptions(*b);
    EXPECT_EQ(b->rd32(0), w0 + 2);  // done, twice
    EXPECT_EQ(word(*b, "guardrail_exceptions"), 0u);
    EXPECT_EQ(b->data_aborts(), 0u);
    EXPECT_EQ(value_drawn(*b, "Exceptions"), "0");
    EXPECT_EQ(value_drawn(*b, "Last PC"), "0x00000000");
    EXPECT_EQ(value_drawn(*b, "Task"), "(none)");
}

TEST(GuardrailTrap, ExceptionsCountsTheProvokedWriteAndSuppressesIt) {
    auto b = boot_with_guardrail(true);
    run(*b, {"irq short"});
    EXPECT_EQ(b->cp15(6, 7, 0), 0x17u);  // on after the first interrupt's exit
    uint32_t w0 = b->rd32(0);
    uint32_t store = sym(*b, "guardrail_provoke_write");
    for (uint32_t n = 1; n <= 2; n++) {
        select_exceptions(*b);
        EXPECT_EQ(word(*b, "guardrail_exceptions"), n);
        EXPECT_EQ(word(*b, "guardrail_last_pc"), store);
        EXPECT_EQ(word(*b, "guardrail_task"), uint32_t(kxb::Bench::kMenuTaskId));
        EXPECT_EQ(b->rd32(0), w0);  // the write skipped
        EXPECT_EQ(b->cp15(6, 7, 0), 0x17u);
    }
    EXPECT_EQ(b->data_aborts(), 2u);

    char pc[16];
    snprintf(pc, sizeof pc, "0x%08X", store);
    EXPECT_EQ(value_drawn(*b, "Exceptions"), "2");
    EXPECT_EQ(value_drawn(*b, "Last PC"), pc);
    EXPECT_EQ(value_drawn(*b, "Task"), std::to_string(kxb::Bench::kMenuTaskId) + ": menu_task");
}

// Code in the first 4 KB writes there again with the region off, until the next
// outermost interrupt exit.
TEST(GuardrailTrap, LowCodeRepeatsItsWriteUnprotected) {
    auto b = boot_with_guardrail(true);
    const uint32_t code = 0xF00;
    b->wr32(code + 0, 0xE3A01C09);  // MOV R1, #0x900
    b->wr32(code + 4, 0xE5810000);  // STR R0, [R1]
    b->wr32(code + 8, 0xE12FFF1E);  // BX LR
    run(*b, {"irq short"});
    std::string error;
    ASSERT_TRUE(b->call(code, {0xCAFE}, nullptr, &error)) << error;
    EXPECT_EQ(b->rd32(0x900), 0xCAFEu);
    EXPECT_EQ(word(*b, "guardrail_exceptions"), 1u);
    EXPECT_EQ(word(*b, "guardrail_last_pc"), code + 4);
    EXPECT_EQ(b->cp15(6, 7, 0), 0u);
    ASSERT_TRUE(b->call(code, {0xBEEF}, nullptr, &error)) << error;
    EXPECT_EQ(b->rd32(0x900), 0xBEEFu);
    EXPECT_EQ(word(*b, "guardrail_exceptions"), 1u);  // no fault with the region off
    run(*b, {"irq short"});
    EXPECT_EQ(b->cp15(6, 7, 0), 0x17u);
}

TEST(GuardrailIrq, HandlerWritesLowMemoryWithTheRegionOffInside) {
    auto b = boot_with_guardrail(true);
    uint32_t count = sym(*b, "kxfw_irq_count");
    ASSERT_LT(count, 0x1000u);
    run(*b, {"irq short"});
    for (int round = 0; round < 3; round++) {
        b->clear_irq_visits();
        uint32_t before = b->rd32(count);
        run(*b, {"irq short short"});
        EXPECT_EQ(b->rd32(count), before + 2);
        ASSERT_EQ(b->irq_visits().size(), 2u);
        for (const auto& v : b->irq_visits())
            EXPECT_EQ(v.region7, 0u);
        EXPECT_EQ(b->cp15(6, 7, 0), 0x17u);
    }
    EXPECT_EQ(word(*b, "guardrail_exceptions"), 0u);
    EXPECT_EQ(b->data_aborts(), 0u);
    EXPECT_EQ(word(*b, "guardrail_irq_depth"), 0u);
}

TEST(GuardrailIrq, NestedInterruptsCountDepth) {
    auto b = boot_with_guardrail(true);
    b->watch_in_irq(sym(*b, "guardrail_irq_depth"));
    uint32_t count = sym(*b, "kxfw_irq_count");
    run(*b, {"irq short"});
    b->clear_irq_visits();
    run(*b, {"irq nesting short"});
    // The short one nests while the full path runs unmasked.
    const auto& v = b->irq_visits();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].tag, uint32_t(KXFW_TAG_SHORT));
    EXPECT_EQ(v[0].watched[0], 2u);
    EXPECT_EQ(v[1].tag, uint32_t(KXFW_TAG_NESTING));
    EXPECT_EQ(v[1].watched[0], 1u);
    EXPECT_EQ(v[2].tag, uint32_t(KXFW_TAG_FULL));
    EXPECT_EQ(v[2].watched[0], 1u);
    for (const auto& x : v)
        EXPECT_EQ(x.region7, 0u);  // off until the outermost exit
    EXPECT_EQ(b->rd32(count + 8), 1u);  // written after the nested one returned
    EXPECT_EQ(word(*b, "guardrail_irq_depth"), 0u);
    EXPECT_EQ(b->cp15(6, 7, 0), 0x17u);
    EXPECT_EQ(word(*b, "guardrail_exceptions"), 0u);
    EXPECT_EQ(b->irqs_taken(), 3u);
    // And the system runs on: the next write from ordinary code is trapped.
    select_exceptions(*b);
    EXPECT_EQ(word(*b, "guardrail_exceptions"), 1u);
}

// A task that slept across the first interrupt finds the protection on when it
// resumes: CP15 is the machine's, not part of a task's saved registers.
TEST(GuardrailIrq, ProtectionStaysOnForATaskResumedAfterTheInterrupt) {
    auto b = boot_with_guardrail(true);
    const uint32_t code = 0xE00, name = 0xD00;
    const uint32_t words[] = {
        0xE92D4000,  // PUSH {LR}
        0xE3A00005,  // MOV R0, #5
        0xE59FC008,  // LDR R12, [PC, #8]: msleep
        0xE12FFF3C,  // BLX R12
        0xE8BD4000,  // POP {LR}
        0xE12FFF1E,  // BX LR
        sym(*b, "msleep"),
    };
    for (uint32_t i = 0; i < sizeof words / sizeof words[0]; i++)
        b->wr32(code + 4 * i, words[i]);
    b->wr32(name, 0x73656C73);  // "slee"
    b->wr32(name + 4, 0x00726570);  // "per"
    call(*b, "task_create", {name, 20, 4096, code, 0});
    run(*b, {"run 1"});  // the task sleeps, its registers saved
    run(*b, {"irq short"});
    EXPECT_EQ(b->cp15(6, 7, 0), 0x17u);
    run(*b, {"run 20"});
    ASSERT_EQ(b->tasks().size(), 1u);
    EXPECT_TRUE(b->tasks()[0].done);
    EXPECT_EQ(b->cp15(6, 7, 0), 0x17u);
    EXPECT_EQ(b->cp15(5, 0, 2) >> 28, 6u);
}

// -- the bench's protection unit on its own ------------------------------------------

TEST(BenchMpu, ForbiddenLowWriteIsADataAbortAndNotDone) {
    kxb::Options o = kxtest::built_bench_options();
    kxb::Bench b(o);
    std::string error;
    ASSERT_TRUE(b.boot(&error)) << error;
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
TEST(BenchMpu, RegionsAreEnforcedOnlyWhileTheUnitIsOn) {
    kxb::Options o = kxtest::built_bench_options();
    kxb::Bench b(o);
    std::string error;
    ASSERT_TRUE(b.boot(&error)) << error;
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
