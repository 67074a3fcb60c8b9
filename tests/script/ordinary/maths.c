/* The small maths library: sqrt, pow, log, exp, floor, ceil, fabs, sin, cos,
   atan2 and fmod over ordinary and edge values, to the printed precision. */
#include <math.h>
int printf(const char *fmt, ...);

int main(void)
{
    static const double xs[] = { 0.0, 0.5, 1.0, 2.0, 10.0, 123.456, 1e-5, 1e10 };
    static const double angles[] = { 0.0, 0.5, 1.0, 3.14159265358979, -2.5, 10.0, 100.0 };
    int i;
    for (i = 0; i < 8; i++) {
        double x = xs[i];
        printf("x=%g sqrt %.9g exp %.9g", x, sqrt(x), x < 700 ? exp(x > 50 ? 50 : x) : 0.0);
        if (x > 0)
            printf(" log %.9g", log(x));
        printf(" pow %.9g\n", pow(x, 0.75));
    }
    for (i = 0; i < 7; i++)
        printf("a=%g sin %.9f cos %.9f\n", angles[i], sin(angles[i]), cos(angles[i]));
    printf("exp %.9g %.9g log %.9g\n", exp(-1.0), exp(-20.5), log(0.001));
    printf("floor %g %g %g ceil %g %g %g\n", floor(2.7), floor(-2.7), floor(-3.0),
           ceil(2.1), ceil(-2.1), ceil(5.0));
    printf("fabs %g %g fmod %g %g\n", fabs(-4.5), fabs(3.0), fmod(10.5, 3.0), fmod(-7.0, 2.5));
    printf("atan2 %.9f %.9f %.9f %.9f %.9f\n", atan2(1.0, 1.0), atan2(1.0, -1.0),
           atan2(-1.0, -1.0), atan2(-2.0, 0.5), atan2(0.0, -1.0));
    printf("sqrt2 %.15f pi %.15f\n", sqrt(2.0), 4 * atan2(1.0, 1.0));
    return 0;
}
