#include "kx.h"

int main(void) {
    console_printf("a script with its console up\n");
    return 0;
}
