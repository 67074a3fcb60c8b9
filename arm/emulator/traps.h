// The emulator's guest memory map and its trap addresses, shared by the firmware
// (built for ARM) and the emulator (built for the desktop).
//
// RAM is 32 MB at 0 with its uncached alias at 0x40000000. The top 1 MB of RAM is
// the trap area, filled with BX LR: calling an address there runs the emulator's
// C++ for it and returns to the caller. The firmware's primitives sit at fixed
// slots; host operations the firmware does not define get a slot each when the
// emulator loads the export lists.
#pragma once

#define KXB_RAM_SIZE 0x02000000u
#define KXB_UNCACHED 0x40000000u
#define KXB_FIRMWARE_END 0x00200000u  // firmware image, its heap and mode stacks
#define KXB_HEAP_BASE 0x00200000u     // modules, host allocations, task stacks
#define KXB_TRAP_BASE 0x01F00000u
#define KXB_TRAP_EXPORTS 0x01F01000u  // host operations by name
#define KXB_TRAP_END 0x02000000u

// Firmware primitives: KXB_TRAP_BASE + 4 * number.
#define KXB_T_BOOTED 0        // end of the reset code
#define KXB_T_RETURN 1        // return address of a call made by the emulator
#define KXB_T_TASK_END 2      // return address of a task's entry
#define KXB_T_WRITE 3         // (text, length): console output
#define KXB_T_TEXT 4          // (font, x, y, text): draw text
#define KXB_T_BIG_TEXT 5      // (font, x, y, text): draw text twice the size
#define KXB_T_NOTIFY 6        // (milliseconds, text): message box
#define KXB_T_EXIT 7          // (status): end the calling task
#define KXB_T_FAULT 8         // (kind, address): an exception the firmware does not handle
#define KXB_T_FOPEN 9         // (path, mode) -> handle or 0
#define KXB_T_FREAD 10        // (handle, buffer, bytes) -> bytes read
#define KXB_T_FWRITE 11       // (handle, buffer, bytes) -> bytes written
#define KXB_T_FCLOSE 12       // (handle) -> 0
#define KXB_T_IRQ_SEEN 13     // (tag): the firmware's interrupt handler reports a visit
#define KXB_T_MODULE_SYM 14  // (handle, name) -> the loaded object's function, 0 if none
#define KXB_T_DIV0 15         // integer division by zero (lr: the caller's return address)
#define KXB_T_COUNT 16

#define KXB_TRAP(n) (KXB_TRAP_BASE + 4u * (n))

// Fault kinds reported through KXB_T_FAULT.
#define KXB_FAULT_SWI 1
#define KXB_FAULT_PREFETCH 2
#define KXB_FAULT_DATA 3
#define KXB_FAULT_IRQ 4
#define KXB_FAULT_FIQ 5

// Interrupt sources in kxfw_irq_source, and the tags of the handler's visits.
#define KXFW_IRQ_SHORT 1      // served on the short path, interrupts masked
#define KXFW_IRQ_NESTING 2    // served on the full path, which unmasks them a while
#define KXFW_TAG_SHORT 1      // short path
#define KXFW_TAG_NESTING 2    // full path, unmasked
#define KXFW_TAG_FULL 3       // full path, masked again, before its return
