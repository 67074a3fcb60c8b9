/* The exposure value of the camera's settings and the same exposure at other
   apertures and ISO speeds: floating point on the camera.

@title Exposure calculator
@param a Exposure change (thirds of a stop)
@default a 0
@range a -9 9
*/
#include <kx.h>
#include <math.h>

extern int a;

static double log2_of(double x)
{
    return log(x) / M_LN2;
}

/* EV at ISO 100 of f-number n and exposure time t seconds at ISO s */
static double exposure_value(double n, double t, double s)
{
    return log2_of(n * n / t) - log2_of(s / 100.0);
}

int main(void)
{
    static const double f_numbers[] = { 2.8, 4.0, 5.6, 8.0, 11.0, 16.0 };
    double t = get_shutter() / 1e6, n = get_aperture() / 10.0, s = get_iso();
    double ev = exposure_value(n, t, s) - a / 3.0;
    int i;
    printf("f/%.1f, %g s, ISO %.0f: EV %.2f (change %+.2f)\n", n, t, s, ev, a / 3.0);
    for (i = 0; i < 6; i++) {
        /* the exposure time for the same EV at this aperture */
        double same = f_numbers[i] * f_numbers[i] / pow(2.0, ev + log2_of(s / 100.0));
        if (same >= 1.0)
            printf("  f/%-4.1f %5.1f s\n", f_numbers[i], same);
        else
            printf("  f/%-4.1f 1/%.0f s\n", f_numbers[i], 1.0 / same);
    }
    printf("  ISO 3200 at f/%.1f: 1/%.0f s\n", n, 1.0 / (n * n / pow(2.0, ev + log2_of(32.0))));
    return 0;
}
