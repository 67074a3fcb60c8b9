// The emulated ARM946E-S on its own: the linker, the coprocessor, the heap and
// the firmware's raw pixel routine, with the camera build's modules and
// fixtures. A host operation the code under test reaches goes to the test's
// own stand-in (tests/support/built_bench.h); the real host is kxhost's ARM
// processor, tested by every .arm946 scenario.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>

#include "tests/support/built_bench.h"

namespace {

// KX_ARM_TARGET_DIR must be a string literal, since the compiler joins it to the text after it.
// The trailing slash lets tests append a file name directly.
const std::string kModules = KX_ARM_TARGET_DIR "/modules/";
const std::string kFixtures = KX_ARM_TARGET_DIR "/fixtures/";

using kxtest::boot_bench;

uint32_t call(kxb::Bench& b, uint32_t fn, const std::vector<uint32_t>& args) {
    uint32_t r = 0;
    std::string error;
    EXPECT_TRUE(b.call(fn, args, &r, &error)) << error;
    return r;
}

TEST(Emulator, CopviewNamesRegistersInTableOrderWithWildcards) {
    auto b = boot_bench();
    ASSERT_TRUE(b);
    std::string error;
    ASSERT_TRUE(b->load_module(kModules + "copview.mo", &error)) << error;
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
        uint32_t r = call(*b, b->symbol("copview_get_desc"), {k.crn, k.op1, k.crm, k.op2});
        if (!k.name)
            EXPECT_EQ(r, 0u) << k.crn << "," << k.op1 << "," << k.crm << "," << k.op2;
        else
            EXPECT_EQ(b->cstr(r), k.name);
    }
}

// The guest's own coprocessor transfers, in any register, under a condition or
// to a register the core lacks, are answered by the shared model.
TEST(Emulator, CoprocessorTransfersInGuestCodeAreTheModels) {
    auto b = boot_bench();
    ASSERT_TRUE(b);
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
        uint32_t block = b->heap_alloc(64, 32);
        ASSERT_NE(block, 0u);
        for (size_t i = 0; i < k.code.size(); i++)
            b->wr32(block + 4 * uint32_t(i), k.code[i]);
        uint32_t before = b->undefined_instructions();
        EXPECT_EQ(call(*b, block, {k.arg}), k.result) << k.what;
        EXPECT_EQ(b->undefined_instructions() - before, k.undefined ? 1u : 0u) << k.what;
        EXPECT_TRUE(b->heap_free(block));
    }
    EXPECT_EQ(b->cp15(6, 7, 0), 0x17u);
}

TEST(Emulator, LoaderRefusesWhatTheHostWouldRefuse) {
    auto b = boot_bench();
    ASSERT_TRUE(b);
    const size_t fresh = b->heap_in_use();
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
    EXPECT_EQ(b->heap_in_use(), fresh) << "a refused module leaves no memory behind";

    // A second module of a name already loaded, as kxhost refuses it.
    std::string error;
    ASSERT_TRUE(b->load_module(kFixtures + "bench_tasks.mo", &error)) << error;
    const size_t in_use = b->heap_in_use();
    EXPECT_FALSE(b->load_module(kFixtures + "bench_tasks.mo", &error));
    EXPECT_NE(error.find("is loaded already"), std::string::npos) << error;
    EXPECT_EQ(b->modules().size(), 1u);
    EXPECT_EQ(b->heap_in_use(), in_use);
}

// The linker resolves a weak reference the host lacks to null: the module's
// init sees it absent, and says so through the firmware's printf.
TEST(Emulator, AWeakReferenceTheHostLacksIsNull) {
    auto b = boot_bench();
    ASSERT_TRUE(b);
    kxtest::TestHost host;
    host.serve(*b);
    std::string error;
    ASSERT_TRUE(b->load_module(kFixtures + "bench_weak.mo", &error)) << error;
    call(*b, b->modules().back().init, {});
    EXPECT_EQ(host.console, "optional service: absent\n");
}

