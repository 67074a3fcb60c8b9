/* 64-bit integer arithmetic: products, division and remainder both signed and
   unsigned, shifts, comparisons and conversions to and from 32 bits. */
#include <stdint.h>
#include <limits.h>
/* Operands wider than 32 bits make each operation depend on both halves, and the results are
   printed in decimal and hex. */
int printf(const char *fmt, ...);

int main(void)
{
    int64_t a = 123456789012345LL, b = -987654321LL;
    uint64_t u = 0xFEDCBA9876543210ULL, v = 1000003ULL;
    int n = 13;
    /* The shift gives 964506164158, too wide for 32 bits; the low half reads as -1861477442. */
    int32_t narrow = (int32_t)(a >> 7);
    printf("mul %lld\n", (long long)(a * 3 + b));
    /* Division truncates toward zero: -124999, remainder 986541666. */
    printf("div %lld %lld\n", (long long)(a / b), (long long)(a % b));
    printf("udiv %llu %llu\n", (unsigned long long)(u / v), (unsigned long long)(u % v));
    printf("shift %lld %llu %lld\n", (long long)(b >> n), (unsigned long long)(u >> n),
           (long long)(a << n));
    printf("cmp %d %d %d\n", a > b, u > (uint64_t)a, (int64_t)u < 0);
    /* Widened before doubling, giving -4294967296 without overflow. */
    printf("narrow %d widen %lld\n", (int)narrow, (long long)(int64_t)INT_MIN * 2);
    printf("max %lld min %lld umax %llu\n", (long long)INT64_MAX, (long long)INT64_MIN,
           (unsigned long long)UINT64_MAX);
    printf("hex %llx %llX\n", (unsigned long long)u, (unsigned long long)(u ^ v));
    return 0;
}
