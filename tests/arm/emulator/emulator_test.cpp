// The ARM bench running the camera build's modules on the emulated ARM946E-S.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include <unistd.h>

#include "arm/emulator/bench.h"
#include "tests/support/built_bench.h"
#include "shared/raw/sky.h"
#include "arm/emulator/scenario.h"

namespace {

const std::string kModules = KX_ARM_TARGET_DIR "/modules/";
const std::string kFixtures = KX_ARM_TARGET_DIR "/fixtures/";

kxb::Options options() { return kxtest::built_bench_options(); }

std::unique_ptr<kxb::Bench> boot(int large_height = 0, uint64_t slice = 0, uint64_t per_ms = 0) {
    kxb::Options o = options();
    o.font_large_height = large_height;
    if (slice)
        o.slice_instructions = slice;
    if (per_ms)
        o.instructions_per_ms = per_ms;
    auto b = std::make_unique<kxb::Bench>(o);
    std::string error;
    EXPECT_TRUE(b->boot(&error)) << error;
    return b;
}

void run(kxb::Bench& b, const std::vector<std::string>& commands) {
    for (const std::string& c : commands) {
        std::string error;
        ASSERT_TRUE(kxb::run_command(b, c, &error)) << c << ": " << error;
    }
}

std::vector<kxb::DrawOp> texts(const kxb::Bench& b) {
    std::vector<kxb::DrawOp> out;
    for (const kxb::DrawOp& d : b.draws())
        if (d.kind == "text")
            out.push_back(d);
    return out;
}

const kxb::DrawOp* find_text(const kxb::Bench& b, const std::string& s) {
    for (const kxb::DrawOp& d : b.draws())
        if (d.kind == "text" && d.text == s)
            return &d;
    return nullptr;
}

uint32_t word(const kxb::Bench& b, const std::string& sym, uint32_t offset = 0) {
    uint32_t a = b.symbol(sym);
    EXPECT_NE(a, 0u) << sym;
    return b.rd32(a + offset);
}

TEST(Bench, DemoplugInitCallbacksAndPropertyHandlersRun) {
    auto b = boot();
    run(*b, {"load " + kModules + "demoplug.mo", "init"});
    EXPECT_NE(b->console().find("testplug: Initialized\n"), std::string::npos);
    run(*b, {"run 2100"});
    EXPECT_TRUE(find_text(*b, "seconds: 0"));
    EXPECT_TRUE(find_text(*b, "seconds: 1"));
    run(*b, {"prop 0x80000007 400"});
    const kxb::DrawOp* iso = find_text(*b, "ISO: 400");
    ASSERT_TRUE(iso);
    EXPECT_EQ(iso->x, 30);
    EXPECT_EQ(iso->y, 60);
    EXPECT_EQ(iso->font, 0x20201u);
    // Recording stops: the handler queues a restart, the shooting task starts it.
    run(*b, {"prop 0x80030033 1", "prop 0x80030033 0"});
    EXPECT_TRUE(find_text(*b, "Queueing restart"));
    EXPECT_EQ(b->console().find("[movie_start]"), std::string::npos);
    run(*b, {"run 200"});
    EXPECT_NE(b->console().find("[movie_start]"), std::string::npos);
    EXPECT_EQ(word(*b, "test_parameter"), 32u);
    run(*b, {"deinit"});
    EXPECT_GT(b->instructions(), 0u);
}

struct Shown {
    std::string name, insn, value;
    int y = 0, insn_y = 0;
};

// The viewer's rows: a value text at x 720 - 8 * large width starts each row.
std::vector<Shown> rows(const kxb::Bench& b) {
    std::vector<Shown> out;
    std::vector<kxb::DrawOp> t = texts(b);
    for (size_t i = 0; i < t.size(); i++) {
        if (t[i].font != 0x13020Fu)
            continue;
        Shown s;
        s.value = t[i].text;
        s.y = t[i].y;
        for (size_t k = i >= 2 ? i - 2 : 0; k < i; k++) {
            if (t[k].font == 0x110000u && t[k].y == s.y)
                s.name = t[k].text;
            if (t[k].font == 0x120000u && t[k].y >= s.y) {
                s.insn = t[k].text;
                s.insn_y = t[k].y;
            }
        }
        out.push_back(s);
    }
    return out;
}

std::unique_ptr<kxb::Bench> copview(int large_height = 0) {
    auto b = boot(large_height);
    run(*b, {"load " + kModules + "copview.mo", "init"});
    return b;
}

const char* kReadAll = "draw Debug \"Show MRC regs\" \"Read all\"";

TEST(Bench, CopviewShowsTheIdCodeRegisterOfTheArm946) {
    auto b = copview();
    run(*b, {"menu Debug", kReadAll});
    uint32_t small = word(*b, "font_small"), large_w = word(*b, "font_large", 4);
    const kxb::DrawOp* name = find_text(*b, "System Control: ID Code Register");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->x, 10);
    EXPECT_EQ(name->y, 0);
    EXPECT_EQ(name->font, 0x110000u);
    const kxb::DrawOp* insn = find_text(*b, "MRC p15, 0, Rd, c0, c0, 0");
    ASSERT_TRUE(insn);
    EXPECT_EQ(insn->y, int(small));
    EXPECT_EQ(insn->font, 0x120000u);
    std::vector<Shown> r = rows(*b);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0].value, "41059461");  // ARM946E-S, the emulated processor's own ID code
    const kxb::DrawOp* value = find_text(*b, "41059461");
    EXPECT_EQ(value->x, 720 - 8 * int(large_w));
    // The screen is filled first, and odd rows get a band.
    ASSERT_FALSE(b->draws().empty());
    const kxb::DrawOp& fill = b->draws()[0];
    EXPECT_EQ(fill.kind, "fill");
    EXPECT_EQ(fill.colour, 2);
    EXPECT_EQ(fill.w, 720);
    EXPECT_EQ(fill.h, 480);
}

