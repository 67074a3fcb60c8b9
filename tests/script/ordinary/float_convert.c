/* Conversions between floating point and integers both ways, negative and large
   values included, and between float and double. */
#include <stdint.h>
int printf(const char *fmt, ...);

static volatile double vd[] = { 0.0, -0.0, 0.5, -0.5, 1.999, -1.999, 2147483647.0,
                                -2147483648.0, 4294967295.0, 1e15, -9.0e18 };
static volatile int vi[] = { 0, 1, -1, 2147483647, -2147483647 - 1, 16777217 };
static volatile unsigned vu[] = { 0u, 3000000000u, 4294967295u };
static volatile long long vl[] = { 9007199254740993LL, -9007199254740993LL, -1LL };
static volatile unsigned long long vul[] = { 18446744073709551615ULL, 9223372036854775808ULL };

int main(void)
{
    int i;
    for (i = 0; i < 11; i++) {
        double d = vd[i];
        long long l = (long long)d;
        printf("%g -> ll %lld", d, l);
        if (d > -2147483649.0 && d < 2147483648.0)
            printf(" int %d", (int)d);
        if (d >= 0 && d < 4294967296.0)
            printf(" unsigned %u", (unsigned)d);
        printf(" float %.9g\n", (double)(float)d);
    }
    for (i = 0; i < 6; i++)
        printf("int %d -> %.1f %.1f\n", vi[i], (double)vi[i], (double)(float)vi[i]);
    for (i = 0; i < 3; i++)
        printf("unsigned %u -> %.1f\n", vu[i], (double)vu[i]);
    for (i = 0; i < 3; i++)
        printf("ll %lld -> %.1f %.1f\n", vl[i], (double)vl[i], (double)(float)vl[i]);
    for (i = 0; i < 2; i++)
        printf("ull %llu -> %.1f %llu\n", vul[i], (double)vul[i],
               (unsigned long long)(double)(vul[i] / 2));
    {
        volatile float f = 0.1f;
        double back = f;
        short s = (short)(-1234.9 + vd[0]);
        signed char c = (signed char)(100.7 + vd[0]);
        printf("0.1f %.17g %.9g short %d char %d\n", back, (double)(float)(back * 3), s, c);
    }
    return 0;
}
