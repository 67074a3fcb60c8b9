@ Firmware: the double comparisons a module calls for ==, <, <=, >= and
@ > (run-time ABI names), each answering 0 or 1 in one routine. libgcc's own
@ reach the same answer through two more calls; these replace them (the build
@ weakens libgcc's definitions), its flag-setting variants stay as they are.
@
@ Operands: a in r0 (low word) and r1 (high word), b in r2 and r3. A NaN is
@ unordered: every comparison with it answers 0. +0 and -0 are equal.

        .syntax unified
        .arm
        .text

@ Z set when a or b has an exponent of all ones (infinity or NaN).
.macro  kxfw_any_special
        mov     ip, r1, lsl #1
        mvns    ip, ip, asr #21
        movne   ip, r3, lsl #1
        mvnsne  ip, ip, asr #21
.endm

@ To \ordered when neither operand is a NaN, else answers 0.
.macro  kxfw_nan_check ordered
        mov     ip, r1, lsl #1
        mvns    ip, ip, asr #21
        bne     1f
        orrs    ip, r0, r1, lsl #12
        movne   r0, #0
        bxne    lr
1:      mov     ip, r3, lsl #1
        mvns    ip, ip, asr #21
        bne     \ordered
        orrs    ip, r2, r3, lsl #12
        beq     \ordered
        mov     r0, #0
        bx      lr
.endm

@ A sign-and-magnitude double in \lo:\hi becomes a two's complement 64-bit
@ integer of the same order (-0 becomes 0, as +0 is).
.macro  kxfw_to_int lo, hi
        cmp     \hi, #0
        bge     2f
        bic     \hi, \hi, #0x80000000
        rsbs    \lo, \lo, #0
        rsc     \hi, \hi, #0
2:
.endm

@ One ordered comparison: flags of x - y as 64-bit signed integers, then
@ r0 = 1 under condition \yes.
.macro  kxfw_ordered name, xl, xh, yl, yh, yes, no
        .global \name
        .type   \name, %function
        .p2align 2
\name:
        kxfw_any_special
        beq     3f
4:      kxfw_to_int r0, r1
        kxfw_to_int r2, r3
        subs    ip, \xl, \yl
        sbcs    ip, \xh, \yh
        mov\yes r0, #1
        mov\no  r0, #0
        bx      lr
3:      kxfw_nan_check 4b
        .size   \name, . - \name
.endm

        kxfw_ordered __aeabi_dcmplt, r0, r1, r2, r3, lt, ge  @ a - b < 0
        kxfw_ordered __aeabi_dcmpge, r0, r1, r2, r3, ge, lt  @ a - b >= 0
        kxfw_ordered __aeabi_dcmpgt, r2, r3, r0, r1, lt, ge  @ b - a < 0
        kxfw_ordered __aeabi_dcmple, r2, r3, r0, r1, ge, lt  @ b - a >= 0

@ int __aeabi_dcmpeq(double a, double b): the same bits and no NaN, or both zero.
        .global __aeabi_dcmpeq
        .type   __aeabi_dcmpeq, %function
        .p2align 2
__aeabi_dcmpeq:
        teq     r1, r3
        teqeq   r0, r2
        bne     5f
        mov     ip, r1, lsl #1
        cmn     ip, #0x00200000         @ carry: exponent all ones
        movcc   r0, #1
        bxcc    lr
        orrs    ip, r0, r1, lsl #12     @ infinity equals itself, a NaN nothing
        moveq   r0, #1
        movne   r0, #0
        bx      lr
5:      orr     ip, r0, r2
        orr     ip, ip, r1, lsl #1
        orrs    ip, ip, r3, lsl #1      @ +0 and -0
        moveq   r0, #1
        movne   r0, #0
        bx      lr
        .size   __aeabi_dcmpeq, . - __aeabi_dcmpeq
