/* board.ld: the program at the board's RAM, where QEMU puts a raw image (0x60000000 + 0x10000). */
ENTRY(_start)
SECTIONS
{
  . = 0x60010000;
  .text : { *(.text.start) *(.text*) *(.rodata*) }
  /DISCARD/ : { *(.ARM.attributes) *(.comment) }
}
