@ Firmware: memcpy, memmove, memset and memcmp as a camera's firmware
@ has them, a word (or eight) at a time once the pointers allow it. They run
@ counted on the emulated processor, so a byte loop would charge every module
@ several times what the camera spends.
@
@ Sizes are unsigned: every count test uses the carry (LO/HS), never the sign.

        .syntax unified
        .arm
        .text

@ void* memcpy(void* dst, const void* src, size_t n)
        .global memcpy
        .type   memcpy, %function
        .p2align 2
memcpy:
        mov     ip, r0                  @ the result
.Lcpy_fwd:
        cmp     r2, #4
        blo     .Lcpy_tail
        eor     r3, r0, r1
        tst     r3, #3
        bne     .Lcpy_bytes             @ never both aligned: bytes, four a turn
.Lcpy_align:                            @ at most three bytes, n stays >= 1
        tst     r0, #3
        beq     .Lcpy_words
        ldrb    r3, [r1], #1
        strb    r3, [r0], #1
        sub     r2, r2, #1
        b       .Lcpy_align
.Lcpy_words:
        subs    r2, r2, #32
        blo     .Lcpy_words4
        push    {r4-r10}
.Lcpy_32:
        ldmia   r1!, {r3-r10}
        stmia   r0!, {r3-r10}
        subs    r2, r2, #32
        bhs     .Lcpy_32
        pop     {r4-r10}
.Lcpy_words4:
        adds    r2, r2, #32             @ 0 to 31 left
.Lcpy_4:
        subs    r2, r2, #4
        ldrhs   r3, [r1], #4
        strhs   r3, [r0], #4
        bhs     .Lcpy_4
        add     r2, r2, #4
        b       .Lcpy_tail
.Lcpy_bytes:
        subs    r2, r2, #4
.Lcpy_b4:
        ldrb    r3, [r1], #1
        strb    r3, [r0], #1
        ldrb    r3, [r1], #1
        strb    r3, [r0], #1
        ldrb    r3, [r1], #1
        strb    r3, [r0], #1
        ldrb    r3, [r1], #1
        strb    r3, [r0], #1
        subs    r2, r2, #4
        bhs     .Lcpy_b4
        add     r2, r2, #4
.Lcpy_tail:                             @ any n; in practice 0 to 3
        subs    r2, r2, #1
        ldrbhs  r3, [r1], #1
        strbhs  r3, [r0], #1
        bhs     .Lcpy_tail
        mov     r0, ip
        bx      lr
        .size   memcpy, . - memcpy

@ void* memmove(void* dst, const void* src, size_t n)
@ Ascending when dst is below src or past its end (memcpy loads each chunk
@ before storing it, and a store below src never reaches bytes not yet
@ loaded); descending otherwise, by the same steps from the top.
        .global memmove
        .type   memmove, %function
        .p2align 2
memmove:
        mov     ip, r0
        cmp     r0, r1
        bls     .Lcpy_fwd
        sub     r3, r0, r1
        cmp     r3, r2
        bhs     .Lcpy_fwd               @ dst - src >= n: no overlap
        add     r0, r0, r2
        add     r1, r1, r2
        cmp     r2, #4
        blo     .Lmov_tail
        eor     r3, r0, r1
        tst     r3, #3
        bne     .Lmov_tail
.Lmov_align:
        tst     r0, #3
        beq     .Lmov_words
        ldrb    r3, [r1, #-1]!
        strb    r3, [r0, #-1]!
        sub     r2, r2, #1
        b       .Lmov_align
.Lmov_words:
        subs    r2, r2, #32
        blo     .Lmov_words4
        push    {r4-r10}
.Lmov_32:
        ldmdb   r1!, {r3-r10}
        stmdb   r0!, {r3-r10}
        subs    r2, r2, #32
        bhs     .Lmov_32
        pop     {r4-r10}
.Lmov_words4:
        adds    r2, r2, #32
.Lmov_4:
        subs    r2, r2, #4
        ldrhs   r3, [r1, #-4]!
        strhs   r3, [r0, #-4]!
        bhs     .Lmov_4
        add     r2, r2, #4
.Lmov_tail:
        subs    r2, r2, #1
        ldrbhs  r3, [r1, #-1]!
        strbhs  r3, [r0, #-1]!
        bhs     .Lmov_tail
        mov     r0, ip
        bx      lr
        .size   memmove, . - memmove

@ void* memset(void* dst, int c, size_t n)
        .global memset
        .type   memset, %function
        .p2align 2
memset:
        mov     ip, r0
        and     r1, r1, #0xFF
        orr     r1, r1, r1, lsl #8
        orr     r1, r1, r1, lsl #16
        cmp     r2, #4
        blo     .Lset_tail
.Lset_align:
        tst     r0, #3
        beq     .Lset_words
        strb    r1, [r0], #1
        sub     r2, r2, #1
        b       .Lset_align
.Lset_words:
        subs    r2, r2, #32
        blo     .Lset_words4
        push    {r4-r8, lr}
        mov     r3, r1
        mov     r4, r1
        mov     r5, r1
        mov     r6, r1
        mov     r7, r1
        mov     r8, r1
        mov     lr, r1
.Lset_32:
        stmia   r0!, {r1, r3-r8, lr}
        subs    r2, r2, #32
        bhs     .Lset_32
        pop     {r4-r8, lr}
.Lset_words4:
        adds    r2, r2, #32
.Lset_4:
        subs    r2, r2, #4
        strhs   r1, [r0], #4
        bhs     .Lset_4
        add     r2, r2, #4
.Lset_tail:
        subs    r2, r2, #1
        strbhs  r1, [r0], #1
        bhs     .Lset_tail
        mov     r0, ip
        bx      lr
        .size   memset, . - memset

@ int memcmp(const void* a, const void* b, size_t n): the difference of the
@ first differing bytes as unsigned chars. Equal words are skipped while both
@ pointers are aligned; the word that differs is compared byte by byte.
        .global memcmp
        .type   memcmp, %function
        .p2align 2
memcmp:
        cmp     r2, #4
        blo     .Lcmp_bytes
        orr     r3, r0, r1
        tst     r3, #3
        bne     .Lcmp_bytes
        push    {r4}
.Lcmp_4:
        ldr     r3, [r0]
        ldr     r4, [r1]
        cmp     r3, r4
        bne     .Lcmp_word_differs
        add     r0, r0, #4
        add     r1, r1, #4
        sub     r2, r2, #4
        cmp     r2, #4
        bhs     .Lcmp_4
.Lcmp_word_differs:                     @ or fewer than four bytes left
        pop     {r4}
.Lcmp_bytes:
        subs    r2, r2, #1
        blo     .Lcmp_equal
        ldrb    r3, [r0], #1
        ldrb    ip, [r1], #1
        subs    r3, r3, ip
        beq     .Lcmp_bytes
        mov     r0, r3
        bx      lr
.Lcmp_equal:
        mov     r0, #0
        bx      lr
        .size   memcmp, . - memcmp
