/* Test firmware for a Cortex-M3 (QEMU's lm3s6965evb): sends every pixel of
 * picture.h over UART0, read through picture_pixel, as hex digits (two a
 * byte of the value's type), 16 values a line (with ALPHA, for a header made
 * with --alpha, then every pixel's alpha through picture_alpha_pixel, two
 * hex digits each, 16 a line), then "end", and stops QEMU. Built as C and
 * as C++. */
#include <stdint.h>

#include "picture.h"

#define UART0_DR (*(volatile uint32_t*)0x4000C000u)
#define UART0_FR (*(volatile uint32_t*)0x4000C018u)
#define UART0_CTL (*(volatile uint32_t*)0x4000C030u)
#define FR_TXFF 0x20u

static void put(char c) {
  while (UART0_FR & FR_TXFF) {
  }
  UART0_DR = (uint8_t)c;
}

static void putText(const char* text) {
  while (*text) put(*text++);
}

int main(void) {
  static const char digits[] = "0123456789ABCDEF";
  UART0_CTL = 0x301u;  // UARTEN, TXE, RXE
  uint32_t n = 0;
  for (uint32_t y = 0; y < picture_HEIGHT; ++y)
    for (uint32_t x = 0; x < picture_WIDTH; ++x) {
      const uint32_t value = picture_pixel((uint16_t)x, (uint16_t)y);
      for (int shift = 8 * (int)sizeof picture_pixel(0, 0) - 4; shift >= 0; shift -= 4) put(digits[value >> shift & 0xF]);
      if (++n % 16 == 0) put('\n');
    }
  if (n % 16) put('\n');
#ifdef ALPHA
  n = 0;
  for (uint32_t y = 0; y < picture_HEIGHT; ++y)
    for (uint32_t x = 0; x < picture_WIDTH; ++x) {
      const uint8_t alpha = picture_alpha_pixel((uint16_t)x, (uint16_t)y);
      put(digits[alpha >> 4]);
      put(digits[alpha & 0xF]);
      if (++n % 16 == 0) put('\n');
    }
  if (n % 16) put('\n');
#endif
  putText("end\n");
  return 0;
}
