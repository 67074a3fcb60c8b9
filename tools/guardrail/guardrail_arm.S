@ guardrail: the exception-mode code. Each handler keeps its state in words right
@ after its instructions and reaches them relative to the PC, so it needs no
@ register for an address; the words are global for the menu and for tests.
@
@ Region 7 (c6, c7) is the protection of the first 4 KB: 0x17 on, 0 off.

#define FULL_RETURN 0xE8FDDFFF  /* LDMFD SP!, {R0-R12, LR, PC}^ */
#define PART_RETURN 0xE8FD901F  /* LDMFD SP!, {R0-R4, R12, PC}^ */
#define REGION_ON 0x17
#define NO_INT 0xC0

        .text
        .arm
        .align  2

@ Data abort. Counts the fault, remembers the faulting instruction and the task,
@ then skips the write (ordinary code) or repeats it with the region off (code
@ in the first 4 KB, or at 0x80000000 and up).
        .global guardrail_trap
        .type   guardrail_trap, %function
guardrail_trap:
        str     sp, guardrail_trap_saved_sp
        ldr     sp, guardrail_trap_sp_top
        stmfd   sp!, {r0-r12, lr}
        ldr     r12, 3f
        blx     r12
        and     r0, r0, #0xFF
        str     r0, guardrail_task
        ldr     r0, guardrail_exceptions
        add     r0, r0, #1
        str     r0, guardrail_exceptions
        ldr     r0, [sp, #52]           @ the pushed LR: faulting instruction + 8
        sub     r0, r0, #8
        str     r0, guardrail_last_pc
        cmp     r0, #0x1000
        ble     1f
        ldmfd   sp!, {r0-r12, lr}
        ldr     sp, guardrail_trap_saved_sp
        subs    pc, lr, #4              @ resume after the write
1:      mov     r0, #0
        mcr     p15, 0, r0, c6, c7, 0   @ region off until the next outermost IRQ exit
        ldmfd   sp!, {r0-r12, lr}
        ldr     sp, guardrail_trap_saved_sp
        subs    pc, lr, #8              @ the write again, unprotected
3:      .word   get_current_task

        .global guardrail_trap_sp_top, guardrail_trap_saved_sp, guardrail_exceptions
        .global guardrail_last_pc, guardrail_task
guardrail_trap_sp_top:   .word 0        @ end of guardrail_trap_stack, set at install
guardrail_trap_saved_sp: .word 0        @ the abort-mode SP while the trap runs
guardrail_exceptions:    .word 0
guardrail_last_pc:       .word 0
guardrail_task:          .word 0        @ low 8 bits of the task id
        .size   guardrail_trap, . - guardrail_trap

@ IRQ entry, in front of the camera's own handler (the word at 0x30): the region
@ goes off for the whole of the interrupt, nested ones included.
        .global guardrail_irq_entry
        .type   guardrail_irq_entry, %function
guardrail_irq_entry:
        str     r0, guardrail_irq_r0
        mov     r0, #0
        mcr     p15, 0, r0, c6, c7, 0
        ldr     r0, guardrail_irq_depth
        add     r0, r0, #1
        str     r0, guardrail_irq_depth
        ldr     r0, guardrail_irq_r0
        ldr     pc, guardrail_irq_orig

        .global guardrail_irq_orig, guardrail_irq_r0, guardrail_irq_depth
guardrail_irq_orig:  .word 0            @ the camera's handler, saved at install
guardrail_irq_r0:    .word 0
guardrail_irq_depth: .word 0            @ shared by the entry and both exits
        .size   guardrail_irq_entry, . - guardrail_irq_entry

@ IRQ exits, reached from the patched return instructions: one level less; the
@ outermost exit turns the region on. Then the replaced return itself. Two
@ scratch registers live below the frame the return pops.
.macro irq_exit name, insn
        .global \name
        .type   \name, %function
\name:
        stmfd   sp!, {r0, r1}
        mrs     r1, cpsr
        orr     r0, r1, #NO_INT
        msr     cpsr_c, r0
        ldr     r0, guardrail_irq_depth
        subs    r0, r0, #1
        movmi   r0, #0                  @ an exit without its entry (before install)
        str     r0, guardrail_irq_depth
        moveq   r0, #REGION_ON
        mcreq   p15, 0, r0, c6, c7, 0
        movmi   r0, #REGION_ON
        mcrmi   p15, 0, r0, c6, c7, 0
        msr     cpsr_c, r1              @ the two mask bits as they were
        ldmfd   sp!, {r0, r1}
        .word   \insn
        .size   \name, . - \name
.endm
        irq_exit guardrail_irq_end_full, FULL_RETURN
        irq_exit guardrail_irq_end_part, PART_RETURN

@ Select callback of "Exceptions": adds one to the word at address 0.
        .global guardrail_provoke, guardrail_provoke_write
        .type   guardrail_provoke, %function
guardrail_provoke:
        mov     r1, #0
        ldr     r0, [r1]
        add     r0, r0, #1
guardrail_provoke_write:
        str     r0, [r1]
        bx      lr
        .size   guardrail_provoke, . - guardrail_provoke
