@ Integer division by zero. libgcc's division helpers branch here on a zero
@ divisor (with lr still their caller's return address) and would return a
@ made-up quotient; the emulator makes it a fault of the calling task instead.
#include "arm/emulator/traps.h"

        .text
        .arm
        .align  2
        .global __aeabi_idiv0
        .global __aeabi_ldiv0
        .type   __aeabi_idiv0, %function
        .type   __aeabi_ldiv0, %function
__aeabi_idiv0:
__aeabi_ldiv0:
        ldr     pc, 1f
1:      .word   KXB_TRAP(KXB_T_DIV0)
        .size   __aeabi_idiv0, . - __aeabi_idiv0
        .size   __aeabi_ldiv0, . - __aeabi_ldiv0