TEST(Bench, CopviewNamesRegistersInTableOrderWithWildcards) {
    auto b = copview();
    struct Case {
        uint32_t crn, op1, crm, op2;
        const char* name;
    } cases[] = {
        {0, 0, 0, 0, "System Control: ID Code Register"},
        {8, 0, 0, 0, "MMU Control: TLB Operations Register"},
        {8, 0, 7, 5, "MMU Control: TLB Operations Register"},
        {8, 0, 15, 7, "MMU Control: TLB Operations Register"},
        {10, 0, 0, 6, "MMU Control: TLB Lockdown Register"},
        {0, 0, 1, 4, "System Control: CPUID Register C1,4: Memory Model Feature Register 0"},
        {0, 0, 7, 7, "System Control: CPUID Register C7,7"},
        {0, 0, 0, 3, "MMU Control: TLB Type Register"},
        {7, 0, 10, 2, "Cache Control: Clean data cache entry"},
        {9, 0, 8, 0, "Cache Control: Cache Behavior Override  Register"},
        {15, 1, 13, 3, "System Validation: Start external debug request counter"},
        {7, 0, 10, 4, "Drain write buffer"},
        {8, 1, 0, 0, nullptr},
        {0, 0, 0, 4, nullptr},
    };
    for (const Case& k : cases) {
        uint32_t r = 1;
        std::string error;
        ASSERT_TRUE(b->call(b->symbol("copview_get_desc"), {k.crn, k.op1, k.crm, k.op2}, &r, &error)) << error;
        if (!k.name)
            EXPECT_EQ(r, 0u) << k.crn << "," << k.op1 << "," << k.crm << "," << k.op2;
        else
            EXPECT_EQ(b->cstr(r), k.name);
    }
}

TEST(Bench, CopviewDrawsAnUnnamedRegisterHalfASmallLineLower) {
    auto b = copview();
    run(*b, {kReadAll});
    int small = int(word(*b, "font_small"));
    bool seen_named = false, seen_unnamed = false;
    for (const Shown& s : rows(*b)) {
        if (s.name.empty()) {
            EXPECT_EQ(s.insn_y, s.y + small - small / 2) << s.insn;
            seen_unnamed = true;
        } else {
            EXPECT_EQ(s.insn_y, s.y + small) << s.insn;
            seen_named = true;
        }
    }
    EXPECT_TRUE(seen_named);
    EXPECT_TRUE(seen_unnamed);  // c0, c0, 4 reads the ID code and has no name
}

std::vector<std::string> page_insns(kxb::Bench& b, int page) {
    run(b, {"clear", "set copview_page " + std::to_string(page), kReadAll});
    std::vector<std::string> out;
    for (const Shown& s : rows(b))
        out.push_back(s.insn);
    return out;
}

TEST(Bench, CopviewPageZeroAndPageOneShowTheSame) {
    auto b = copview();
    std::vector<std::string> p0 = page_insns(*b, 0), p1 = page_insns(*b, 1);
    EXPECT_FALSE(p1.empty());
    EXPECT_EQ(p0, p1);
}

