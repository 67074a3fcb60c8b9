// Runs for three seconds
#include <kx.h>
int main(void)
{
    int i;
    for (i = 0; i < 30; i++)
        msleep(100);
    printf("long script done\n");
    return 0;
}
