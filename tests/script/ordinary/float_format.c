/* Doubles through the C library and through a script's own variadic function:
   printf and snprintf with %f, %e and %g, strtod, and va_arg of a double. */
#include <stdarg.h>
#include <stddef.h>
int printf(const char *fmt, ...);
int snprintf(char *buf, size_t size, const char *fmt, ...);
double strtod(const char *text, char **end);

static double mean(int n, ...)
{
    va_list ap;
    double sum = 0;
    int i;
    va_start(ap, n);
    for (i = 0; i < n; i++)
        sum += va_arg(ap, double);
    va_end(ap);
    return sum / n;
}

int main(void)
{
    char buf[48];
    double d = strtod("2.5e3xyz", NULL);
    snprintf(buf, sizeof buf, "%06.2f|%.3e|%g", 3.14159, 12345.678, 0.0001);
    printf("%s\n", buf);
    printf("strtod %.1f mean %.4f\n", d, mean(4, 1.0, 2.5, -3.25, 10.0));
    printf("%5.1f%%\n", 99.44);
    return 0;
}
