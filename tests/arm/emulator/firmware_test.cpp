// The firmware's own C library and compiler helpers, run on the emulated
// ARM946E-S against the host's answers; and the emulator's profile of a run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "tests/support/built_bench.h"

namespace {

std::unique_ptr<kxb::Bench> boot() { return kxtest::boot_bench(); }

uint32_t call(kxb::Bench& b, const char* fn, const std::vector<uint32_t>& args) {
    uint32_t r = 0;
    std::string error;
    uint32_t a = b.symbol(fn);
    EXPECT_NE(a, 0u) << fn;
    EXPECT_TRUE(b.call(a, args, &r, &error)) << fn << ": " << error;
    return r;
}

// Guest bytes through word accesses (the emulator's memory interface).
std::vector<uint8_t> read_bytes(const kxb::Bench& b, uint32_t at, uint32_t n) {
    std::vector<uint8_t> out(n);
    for (uint32_t i = 0; i < n; i++)
        out[i] = uint8_t(b.rd32((at + i) & ~3u) >> (8 * ((at + i) & 3)));
    return out;
}

void write_bytes(kxb::Bench& b, uint32_t at, const std::vector<uint8_t>& bytes) {
    for (uint32_t i = 0; i < bytes.size(); i++) {
        uint32_t a = (at + i) & ~3u, shift = 8 * ((at + i) & 3);
        b.wr32(a, (b.rd32(a) & ~(0xFFu << shift)) | (uint32_t(bytes[i]) << shift));
    }
}

// Every length up to 80 from every alignment of both pointers, against the
// host's result on the same bytes; the bytes around the destination untouched.
TEST(Firmware, MemoryFunctionsAtEveryAlignmentAndLength) {
    auto b = boot();
    constexpr uint32_t kSize = 256;
    uint32_t buf = call(*b, "malloc", {kSize});
    ASSERT_NE(buf, 0u);
    std::vector<uint8_t> start(kSize);
    for (uint32_t i = 0; i < kSize; i++)
        start[i] = uint8_t(i * 37 + 11);
    struct Op {
        const char* fn;
        bool overlapping;
    };
    for (Op op : {Op{"memcpy", false}, Op{"memmove", false}, Op{"memmove", true}, Op{"memset", false}})
        for (uint32_t n = 0; n <= 80; n++)
            for (uint32_t da = 0; da < 4; da++)
                for (uint32_t sa = 0; sa < 4; sa++) {
                    // Apart: dst at 8, src at 128; overlapping: src 0-9 bytes either side of dst.
                    uint32_t dst = (op.overlapping ? 64 : 8) + da;
                    uint32_t src = op.overlapping ? (sa & 1 ? dst + sa * 3 : dst - sa * 3) : 128 + sa;
                    write_bytes(*b, buf, start);
                    std::vector<uint8_t> want = start;
                    uint32_t r;
                    if (std::string(op.fn) == "memset") {
                        r = call(*b, op.fn, {buf + dst, 0xA5u | (sa + 1) << 8, n});  // only the low byte counts
                        memset(want.data() + dst, 0xA5, n);
                    } else {
                        r = call(*b, op.fn, {buf + dst, buf + src, n});
                        memmove(want.data() + dst, want.data() + src, n);
                    }
                    ASSERT_EQ(r, buf + dst) << op.fn;
                    ASSERT_EQ(read_bytes(*b, buf, kSize), want)
                        << op.fn << " n " << n << " dst " << dst << " src " << src;
                }
}

TEST(Firmware, MemcmpOrdersByTheFirstDifferingUnsignedByte) {
    auto b = boot();
    uint32_t buf = call(*b, "malloc", {128});
    ASSERT_NE(buf, 0u);
    for (uint32_t n = 0; n <= 40; n++)
        for (uint32_t a = 0; a < 4; a++)
            for (uint32_t differ : {0u, 1u, 3u, 4u, 7u, 39u}) {
                std::vector<uint8_t> x(n), y(n);
                for (uint32_t i = 0; i < n; i++)
                    x[i] = y[i] = uint8_t('a' + i);
                if (differ < n)
                    y[differ] = 0xF0;  // above every byte of x: unsigned order
                write_bytes(*b, buf + a, x);
                write_bytes(*b, buf + 64, y);
                int32_t got = int32_t(call(*b, "memcmp", {buf + a, buf + 64, n}));
                int want = n ? memcmp(x.data(), y.data(), n) : 0;
                ASSERT_EQ(got < 0, want < 0) << "n " << n << " align " << a << " differ " << differ;
                ASSERT_EQ(got == 0, want == 0) << "n " << n << " align " << a << " differ " << differ;
                int32_t back = int32_t(call(*b, "memcmp", {buf + 64, buf + a, n}));
                ASSERT_EQ(back > 0, want < 0);
            }
}

// Each comparison helper on pairs of zeros, denormals, normals, infinities and
// NaNs of both signs answers what the host's comparisons answer.
TEST(Firmware, DoubleComparisonsAnswerAsTheHostDoes) {
    auto b = boot();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double values[] = {0.0, -0.0, tiny, -tiny, 1.0, -1.0, 1.5, -1.5, 2.0, 1e300, -1e300, 4294967296.0,
                             4294967297.0, -4294967297.0, inf, -inf, nan, -nan, std::nextafter(1.0, 2.0)};
    struct Helper {
        const char* fn;
        bool (*host)(double, double);
    };
    const Helper helpers[] = {
        {"__aeabi_dcmpeq", [](double x, double y) { return x == y; }},
        {"__aeabi_dcmplt", [](double x, double y) { return x < y; }},
        {"__aeabi_dcmple", [](double x, double y) { return x <= y; }},
        {"__aeabi_dcmpge", [](double x, double y) { return x >= y; }},
        {"__aeabi_dcmpgt", [](double x, double y) { return x > y; }},
    };
    auto words = [](double d, uint32_t* lo, uint32_t* hi) {
        uint64_t u;
        memcpy(&u, &d, 8);
        *lo = uint32_t(u);
        *hi = uint32_t(u >> 32);
    };
    for (const Helper& h : helpers)
        for (double x : values)
            for (double y : values) {
                uint32_t xl, xh, yl, yh;
                words(x, &xl, &xh);
                words(y, &yl, &yh);
                EXPECT_EQ(call(*b, h.fn, {xl, xh, yl, yh}), h.host(x, y) ? 1u : 0u) << h.fn << "(" << x << ", " << y << ")";
            }
}

// Whole numbers to double: every bit of the result as the host converts.
TEST(Firmware, IntegersToDoubleAreExact) {
    auto b = boot();
    std::vector<uint32_t> values = {0, 1, 2, 3, 7, 10, 255, 256, 1000, 0x7FFFFFFF, 0x80000000u, 0x80000001u,
                                    0xFFFFFFFFu, 0xFFFFFFFEu, 0x00100000, 0x001FFFFF, 0x12345678, 0xDEADBEEFu};
    for (uint32_t v = 1; v; v <<= 1)
        values.push_back(v), values.push_back(v - 1), values.push_back(~v);
    auto bits = [](double d) {
        uint64_t u;
        memcpy(&u, &d, 8);
        return u;
    };
    for (uint32_t v : values)
        for (const char* fn : {"__aeabi_i2d", "__floatsidf", "__aeabi_ui2d", "__floatunsidf"}) {
            const bool is_signed = strcmp(fn, "__aeabi_i2d") == 0 || strcmp(fn, "__floatsidf") == 0;
            uint64_t want = bits(is_signed ? double(int32_t(v)) : double(v));
            uint32_t lo = 0, hi = 0;
            std::string error;
            ASSERT_TRUE(b->call(b->symbol(fn), {v}, &lo, &error, &hi)) << fn << ": " << error;
            EXPECT_EQ((uint64_t(hi) << 32) | lo, want) << fn << "(" << v << ")";
        }
}

// Division: every bit of the quotient as the host divides (correctly rounded,
// ties to even), for random operands, ones at the edges of the exponent range
// (subnormal results, overflow), short significands (exact quotients), divisors
// near a power of two, and the special values; NaNs only as NaNs.
TEST(Firmware, DivisionIsCorrectlyRounded) {
    auto b = boot();
    auto bits = [](double d) {
        uint64_t u;
        memcpy(&u, &d, 8);
        return u;
    };
    auto from = [](uint64_t u) {
        double d;
        memcpy(&d, &u, 8);
        return d;
    };
    std::vector<std::pair<double, double>> cases;
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double special[] = {0.0, -0.0, inf, -inf, nan, 1.0, -3.0, 0.1, 7.0, 4.9e-324, 2.2250738585072014e-308,
                              1.7976931348623157e308};
    for (double x : special)
        for (double y : special) cases.push_back({x, y});
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&seed] {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return seed;
    };
    const uint64_t sign_frac = 0x800FFFFFFFFFFFFFull;
    for (int i = 0; i < 6000; i++) {
        uint64_t u = next(), v = next();
        switch (i % 6) {
        case 0: u &= sign_frac; break;  // subnormal dividend
        case 1: v &= sign_frac; break;  // subnormal divisor
        case 2: u = (u & sign_frac) | (next() % 60 + 1) << 52, v = (v & sign_frac) | (2000 + next() % 40) << 52; break;
        case 3: u = (u & sign_frac) | (2000 + next() % 46) << 52, v = (v & sign_frac) | (next() % 60 + 1) << 52; break;
        case 4: u &= ~0xFFFFFFFFull, v &= ~0xFFFFFFFFFull; break;
        default: v = (v & 0xFFF0000000000000ull) | (next() % 16); break;
        }
        cases.push_back({from(u), from(v)});
    }
    for (const char* fn : {"__aeabi_ddiv", "__divdf3"})
        for (auto [x, y] : cases) {
            uint64_t a = bits(x), d = bits(y);
            uint32_t lo = 0, hi = 0;
            std::string error;
            ASSERT_TRUE(b->call(b->symbol(fn), {uint32_t(a), uint32_t(a >> 32), uint32_t(d), uint32_t(d >> 32)},
                                &lo, &error, &hi))
                << fn << ": " << error;
            double have = from((uint64_t(hi) << 32) | lo), want = x / y;
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(have)) << fn << "(" << x << ", " << y << ")";
            else
                EXPECT_EQ(bits(have), bits(want)) << fn << "(" << std::hexfloat << x << ", " << y << ") = " << have;
        }
}

// The profile names the module's functions by its symbol table and counts
// their entries; the host operations they call have lines of their own.
TEST(Profile, CountsInstructionsAndEntriesPerFunction) {
    auto b = boot();
    ASSERT_TRUE(b);
    b->enable_profile();
    kxtest::TestHost host;
    host.serve(*b);
    std::string error;
    ASSERT_TRUE(b->load_module(KX_ARM_TARGET_DIR "/modules/demoplug.mo", &error)) << error;
    const kxb::Module& m = b->modules().back();
    ASSERT_TRUE(b->call(m.init, {}, nullptr, &error)) << error;
    for (const kxb::Callback& c : m.cbrs)  // each callback once, as the host calls them
        ASSERT_TRUE(b->call(c.handler, {0}, nullptr, &error)) << c.name << ": " << error;
    const uint64_t ran = b->instructions();
    std::vector<kxb::Bench::ProfileLine> p = b->profile();
    ASSERT_FALSE(p.empty());
    uint64_t total = 0;
    const kxb::Bench::ProfileLine* init = nullptr;
    for (const kxb::Bench::ProfileLine& l : p) {
        total += l.instructions;
        if (l.function == "testplug_init (demoplug.mo)")
            init = &l;
    }
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init->entries, 1u);
    bool host_line = false;
    for (const kxb::Bench::ProfileLine& l : p)
        host_line |= l.function.rfind("host operation ", 0) == 0;
    EXPECT_TRUE(host_line) << "the host operations it called have lines of their own";
    EXPECT_GT(init->instructions, 0u);
    EXPECT_LE(total, ran);  // the boot before the profile started is not in it
    for (size_t i = 1; i < p.size(); i++)
        EXPECT_GE(p[i - 1].instructions, p[i].instructions);
    // Reading it again loses nothing.
    std::vector<kxb::Bench::ProfileLine> again = b->profile();
    EXPECT_EQ(again.size(), p.size());
}

}  // namespace
