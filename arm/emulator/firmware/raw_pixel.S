@ int raw_get_pixel_ex(void* frame, int x, int y): the raw value of one pixel
@ of a frame laid out as raw_info describes; 0 for a null frame or a position
@ outside it. Plug-ins call it for every pixel they sample, so it is written
@ for the processor: no stack, one table load, no branch on the pixel's phase.
@
@ Eight pixels take seven 16-bit words w0..w6, read w0 first and most
@ significant bit first. The pixel's 14 bits lie in a word w and the one after
@ it: (w << 16 | next) shifted left by the bit's position in w leaves them on top.

        .equ    RAW_HEIGHT, 8           @ byte offsets in kx_raw_info
        .equ    RAW_WIDTH, 12
        .equ    RAW_PITCH, 16

        .syntax unified
        .text
        .arm
        .align  2
        .global raw_get_pixel_ex
        .type   raw_get_pixel_ex, %function
raw_get_pixel_ex:
        ldr     r3, 2f
        ldr     r12, [r3, #RAW_WIDTH]
        cmp     r1, r12                 @ unsigned: a negative x is outside too
                                        @ (raw_update_params never sets a negative size)
        ldrlo   r12, [r3, #RAW_HEIGHT]
        cmplo   r2, r12
        rsbslo  r12, r0, #0             @ carry set only for a null frame
        bhs     1f
        ldr     r12, [r3, #RAW_PITCH]
        mla     r0, r2, r12, r0         @ the row
        lsr     r2, r1, #3
        rsb     r2, r2, r2, lsl #3
        add     r0, r0, r2, lsl #1      @ its group of eight: 14 bytes each
        and     r1, r1, #7
        adr     r3, 3f
        ldr     r3, [r3, r1, lsl #2]
        add     r0, r0, r3, lsr #8      @ w
        ldrh    r2, [r0]
        ldrh    r1, [r0, #2]
        orr     r0, r1, r2, lsl #16
        lsl     r0, r0, r3              @ a shift by a register takes its low byte only
        lsr     r0, r0, #18
        bx      lr
1:      mov     r0, #0
        bx      lr

        .align  2
2:      .word   raw_info
@ Per pixel of the group: the byte offset of w in bits 8 and up, the shift in
@ bits 0..7. Pixel 7 is the last 14 bits of w6: taken from w5 and w6, so no
@ read goes past the group.
3:      .word   0 << 8 | 0, 0 << 8 | 14, 2 << 8 | 12, 4 << 8 | 10
        .word   6 << 8 | 8, 8 << 8 | 6, 10 << 8 | 4, 10 << 8 | 18
        .size   raw_get_pixel_ex, . - raw_get_pixel_ex
