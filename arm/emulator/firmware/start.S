@ Firmware: exception vectors, mode stacks, reset, and the handlers the
@ emulated processor needs. Vectors load their handler from the slots at
@ 0x20-0x34 (undefined, SWI, prefetch abort, data abort, IRQ, FIQ), so a
@ module can take a vector over by rewriting its slot.
#include "arm/emulator/traps.h"

#define MODE_USR 0x10
#define MODE_FIQ 0x11
#define MODE_IRQ 0x12
#define MODE_SVC 0x13
#define MODE_ABT 0x17
#define MODE_UND 0x1B
#define NO_INT 0xC0

        .section .vectors, "ax"
        .arm
        .global kxfw_vectors
kxfw_vectors:
        b       kxfw_reset
        ldr     pc, [pc, #0x14]         @ 0x04 -> slot 0x20
        ldr     pc, [pc, #0x14]         @ 0x08 -> slot 0x24
        ldr     pc, [pc, #0x14]         @ 0x0C -> slot 0x28
        ldr     pc, [pc, #0x14]         @ 0x10 -> slot 0x2C
        nop                             @ 0x14 reserved
        ldr     pc, [pc, #0x10]         @ 0x18 -> slot 0x30
        ldr     pc, [pc, #0x10]         @ 0x1C -> slot 0x34
        .global kxfw_vector_slots
kxfw_vector_slots:
        .word   kxfw_undef              @ 0x20
        .word   kxfw_swi                @ 0x24
        .word   kxfw_prefetch_abort     @ 0x28
        .word   kxfw_data_abort         @ 0x2C
        .word   kxfw_camera_irq         @ 0x30 (low.S)
        .word   kxfw_fiq                @ 0x34

        .text
        .global kxfw_reset
kxfw_reset:
        msr     cpsr_c, #(MODE_UND | NO_INT)
        ldr     sp, =kxfw_stack_und
        msr     cpsr_c, #(MODE_ABT | NO_INT)
        ldr     sp, =kxfw_stack_abt
        msr     cpsr_c, #(MODE_IRQ | NO_INT)
        ldr     sp, =kxfw_stack_irq
        msr     cpsr_c, #(MODE_FIQ | NO_INT)
        ldr     sp, =kxfw_stack_fiq
        msr     cpsr_c, #(MODE_SVC | NO_INT)
        ldr     sp, =kxfw_stack_svc
        @ Zero .bss.
        ldr     r0, =__bss_start__
        ldr     r1, =__bss_end__
        mov     r2, #0
1:      cmp     r0, r1
        strlo   r2, [r0], #4
        blo     1b
        bl      kxfw_boot
        ldr     pc, =KXB_TRAP(KXB_T_BOOTED)

@ Undefined instruction: an MRC of a coprocessor register the processor lacks
@ reads as 0 (the register is passed over); anything else is a fault.
        .global kxfw_undef_count
kxfw_undef:
        stmfd   sp!, {r0-r12}
        ldr     r0, =kxfw_undef_count
        ldr     r1, [r0]
        add     r1, r1, #1
        str     r1, [r0]
        ldr     r0, [lr, #-4]
        ldr     r1, =0x0F100010
        and     r2, r0, r1
        ldr     r3, =0x0E100010
        cmp     r2, r3
        bne     2f
        mov     r1, r0, lsr #12
        and     r1, r1, #15
        cmp     r1, #13
        movlo   r2, #0
        strlo   r2, [sp, r1, lsl #2]
        ldmfd   sp!, {r0-r12}
        movs    pc, lr
2:      mov     r0, #0
        sub     r1, lr, #4
        ldr     pc, =KXB_TRAP(KXB_T_FAULT)

kxfw_swi:
        mov     r0, #KXB_FAULT_SWI
        sub     r1, lr, #4
        ldr     pc, =KXB_TRAP(KXB_T_FAULT)
kxfw_prefetch_abort:
        stmfd   sp!, {r0-r12}           @ the task's registers, for the report
        mov     r0, #KXB_FAULT_PREFETCH
        sub     r1, lr, #4
        ldr     pc, =KXB_TRAP(KXB_T_FAULT)
kxfw_data_abort:
        stmfd   sp!, {r0-r12}
        mov     r0, #KXB_FAULT_DATA
        sub     r1, lr, #8
        ldr     pc, =KXB_TRAP(KXB_T_FAULT)
kxfw_irq:
        mov     r0, #KXB_FAULT_IRQ
        sub     r1, lr, #4
        ldr     pc, =KXB_TRAP(KXB_T_FAULT)
kxfw_fiq:
        mov     r0, #KXB_FAULT_FIQ
        sub     r1, lr, #4
        ldr     pc, =KXB_TRAP(KXB_T_FAULT)

        .bss
        .align  3
        .global kxfw_undef_count
kxfw_undef_count:
        .space  4
        .align  3
        .space  2048
kxfw_stack_und:
        .space  2048
kxfw_stack_abt:
        .space  4096
kxfw_stack_irq:
        .space  1024
kxfw_stack_fiq:
        .space  16384
kxfw_stack_svc:
