// The maths functions the runner carries for scripts, against the desktop's C
// library: within two units in the last place over ordinary, edge and random
// values (what a script prints to 15 digits agrees), and the IEEE special cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "script/script_library.h"

namespace {

using unary = double (*)(double);
using binary = double (*)(double, double);

kx_word carried(const char* name) {
    int n = 0;
    const script_carried* c = script_library(&n);
    for (int i = 0; i < n; i++)
        if (strcmp(c[i].name, name) == 0) return c[i].address;
    ADD_FAILURE() << name << " is not carried";
    return 0;
}

// Distance in units in the last place; NaNs are equal to each other.
double ulps(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : 1e9;
    if (a == b) return 0;
    if (std::isinf(a) || std::isinf(b)) return 1e9;
    double unit = std::nextafter(std::fabs(b), INFINITY) - std::fabs(b);
    return std::fabs(a - b) / unit;
}

struct Case {
    const char* name;
    double (*libm)(double);
    double lo, hi;  // the range of the random sweep
    double largest;  // the largest magnitude the function is accurate for
};

TEST(ScriptLibrary, MathsAgreeWithTheCLibraryToTwoUlps) {
    const Case cases[] = {
        {"sqrt", [](double x) { return std::sqrt(x); }, 0, 1e12, HUGE_VAL},
        {"exp", [](double x) { return std::exp(x); }, -700, 700, HUGE_VAL},
        {"log", [](double x) { return std::log(x); }, 1e-300, 1e300, HUGE_VAL},
        // sin and cos: exact reduction below about a million and a half
        {"sin", [](double x) { return std::sin(x); }, -1e6, 1e6, 1e6},
        {"cos", [](double x) { return std::cos(x); }, -1e6, 1e6, 1e6},
        {"fabs", [](double x) { return std::fabs(x); }, -1e10, 1e10, HUGE_VAL},
        {"ceil", [](double x) { return std::ceil(x); }, -1e6, 1e6, HUGE_VAL},
    };
    const double fixed[] = {0.0, -0.0, 0.5, 1.0, 2.0, 10.0, 0.1, 1e-5, 123.456, 1e10, 3.14159265358979,
                            -2.5, 1e-310, 4.9e-324, 1.7e308, 709.7, -745.0, 0.69314718055994531};
    std::mt19937_64 rng(30);
    for (const Case& c : cases) {
        unary ours = (unary)carried(c.name);
        ASSERT_TRUE(ours);
        double worst = 0, at = 0;
        auto check = [&](double x) {
            if (std::fabs(x) > c.largest) {
                double v = ours(x);  // beyond: a value in range, never garbage
                EXPECT_TRUE(std::fabs(v) <= 1.0) << c.name << "(" << x << ") = " << v;
                return;
            }
            double e = ulps(ours(x), c.libm(x));
            if (e > worst) worst = e, at = x;
        };
        for (double x : fixed) check(x), check(-x);
        std::uniform_real_distribution<double> d(c.lo, c.hi);
        for (int i = 0; i < 20000; i++) check(d(rng));
        // logarithmic spread for the functions of positive numbers
        for (int i = 0; i < 20000; i++) check(std::ldexp(1.0 + double(rng() % 1000) / 1000, int(rng() % 2000) - 1000));
        EXPECT_LE(worst, 2.0) << c.name << " is " << worst << " ulps off at " << at;
    }
}

TEST(ScriptLibrary, Atan2AgreesInEveryQuadrantAndAtTheAxes) {
    binary ours = (binary)carried("atan2");
    ASSERT_TRUE(ours);
    const double inf = std::numeric_limits<double>::infinity();
    const double special[] = {0.0, -0.0, 1.0, -1.0, 0.5, -3.0, 1e300, -1e-300, inf, -inf};
    for (double y : special)
        for (double x : special)
            EXPECT_LE(ulps(ours(y, x), std::atan2(y, x)), 2.0) << "atan2(" << y << ", " << x << ")";
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> d(-100, 100);
    double worst = 0;
    for (int i = 0; i < 20000; i++) {
        double y = d(rng), x = d(rng);
        worst = std::max(worst, ulps(ours(y, x), std::atan2(y, x)));
    }
    EXPECT_LE(worst, 2.0);
}

TEST(ScriptLibrary, SpecialValuesAreTheIeeeOnes) {
    unary sqrt_ = (unary)carried("sqrt"), log_ = (unary)carried("log"), exp_ = (unary)carried("exp");
    unary sin_ = (unary)carried("sin");
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    EXPECT_TRUE(std::isnan(sqrt_(-1.0)));
    EXPECT_TRUE(std::signbit(sqrt_(-0.0)));
    EXPECT_EQ(sqrt_(inf), inf);
    EXPECT_EQ(log_(0.0), -inf);
    EXPECT_TRUE(std::isnan(log_(-1e-9)));
    EXPECT_EQ(exp_(1000), inf);
    EXPECT_EQ(exp_(-1000), 0.0);
    EXPECT_EQ(exp_(-inf), 0.0);
    EXPECT_TRUE(std::isnan(exp_(nan)));
    EXPECT_TRUE(std::isnan(sin_(inf)));
}

TEST(ScriptLibrary, IntegersAndStrings) {
    auto abs_ = (int (*)(int))carried("abs");
    auto labs_ = (long (*)(long))carried("labs");
    auto strncat_ = (char* (*)(char*, const char*, size_t))carried("strncat");
    auto memchr_ = (void* (*)(const void*, int, size_t))carried("memchr");
    EXPECT_EQ(abs_(-5), 5);
    EXPECT_EQ(abs_(std::numeric_limits<int>::min()), std::numeric_limits<int>::min());
    EXPECT_EQ(labs_(-7000000000L), 7000000000L);
    char buf[16] = "ab";
    EXPECT_STREQ(strncat_(buf, "cdef", 2), "abcd");
    EXPECT_STREQ(strncat_(buf, "", 5), "abcd");
    const char text[] = {'x', 0, 'y'};
    EXPECT_EQ(memchr_(text, 'y', 3), text + 2) << "past a NUL";
    EXPECT_EQ(memchr_(text, 'y', 2), nullptr);
}

}  // namespace
