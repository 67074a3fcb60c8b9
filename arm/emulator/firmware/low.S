@ The camera-like low memory: an interrupt handler below 0x1000 that writes into
@ the first 4 KB and returns through the full and the short return instruction,
@ the free-space marker after its code, and the interrupt controller's source
@ word the emulator sets before it raises an interrupt.
@
@ Sources (kxfw_irq_source): KXFW_IRQ_SHORT is served on the short path (short
@ frame, interrupts stay masked); KXFW_IRQ_NESTING on the full path, which
@ unmasks interrupts for a while, so a further pending one nests. Every visit
@ reports to the emulator (KXB_T_IRQ_SEEN with a tag in r0) so tests can see the
@ state inside the handler.
#include "arm/emulator/traps.h"

        .section .low, "ax"
        .arm
        .align  2
        .global kxfw_camera_irq
        .type   kxfw_camera_irq, %function
kxfw_camera_irq:
        sub     lr, lr, #4
        stmfd   sp!, {r0-r4, r12, lr}   @ the short frame
        ldr     r0, 8f
        ldr     r1, [r0]                @ source
        ldr     r2, 9f
        ldr     r3, [r2]
        add     r3, r3, #1
        str     r3, [r2]                @ kxfw_irq_count: low memory
        tst     r1, #KXFW_IRQ_NESTING
        bne     1f
        mov     r0, #KXFW_TAG_SHORT
        ldr     r12, 7f
        blx     r12
        .word   0xE8FD901F              @ LDMFD SP!, {R0-R4, R12, PC}^

1:      ldmfd   sp!, {r0-r4, r12, lr}   @ the full frame instead
        stmfd   sp!, {lr}
        stmfd   sp!, {r0-r12, lr}
        mrs     r0, spsr
        stmfd   sp!, {r0}
        mrs     r1, cpsr
        bic     r1, r1, #0x80
        msr     cpsr_c, r1              @ a pending interrupt nests here
        ldr     r2, 9f
        ldr     r3, [r2, #4]
        add     r3, r3, #1
        str     r3, [r2, #4]            @ kxfw_irq_count + 4: written unmasked
        mov     r0, #KXFW_TAG_NESTING
        ldr     r12, 7f
        blx     r12
        mrs     r1, cpsr
        orr     r1, r1, #0x80
        msr     cpsr_c, r1
        ldr     r2, 9f
        ldr     r3, [r2, #8]
        add     r3, r3, #1
        str     r3, [r2, #8]            @ kxfw_irq_count + 8: after the nested ones
        mov     r0, #KXFW_TAG_FULL
        ldr     r12, 7f
        blx     r12
        ldmfd   sp!, {r0}
        msr     spsr_cxsf, r0
        .word   0xE8FDDFFF              @ LDMFD SP!, {R0-R12, LR, PC}^

7:      .word   KXB_TRAP(KXB_T_IRQ_SEEN)
8:      .word   kxfw_irq_source
9:      .word   kxfw_irq_count
        .size   kxfw_camera_irq, . - kxfw_camera_irq

        .global kxfw_free_marker
kxfw_free_marker:
        .word   0xEEEEEEEE
        .space  0x110                   @ free: a patch may keep words at +0x100, +0x104

        .global kxfw_irq_count
kxfw_irq_count:
        .word   0, 0, 0

@ Interrupts are taken between instructions: the emulator calls this with them
@ unmasked when it raises one outside any task.
        .text
        .global kxfw_idle
        .type   kxfw_idle, %function
kxfw_idle:
        mov     r0, #64
1:      subs    r0, r0, #1
        bne     1b
        bx      lr
        .size   kxfw_idle, . - kxfw_idle

        .bss
        .align  2
        .global kxfw_irq_source
kxfw_irq_source:
        .space  4
