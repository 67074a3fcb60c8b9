// Ends with exit(3) from a nested call
#include <kx.h>
#include <stdlib.h>

static void give_up(int depth)
{
    if (depth == 0) {
        printf("before exit\n");
        exit(3);
    }
    give_up(depth - 1);
}

int main(void)
{
    give_up(4);
    printf("not reached\n");
    return 0;
}
