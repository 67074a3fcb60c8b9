// Sleeps until the host shuts down, ticking at every wake
#include <kx.h>
int main(void)
{
    int n = 0;
    for (;;) {
        msleep(100);
        printf("tick %d\n", ++n);
    }
    return 0;
}
