/* printf and snprintf of floating point: %f, %e, %g in upper and lower case
   with widths, precision, flags, and small, large, negative and rounding values. */
#include <stdio.h>

static volatile double big = 1e300;

int main(void)
{
    static const double v[] = { 0.0, 1.0, -1.5, 0.125, 2.675, 1234567.891, 1e-10, -6.02e23, 0.1 };
    char buf[64];
    int i;
    for (i = 0; i < 9; i++)
        printf("[%f] [%.0f] [%10.3f] [%-10.2f] [%e] [%.2E] [%g] [%G] [%+.3g] [%#g]\n",
               v[i], v[i], v[i], v[i], v[i], v[i], v[i], v[i], v[i], v[i]);
    i = snprintf(buf, sizeof buf, "%08.3f|%.12g|%5.1e", -3.14159, 2.0 / 3, 99999.0);
    printf("%d %s\n", i, buf);
    printf("%.20f\n", 0.1);
    printf("%f %f %e\n", (float)16777216.5, big * 1e10, -big * 1e10);
    return 0;
}
