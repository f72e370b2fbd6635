/* Flash the firmware does not read, linked before firmware.c so that the
 * pictures of a small header lie beyond the first 64 KiB of an ATmega2560's
 * flash, where only far reads reach them: FILLER_BYTES of it (even, so that
 * what follows stays aligned). Like the headers' pictures it goes in a
 * .text.* section, after the program's code and its PROGMEM strings, which
 * so stay where near reads reach them. */
  .section .text.far_filler, "a", @progbits
  .global farFiller
farFiller:
  .space FILLER_BYTES