TEST(Bench, CopviewWithLargeLinesOfThirtyHoldsFifteenAPage) {
    auto b = copview(30);
    std::vector<std::string> p1 = page_insns(*b, 1);
    ASSERT_EQ(p1.size(), 15u);
    const kxb::DrawOp* more = find_text(*b, "more...");
    ASSERT_TRUE(more);
    EXPECT_EQ(more->y, 450);
    EXPECT_EQ(more->font, 0x20205u);
    std::vector<std::string> p2 = page_insns(*b, 2);
    ASSERT_FALSE(p2.empty());
    // Lines of 15 hold thirty a page: the sixteenth of those starts page 2.
    auto fine = copview(15);
    std::vector<std::string> all = page_insns(*fine, 1);
    ASSERT_GE(all.size(), 16u);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 15), p1);
    EXPECT_EQ(p2[0], all[15]);
}

TEST(Bench, CopviewPagingPastTheEndStartsOver) {
    auto b = copview();
    std::vector<std::string> last = page_insns(*b, 100);
    EXPECT_TRUE(last.empty());
    EXPECT_EQ(word(*b, "copview_page"), 1u);
    // The menu edits the page within 0 to 100.
    run(*b, {"select 1 Debug \"Show MRC regs\" \"Read all\""});
    EXPECT_EQ(word(*b, "copview_page"), 2u);
}

TEST(Bench, CopviewFreesEveryProbeBlockAndRemovesItsMenu) {
    auto b = copview();
    size_t before = b->heap_in_use();
    run(*b, {kReadAll});
    EXPECT_EQ(b->heap_in_use(), before);
    EXPECT_GT(b->undefined_instructions(), 0u) << "absent registers take the undefined instruction trap";
    EXPECT_EQ(b->menu_labels("Debug"), std::vector<std::string>{"Show MRC regs"});
    run(*b, {"deinit"});
    EXPECT_TRUE(b->menu_labels("Debug").empty());
}

// The guest's own coprocessor transfers, in any register, under a condition or
// to a register the core lacks, are answered by the shared model.
TEST(Bench, CoprocessorTransfersInGuestCodeAreTheModels) {
    auto b = boot();
    const uint32_t kRet = 0xE1A0F00E;  // MOV PC, LR
    const struct {
        const char* what;
        std::vector<uint32_t> code;
        uint32_t arg, result;
        bool undefined;
    } cases[] = {
        {"MRC into r3", {0xEE103F10, 0xE1A00003, kRet}, 0, 0x41059461, false},
        {"cache type", {0xEE100F30, kRet}, 0, 0x0F112112, false},
        {"TCM size", {0xEE100F50, kRet}, 0, 0x000C00C0, false},
        {"ITCM region", {0xEE190F31, kRet}, 0, 0x00000006, false},
        {"MRCEQ not taken", {0xE3A00007, 0xE3500001, 0x0E100F10, kRet}, 0, 7, false},
        {"MRCNE taken", {0xE3A00007, 0xE3500001, 0x1E100F10, kRet}, 0, 0x41059461, false},
        {"MCR then MRC of region 7", {0xEE060F17, 0xE3A00000, 0xEE160F17, kRet}, 0x17, 0x17, false},
        {"c10 is not on this core", {0xE3A00005, 0xEE1A0F10, kRet}, 0, 0, true},
        {"opcode 1 of 2", {0xE3A00005, 0xEE500F10, kRet}, 0, 0, true},
    };
    for (const auto& k : cases) {
        std::string error;
        uint32_t block = 0;
        ASSERT_TRUE(b->call(b->symbol("alloc_dma_memory"), {64}, &block, &error)) << error;
        for (size_t i = 0; i < k.code.size(); i++)
            b->wr32(block + 4 * uint32_t(i), k.code[i]);
        uint32_t before = b->undefined_instructions(), r = 0xDEAD;
        ASSERT_TRUE(b->call(block, {k.arg}, &r, &error)) << k.what << ": " << error;
        EXPECT_EQ(r, k.result) << k.what;
        EXPECT_EQ(b->undefined_instructions() - before, k.undefined ? 1u : 0u) << k.what;
        ASSERT_TRUE(b->call(b->symbol("free_dma_memory"), {block}, nullptr, &error)) << error;
    }
    EXPECT_EQ(b->cp15(6, 7, 0), 0x17u);
}

