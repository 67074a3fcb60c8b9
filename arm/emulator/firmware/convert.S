@ Firmware: int and unsigned to double, as the run-time ABI names them.
@ The ARM946E-S has CLZ (ARMv5TE); libgcc's versions for the oldest ARM
@ normalise without it, a few times as many instructions. These replace them
@ (the build weakens libgcc's definitions). Every 32-bit value is exact.

        .syntax unified
        .arm
        .text

@ double __aeabi_ui2d(unsigned v), __floatunsidf: the result in r0 (low) and
@ r1 (high).
        .global __aeabi_ui2d
        .global __floatunsidf
        .type   __aeabi_ui2d, %function
        .type   __floatunsidf, %function
        .p2align 2
__aeabi_ui2d:
__floatunsidf:
        mov     ip, #0                  @ no sign
        b       1f
        .size   __aeabi_ui2d, . - __aeabi_ui2d
        .size   __floatunsidf, . - __floatunsidf

@ double __aeabi_i2d(int v), __floatsidf.
        .global __aeabi_i2d
        .global __floatsidf
        .type   __aeabi_i2d, %function
        .type   __floatsidf, %function
__aeabi_i2d:
__floatsidf:
        ands    ip, r0, #0x80000000     @ the sign
        rsbne   r0, r0, #0              @ the magnitude (INT_MIN: 0x80000000 as unsigned)
1:      cmp     r0, #0
        moveq   r1, #0                  @ +0
        bxeq    lr
        clz     r2, r0
        mov     r3, r0, lsl r2          @ the leading one at bit 31
        rsb     r2, r2, #0x400          @ the biased exponent, 1023 + 31 - clz
        add     r2, r2, #0x1E
        mov     r0, r3, lsl #21         @ the low 11 bits of the fraction
        mov     r3, r3, lsl #1          @ the leading one goes: it is implied
        orr     r1, ip, r3, lsr #12     @ the high 20 bits of the fraction
        orr     r1, r1, r2, lsl #20
        bx      lr
        .size   __aeabi_i2d, . - __aeabi_i2d
        .size   __floatsidf, . - __floatsidf