// Without a host to serve it, a host operation fails the call and names itself.
TEST(Emulator, AHostOperationWithoutAHostFailsTheCall) {
    auto b = boot_bench();
    ASSERT_TRUE(b);
    std::string error;
    EXPECT_FALSE(b->call(b->host_symbol("msleep"), {5}, nullptr, &error));
    EXPECT_NE(error.find("host operation msleep called with no host to serve it"), std::string::npos) << error;
    // and the processor runs the next call as ever
    const uint32_t text = b->heap_alloc(8);
    b->wr32(text, 0x00636261);  // "abc"
    EXPECT_EQ(call(*b, b->host_symbol("strlen"), {text}), 3u);
}

TEST(Emulator, HeapRefusesWhatItCannotHold) {
    auto b = boot_bench();
    ASSERT_TRUE(b);
    const size_t before = b->heap_in_use();
    for (uint32_t size : {0xFFFFFFFFu, 0xFFFFFFF9u, 0x7FFFFFFFu, KXB_RAM_SIZE})
        EXPECT_EQ(b->heap_alloc(size), 0u) << size;
    uint32_t p = b->heap_alloc(32, 32);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(p % 32, 0u);
    EXPECT_EQ(b->heap_size_of(p), 32u);
    EXPECT_TRUE(b->heap_free(p));
    EXPECT_FALSE(b->heap_free(p)) << "a block is freed once";
    EXPECT_FALSE(b->heap_free(p + 8)) << "not the start of a block";
    EXPECT_EQ(b->heap_in_use(), before);
}

// The firmware's raw_get_pixel_ex on a frame packed here bit by bit, as the
// camera packs 14-bit values (eight pixels in seven 16-bit words, most
// significant bit first): whole rows (every phase of a group of eight, both row
// ends, the frame's first and last row), and every kind of position outside.
TEST(Emulator, RawPixelsUnpackAsTheCameraPacksThem) {
    auto b = boot_bench();
    ASSERT_TRUE(b);
    const uint32_t width = 1808, height = 37, pitch = width / 8 * 14;
    const uint32_t frame = b->heap_alloc(pitch * height, 32);
    ASSERT_NE(frame, 0u);
    std::mt19937 random(7);
    std::vector<uint16_t> values(size_t(width) * height);
    for (uint16_t& v : values)
        v = uint16_t(random() & 0x3FFF);
    std::vector<uint8_t> packed(size_t(pitch) * height, 0);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            for (uint32_t k = 0; k < 14; k++) {
                const uint32_t bit = (x % 8) * 14 + k;  // in the group, from the top of its first word
                const uint32_t word = y * pitch + x / 8 * 14 + bit / 16 * 2;
                if (values[size_t(y) * width + x] >> (13 - k) & 1)
                    packed[word + 1 - (bit % 16) / 8] |= uint8_t(0x80 >> (bit % 8));  // little-endian words
            }
    for (uint32_t i = 0; i < packed.size(); i += 4) {
        uint32_t w = 0;
        for (uint32_t k = 0; k < 4 && i + k < packed.size(); k++)
            w |= uint32_t(packed[i + k]) << (8 * k);
        b->wr32(frame + i, w);
    }
    const uint32_t info = b->host_symbol("raw_info");
    ASSERT_NE(info, 0u);
    b->wr32(info + 4, frame);
    b->wr32(info + 8, height);
    b->wr32(info + 12, width);
    b->wr32(info + 16, pitch);
    const uint32_t fn = b->host_symbol("raw_get_pixel_ex");
    for (uint32_t y : {0u, 5u, height / 2, height - 1})
        for (uint32_t x = 0; x < width; x++)
            ASSERT_EQ(call(*b, fn, {frame, x, y}), values[size_t(y) * width + x]) << x << "," << y;
    const uint32_t w = width, h = height;
    const std::vector<std::vector<uint32_t>> outside = {
        {frame, uint32_t(-1), 0}, {frame, w, 0},            {frame, w + 7, h - 1},       {frame, 0x80000000u, 0},
        {frame, 0, h},            {frame, 0, uint32_t(-1)}, {frame, w - 1, 0x80000000u}, {frame, w, h},
        {0, 0, 0},                {0, w - 1, h - 1}};
    for (const std::vector<uint32_t>& a : outside)
        EXPECT_EQ(call(*b, fn, a), 0u) << a[0] << " " << int32_t(a[1]) << "," << int32_t(a[2]);
}

}  // namespace