TEST(Bench, TasksSleepInTurnsAndBusyTasksArePreempted) {
    // A 20 MHz processor in slices of 100000 instructions (5 ms).
    auto b = boot(0, 100'000, 20'000);
    run(*b, {"load " + kFixtures + "bench_tasks.mo", "set tasks_busy_iterations 500000", "init", "run 1000"});
    // A sleeps 100 ms, B 150 ms; the busy task (2.5 million instructions, 125 ms)
    // is preempted for A at 100 ms and ends before B wakes.
    EXPECT_EQ(b->console(), "A 0\nB 0\nquitter ends\nA 1\nbusy done\nB 1\nA 2\nB 2\n");
    for (const kxb::Task& t : b->tasks())
        EXPECT_TRUE(t.done) << t.name;
}

// Preempting a task at any block boundary leaves its work unchanged: the same
// instructions in all, the same result.
TEST(Bench, PreemptionKeepsTheTasksWork) {
    std::vector<uint64_t> counts;
    for (uint64_t slice : {1'000'000ull, 37'001ull}) {
        auto b = boot(0, slice);
        run(*b, {"load " + kFixtures + "bench_tasks.mo", "set tasks_busy_iterations 400000", "init", "run 2000"});
        EXPECT_NE(b->console().find("busy done"), std::string::npos) << slice;
        EXPECT_EQ(word(*b, "_ZL11tasks_spins"), 400000u) << slice;
        counts.push_back(b->instructions());
    }
    EXPECT_EQ(counts[0], counts[1]);
}

// The smallest slice kxbench accepts still boots and inits: the firmware's
// start, init and callbacks are host calls, which a task's slice does not bound.
TEST(Bench, ASmallSliceBoundsTasksNotHostCalls) {
    auto b = boot(0, 1'000);
    run(*b, {"load " + kFixtures + "bench_tasks.mo", "init", "run 200"});
    EXPECT_NE(b->console().find("A 0\n"), std::string::npos) << b->console();
}

TEST(Bench, LoaderRefusesWhatTheHostWouldRefuse) {
    auto b = boot();
    struct Case {
        std::string path;
        const char* error;
    } cases[] = {
        {kFixtures + "unexported.mo", "undefined symbol fx_unknown_host_call is not exported by the host"},
        {KX_ARM_TARGET_DIR "/firmware/kxfirm.elf", "not a relocatable module"},
        {kFixtures + "no_info.mo", "no module information record"},
        {kFixtures + "bad_tag.mo", "module tag is 0x0000035b, not 0x0000035a"},
        {"/nonexistent.mo", "cannot open"},
    };
    for (const Case& k : cases) {
        std::string error;
        EXPECT_FALSE(b->load_module(k.path, &error)) << k.path;
        EXPECT_NE(error.find(k.error), std::string::npos) << error;
    }
    EXPECT_TRUE(b->modules().empty());
    EXPECT_EQ(b->heap_in_use(), boot()->heap_in_use()) << "a refused module leaves no memory behind";

    // A second module of a name already loaded, as kxhost refuses it.
    std::string error;
    ASSERT_TRUE(b->load_module(kFixtures + "bench_tasks.mo", &error)) << error;
    const size_t in_use = b->heap_in_use();
    EXPECT_FALSE(b->load_module(kFixtures + "bench_tasks.mo", &error));
    EXPECT_NE(error.find("is loaded already"), std::string::npos) << error;
    EXPECT_EQ(b->modules().size(), 1u);
    EXPECT_EQ(b->heap_in_use(), in_use);
}

TEST(Bench, FilesStayOnTheCard) {
    std::string card = testing::TempDir() + "/kxbench-card-" + std::to_string(getpid());
    std::filesystem::remove_all(card);
    std::filesystem::create_directories(card + "/KX");
    kxb::Options o = options();
    o.card = card;
    kxb::Bench b(o);
    std::string error;
    ASSERT_TRUE(b.boot(&error)) << error;
    run(b, {"load " + kFixtures + "bench_files.mo", "init"});
    EXPECT_EQ(b.console(),
              "fopen w: ok\nfwrite: 10\nFIO_GetFileSize: 0 10\nFIO_ReadFile: 10\nread: hello card\n"
              "read_entire_file: 10 hello card\noutside: refused\nmissing: -1\n");
    EXPECT_TRUE(std::filesystem::exists(card + "/KX/NOTE.TXT"));
    EXPECT_FALSE(std::filesystem::exists(card + "/../escape.txt"));
    std::filesystem::remove_all(card);
}

// The bench numbers pictures as kxhost does: after the highest number on the
// card, wrapping after 9999, never over a file that is there.
TEST(Bench, APictureNeverOverwritesAFile) {
    namespace fs = std::filesystem;
    std::string card = testing::TempDir() + "/kxbench-pictures-" + std::to_string(getpid());
    fs::remove_all(card);
    const std::string dcim = card + "/DCIM/100KXCAM/";
    fs::create_directories(dcim);
    for (const char* name : {"IMG_0001.JPG", "ABCD9999.JPG"})
        std::ofstream(dcim + name) << "keep";
    kxb::Options o = options();
    o.card = card;
    kxb::Bench b(o);
    std::string error;
    ASSERT_TRUE(b.boot(&error)) << error;
    EXPECT_EQ(b.take_picture(), "A:/DCIM/100KXCAM/IMG_0002.JPG");
    EXPECT_EQ(b.take_picture(), "A:/DCIM/100KXCAM/IMG_0003.JPG");
    for (const char* name : {"IMG_0001.JPG", "ABCD9999.JPG"}) {
        std::ifstream in(dcim + name);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "keep") << name;
    }
    EXPECT_FALSE(fs::exists(dcim + "IMG_0002.JPG.part"));
    fs::remove_all(card);
}

TEST(Bench, AWeakReferenceTheHostLacksIsNull) {
    auto b = boot();
    run(*b, {"load " + kFixtures + "bench_weak.mo", "init"});
    EXPECT_EQ(b->console(), "optional service: absent\n");
}

TEST(Bench, AllocatorRefusesWhatItCannotHold) {
    auto b = boot();
    size_t before = b->heap_in_use();
    for (uint32_t size : {0xFFFFFFFFu, 0xFFFFFFF9u, 0x7FFFFFFFu, KXB_RAM_SIZE}) {
        uint32_t p = 1;
        std::string error;
        ASSERT_TRUE(b->call(b->symbol("tcc_malloc"), {size}, &p, &error)) << error;
        EXPECT_EQ(p, 0u) << size;
    }
    uint32_t p = 0, q = 0;
    std::string error;
    ASSERT_TRUE(b->call(b->symbol("alloc_dma_memory"), {32}, &p, &error));
    EXPECT_EQ(p % 32, 0u);
    ASSERT_TRUE(b->call(b->symbol("tcc_realloc"), {p, 4096}, &q, &error));
    EXPECT_NE(q, 0u);
    ASSERT_TRUE(b->call(b->symbol("tcc_free"), {q}, nullptr, &error));
    EXPECT_EQ(b->heap_in_use(), before);
}

TEST(Bench, ScenarioErrorsNameTheLine) {
    auto b = boot();
    std::istringstream in("run 10\nfrobnicate\n");
    std::string error;
    EXPECT_FALSE(kxb::run_scenario(*b, in, &error));
    EXPECT_EQ(error, "line 2: unknown command \"frobnicate\"");
    EXPECT_FALSE(kxb::run_command(*b, "draw Debug Nothing", &error));
    EXPECT_NE(error.find("no menu \"Debug\""), std::string::npos);
    error.clear();
    const struct { const char* line; const char* error; } bad[] = {
        {"run -5", "run: -5 is not a time (250, 250ms, 2s)"},
        {"wait 2x", "wait: 2x is not a time (250, 250ms, 2s)"},
        {"prop PROP_NOPE 1", "prop: unknown property 'PROP_NOPE'"},
        {"expect-count \"x\" -1", "expect-count: \"<text>\" <n>, n 0 or more"},
        {"expect \"x\" within soon", "expect: soon is not a time"},
        {"fill 300 0 0 10 10", "fill: colour 300 is not a palette index 0..255"},
        {"expect-drawn 10 0 0x20201 \"nothing\"",
         "expect-drawn: the screen does not show \"nothing\" at 10, 0 in font 0x20201: pixel (10, 0) of 'n' is colour 0, "
         "not the background 2"},
    };
    for (auto& k : bad) {
        error.clear();
        EXPECT_FALSE(kxb::run_command(*b, k.line, &error)) << k.line;
        EXPECT_EQ(error, k.error) << k.line;
    }
}

// The commands kxhost's scenarios have mean the same on the bench.
TEST(Bench, ScenarioWordsAreKxhosts) {
    auto b = boot();
    run(*b, {"load " + kModules + "demoplug.mo", "init", "wait 1.5s", "expect \"testplug: Initialized\"", "mark",
             "expect-not \"testplug: Initialized\"", "expect-count \"testplug: Initialized\" 0",
             "prop PROP_ISO 800", "expect-drawn 30 60 0x20201 \"ISO: 800\"",
             "expect-not-drawn 30 60 0x20201 \"ISO: 100\"", "fill 2 30 60 200 20",
             "expect-not-drawn 30 60 0x20201 \"ISO: 800\"", "prop PROP_MVR_REC_START 1",
             "prop PROP_MVR_REC_START 0", "expect-not \"[movie_start]\"",
             "expect \"[movie_start]\" within 1s", "expect-count \"[movie_start]\" 1", "echo \"noted\"", "echo two words"});
    EXPECT_NE(b->host_log().find("noted\n"), std::string::npos);
    EXPECT_NE(b->host_log().find("two words\n"), std::string::npos) << "echo writes every word";
    EXPECT_LT(b->now_ms(), 1500u + 1000u + 20u) << "within runs only until the text is seen";
}

}  // namespace

