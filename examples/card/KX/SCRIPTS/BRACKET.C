/* Exposure bracketing: pictures at equal steps of shutter speed around the
   current one, then the shutter speed as it was.

@title Shutter bracket
@param a Step (thirds of a stop)
@default a 3
@range a 1 9
@param b Pictures
@default b 3
@range b 2 9
*/
#include <kx.h>
#include <math.h>

extern int a, b;

int main(void)
{
    int base = get_shutter(), i, taken = 0;
    char path[64];
    printf("bracket: %d pictures, %d/3 stop apart, around %d us\n", b, a, base);
    for (i = 0; i < b; i++) {
        /* the steps run from -(b-1)/2 to +(b-1)/2, in thirds of a stop */
        double stops = (i - (b - 1) / 2.0) * a / 3.0;
        int want = (int)(base * pow(2.0, stops) + 0.5);
        int set = set_shutter(want);
        if (!set) {
            printf("bracket: %+.2f stops: %d us is outside the camera's range\n", stops, want);
            continue;
        }
        if (!take_picture(path, sizeof path)) {
            printf("bracket: %+.2f stops: no picture\n", stops);
            continue;
        }
        taken++;
        printf("bracket: %+.2f stops, %d us: %s\n", stops, set, path);
    }
    set_shutter(base);
    printf("bracket: %d pictures, shutter back to %d us\n", taken, get_shutter());
    return taken == b ? 0 : 1;
}
