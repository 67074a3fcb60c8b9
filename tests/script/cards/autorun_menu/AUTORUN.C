// Runs at load
#include <kx.h>
int main(void)
{
    printf("autorun ran\n");
    return 0;
}
