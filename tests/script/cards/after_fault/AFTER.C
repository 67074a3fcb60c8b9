// Runs after the fault
#include <kx.h>
int main(void)
{
    printf("after ran\n");
    return 0;
}
