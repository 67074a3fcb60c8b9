/* Float and double arguments and results: in registers and on the stack, mixed
   with ints and long longs (alignment of the pairs), recursion, function
   pointers, and doubles through a script's own variadic function. */
#include <stdarg.h>
int printf(const char *fmt, ...);

static float halve(float x) { return x / 2; }
static double scale(int n, double x) { return n * x; }
static double mix(int a, double b, int c, double d, float e, long long f)
{
    return a + b + c + d + e + f;
}
static double many(double a, double b, double c, double d, double e, float f, int g)
{
    return a - b + c - d + e - f + g;
}
static float fsum(float a, float b, float c, float d, float e, float f)
{
    return a + b + c + d + e + f;
}
static double power(double x, int n) { return n == 0 ? 1.0 : x * power(x, n - 1); }
static double apply(double (*fn)(int, double), int n, double x) { return fn(n, x); }
static double average(int n, ...)
{
    va_list ap;
    double s = 0;
    int i;
    va_start(ap, n);
    for (i = 0; i < n; i++)
        s += i % 2 ? va_arg(ap, int) : va_arg(ap, double);
    va_end(ap);
    return s / n;
}

int main(void)
{
    printf("halve %g %g\n", halve(5.0f), (double)halve(-0.75f));
    printf("scale %g\n", scale(3, 1.5));
    printf("mix %.3f\n", mix(1, 2.5, 3, 4.25, 0.5f, 10000000000LL));
    printf("many %.4f\n", many(1.5, 2.25, 3.125, 4.0625, 5.5, 0.25f, 7));
    printf("fsum %.2f\n", fsum(1, 2, 3, 4, 5.5f, 6.25f));
    printf("power %.10g %.10g\n", power(1.5, 10), power(-2.0, 7));
    printf("apply %g\n", apply(scale, -4, 2.5));
    printf("average %.4f\n", average(5, 1.5, 2, 3.25, 4, 5.0));
    printf("args %f %e %g %f\n", 1.0 / 3, -1.0e-7, 123456789.0, (double)halve(1));
    return 0;
}
