// Prints a symbol bound to address 0
#include <kx.h>
extern char zero_sym[];
int main(void)
{
    printf("zero_sym at %ld\n", (long)zero_sym);
    return 0;
}
