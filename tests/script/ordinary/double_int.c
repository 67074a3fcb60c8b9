/* Conversions between doubles and integers of every width, both ways. */
#include <stdint.h>
/* Each value is converted only to the integer types whose range holds it, since an out-of-range
   conversion is undefined; 9.2e18 therefore prints u64 alone, and the second half converts back. */
int printf(const char *fmt, ...);

int main(void)
{
    double vals[] = { 0.0, 1.75, -2.5, 1e10, -3.9e15, 9.2e18, 1.8e19 };
    int i;
    for (i = 0; i < 7; i++) {
        double d = vals[i];
        printf("%d:", i);
        if (d >= 0)
            printf(" u64=%llu", (unsigned long long)(uint64_t)d);
        if (d > -9.2e18 && d < 9.2e18)
            printf(" i64=%lld", (long long)(int64_t)d);
        if (d > -2e9 && d < 2e9)
            printf(" i32=%d", (int)d);
        if (d >= 0 && d < 4e9)
            printf(" u32=%u", (unsigned)d);
        printf("\n");
    }
    {
        uint64_t big = 18000000000000000000ULL;
        int64_t neg = -4611686018427387904LL;
        unsigned u = 4000000000U;
        /* 18000000000000000000 is exact as a double but not in a float's 24 significant bits, so f
           prints a rounded number. */
        float f = (float)big;
        printf("back %.1f %.1f %.1f %.1f\n", (double)big, (double)neg, (double)u, (double)f);
        printf("float %lld %llu\n", (long long)(int64_t)(float)-12345.75f,
               (unsigned long long)(uint64_t)(float)3.0e9f);
    }
    return 0;
}
