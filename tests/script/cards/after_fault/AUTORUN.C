// Faults at once: 10 / z with z == 0 (on both processors)
#include <kx.h>
int divide(int a, int b)
{
    return a / b;
}
int main(void)
{
    int z = 0;
    printf("about to fault\n");
    printf("%d\n", divide(10, z));
    return 0;
}
