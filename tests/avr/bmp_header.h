/* The headers of a 24-bit BMP file, little-endian, as the test pictures
 * generators write them before their rows. */
#ifndef BMP565_TEST_BMP_HEADER_H
#define BMP565_TEST_BMP_HEADER_H

#include <stdint.h>
#include <stdio.h>

static void put16(FILE* f, unsigned v) { fputc((int)(v & 0xFF), f); fputc((int)(v >> 8 & 0xFF), f); }
static void put32(FILE* f, uint32_t v) { put16(f, v & 0xFFFF); put16(f, v >> 16); }

/* The file and info headers of a width x height picture, its rows stored
 * top-down or bottom-up, each padded to 4 bytes. */
static void writeBmpHeader(FILE* f, uint32_t width, uint32_t height, int topDown) {
  const uint32_t stride = (width * 3 + 3) / 4 * 4;
  fputs("BM", f);
  put32(f, 54 + stride * height);
  put32(f, 0);
  put32(f, 54);
  put32(f, 40);
  put32(f, width);
  put32(f, topDown ? (uint32_t) - (int32_t)height : height);
  put16(f, 1);
  put16(f, 24);
  for (int i = 0; i < 6; ++i) put32(f, 0);
}

#endif
