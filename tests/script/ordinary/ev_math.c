/* Exposure arithmetic in EV steps, as a bracketing planner does it: exposure
   values of aperture, shutter and ISO, shutter speeds a number of stops away,
   rounding to third stops, and a sunset ramp spread over a number of shots. */
#include <math.h>
int printf(const char *fmt, ...);

static double ev(double f_number, double seconds, int iso)
{
    return log(f_number * f_number / seconds) / log(2.0) - log(iso / 100.0) / log(2.0);
}

static double thirds(double stops)
{
    return floor(stops * 3.0 + 0.5) / 3.0;
}

int main(void)
{
    static const double apertures[] = { 1.4, 2.8, 5.6, 8.0, 16.0 };
    static const double shutters[] = { 1.0 / 4000, 1.0 / 125, 1.0 / 30, 0.5, 15.0 };
    static const int isos[] = { 100, 400, 3200 };
    int i, n;
    for (i = 0; i < 5; i++)
        printf("f/%.1f %gs ISO %d: EV %.2f\n", apertures[i], shutters[i], isos[i % 3],
               ev(apertures[i], shutters[i], isos[i % 3]));
    for (n = -3; n <= 3; n++) {
        double t = (1.0 / 125) * pow(2.0, n / 3.0);
        printf("%+d/3 stop: 1/%.0f s (%.6f)\n", n, 1.0 / t, t);
    }
    printf("thirds %.4f %.4f %.4f\n", thirds(0.4), thirds(-1.2), thirds(2.51));
    /* from 1/1000 s to 2 s in 7 shots, equal steps in EV */
    {
        double from = log(1.0 / 1000) / log(2.0), to = log(2.0) / log(2.0);
        double step = (to - from) / 6;
        for (n = 0; n < 7; n++)
            printf("shot %d: %.5f s\n", n, pow(2.0, from + n * step));
    }
    return 0;
}
