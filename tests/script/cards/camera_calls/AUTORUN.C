// The camera's functions of kx.h and their checks
#include <kx.h>

int main(void)
{
    char path[64];
    unsigned t0;
    printf("iso %d shutter %d aperture %d\n", get_iso(), get_shutter(), get_aperture());
    printf("set_iso 800 %d, 900 %d, 50 %d, 51200 %d; now %d\n", set_iso(800), set_iso(900),
           set_iso(50), set_iso(51200), get_iso());
    printf("set_shutter 8100 %d, 60 s %d, 100 %d; now %d\n", set_shutter(8100), set_shutter(60000000),
           set_shutter(100), get_shutter());
    printf("set_aperture 50 %d, 10 %d; now %d\n", set_aperture(50), set_aperture(10), get_aperture());
    printf("press half %d held %d", press_button("half"), button_pressed("half"));
    printf(" release %d held %d\n", release_button("half"), button_pressed("half"));
    printf("unknown button %d %d %d %d\n", press_button("zoom"), release_button(""), click_button("shutter"),
           button_pressed("HALF"));
    {
        int before = movie_recording(), started, stopped;
        movie_start();
        started = movie_recording();
        movie_stop();
        stopped = movie_recording();
        printf("recording %d started %d stopped %d\n", before, started, stopped);
    }
    t0 = get_ms_clock();
    msleep(200);
    printf("clock %s\n", get_ms_clock() - t0 >= 200 ? "advanced" : "stuck");
    printf("picture %d %s\n", take_picture(path, sizeof path), path);
    return 0;
}