namespace {

// The firmware's raw_get_pixel_ex against an independent bit-by-bit reading of
// the packed frame: whole rows (every phase of a group of eight, both row ends,
// the frame's first and last row), and every kind of position outside.
TEST(Bench, RawPixelsUnpackAsTheCameraPacksThem) {
    auto b = boot();
    run(*b, {"call raw_lv_request", "call raw_update_params"});
    uint32_t info = b->symbol("raw_info");
    uint32_t frame = b->rd32(info + 4), height = b->rd32(info + 8), width = b->rd32(info + 12),
             pitch = b->rd32(info + 16);
    ASSERT_NE(frame, 0u);
    ASSERT_EQ(pitch, width / 8 * 14);
    auto word16 = [&](uint32_t addr) {
        uint32_t w = b->rd32(addr & ~3u);
        return (addr & 2) ? w >> 16 : w & 0xFFFF;
    };
    auto expected = [&](uint32_t x, uint32_t y) {
        uint32_t group = frame + y * pitch + x / 8 * 14, v = 0;
        for (uint32_t k = 0; k < 14; k++) {
            uint32_t bit = (x % 8) * 14 + k;
            v = v << 1 | ((word16(group + bit / 16 * 2) >> (15 - bit % 16)) & 1);
        }
        return v;
    };
    // The same scene kxhost's raw live view shows, at the start-up exposure.
    kx::raw::SkyParams params;
    params.width = int(width);
    params.height = int(height);
    params.bolts = params.flashes = 0;
    kx::raw::Sky sky;
    std::string sky_error;
    ASSERT_TRUE(sky.init(params, &sky_error)) << sky_error;
    std::vector<uint16_t> scene(size_t(width) * height);
    sky.render(0, scene.data());
    uint32_t fn = b->symbol("raw_get_pixel_ex");
    std::set<uint32_t> values;
    for (uint32_t y : {0u, 5u, height / 2, height - 1})
        for (uint32_t x = 0; x < width; x++) {
            uint32_t got = 0;
            std::string error;
            ASSERT_TRUE(b->call(fn, {frame, x, y}, &got, &error)) << error;
            ASSERT_EQ(got, expected(x, y)) << x << "," << y;
            ASSERT_EQ(got, scene[size_t(y) * width + x]) << "kxhost's raw live view at " << x << "," << y;
            values.insert(got);
        }
    EXPECT_GT(values.size(), 16u) << "a scene of a few levels would not show a misplaced bit";
    const uint32_t w = width, h = height;
    const std::vector<std::vector<uint32_t>> outside = {
        {frame, uint32_t(-1), 0}, {frame, w, 0},          {frame, w + 7, h - 1}, {frame, 0x80000000u, 0},
        {frame, 0, h},            {frame, 0, uint32_t(-1)}, {frame, w - 1, 0x80000000u}, {frame, w, h},
        {0, 0, 0},                {0, w - 1, h - 1}};
    for (const std::vector<uint32_t>& a : outside) {
        uint32_t got = 1;
        std::string error;
        ASSERT_TRUE(b->call(fn, a, &got, &error)) << error;
        EXPECT_EQ(got, 0u) << a[0] << " " << int32_t(a[1]) << "," << int32_t(a[2]);
    }
}

}  // namespace
