/* The LM3S6965 of QEMU's lm3s6965evb board: 256 KiB of flash at 0, 64 KiB
 * of SRAM at 0x20000000. Constant data stays in flash; only .data and .bss
 * take RAM. */
MEMORY
{
  FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 256K
  SRAM (rwx) : ORIGIN = 0x20000000, LENGTH = 64K
}
ENTRY(resetHandler)
SECTIONS
{
  .text :
  {
    KEEP(*(.vectors))
    *(.text .text.*)
    *(.rodata .rodata.* .gnu.linkonce.r.*)
    . = ALIGN(4);
  } > FLASH
  .ARM.exidx : { *(.ARM.exidx*) } > FLASH
  .data :
  {
    dataStart = .;
    *(.data .data.*)
    . = ALIGN(4);
    dataEnd = .;
  } > SRAM AT > FLASH
  dataLoad = LOADADDR(.data);
  .bss (NOLOAD) :
  {
    bssStart = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    bssEnd = .;
  } > SRAM
  stackTop = ORIGIN(SRAM) + LENGTH(SRAM);
}
