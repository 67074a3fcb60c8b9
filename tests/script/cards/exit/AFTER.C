// Runs after the exit
#include <kx.h>
int main(void)
{
    printf("after ran\n");
    return 0;
}
