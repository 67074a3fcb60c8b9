/* Bench firmware: vectors at 0, the first 4 KB kept for low-memory code and
   data, the image after it, newlib's heap up to KXB_FIRMWARE_END (2 MB). */
ENTRY(kxfw_reset)
SECTIONS
{
  . = 0;
  .vectors : { KEEP(*(.vectors)) }
  .low : { *(.low .low.*) }
  . = 0x1000;
  .text : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  __exidx_start = .;
  .ARM.exidx : { *(.ARM.exidx*) }
  __exidx_end = .;
  /* Data on pages of its own: a store to a page with code makes the emulator
     retranslate that code. */
  . = ALIGN(4096);
  .data : { *(.data .data.*) }
  . = ALIGN(8);
  __bss_start__ = .;
  .bss : { *(.bss .bss.* COMMON) }
  . = ALIGN(8);
  __bss_end__ = .;
  end = .;
  __heap_limit = 0x001F0000;
}
