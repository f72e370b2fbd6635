/* Writes a 24-bit BMP file whose every pixel has its own colour, and the
 * values a firmware must read back from its header through NAME_pixel,
 * worked out here on their own: 16 values a line, upper-case hex, two
 * digits for each byte of the value's type (uint16_t for rgb565, uint32_t
 * for rgb888, uint8_t for the others).
 *   make_picture WIDTH HEIGHT top-down|bottom-up swap|plain PICTURE VALUES [FORMAT]
 * FORMAT: rgb565 (the default), rgb888, rgb332, gray8, gray4, mono,
 * mono-lsb or mono-pages, as bmp565 --format writes them without --round,
 * --dither, --threshold or --invert. */
#include <stdint.h>
#include <stdio.h>

#include "bmp_header.h"
#include <stdlib.h>
#include <string.h>


/* Red, green and blue of pixel (x, y), y = 0 the top row: a hash, so that a
 * value read from a wrong place almost never passes for the right one. */
static void colour(uint32_t x, uint32_t y, unsigned rgb[3]) {
  uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  rgb[0] = h & 0xFF;
  rgb[1] = h >> 8 & 0xFF;
  rgb[2] = h >> 16 & 0xFF;
}

/* The value of a pixel in FORMAT, and how many hex digits it is sent as. */
static uint32_t value(const char* format, const unsigned rgb[3], int swap, int* digits) {
  const unsigned r = rgb[0], g = rgb[1], b = rgb[2];
  const unsigned grey = (299 * r + 587 * g + 114 * b + 500) / 1000;
  *digits = 2;
  if (strcmp(format, "rgb565") == 0) {
    unsigned v = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    if (swap) v = (v << 8 | v >> 8) & 0xFFFF;
    *digits = 4;
    return v;
  }
  if (strcmp(format, "rgb888") == 0) {
    *digits = 8;
    return (uint32_t)r << 16 | g << 8 | b;
  }
  if (strcmp(format, "rgb332") == 0) return (r >> 5) << 5 | (g >> 5) << 2 | b >> 6;
  if (strcmp(format, "gray8") == 0) return grey;
  if (strcmp(format, "gray4") == 0) return grey >> 4;
  if (strncmp(format, "mono", 4) == 0) return grey >= 128;
  fprintf(stderr, "make_picture: unknown format %s\n", format);
  exit(64);
}

int main(int argc, char** argv) {
  if (argc != 7 && argc != 8) {
    fputs("usage: make_picture WIDTH HEIGHT top-down|bottom-up swap|plain PICTURE VALUES [FORMAT]\n", stderr);
    return 64;
  }
  const char* format = argc == 8 ? argv[7] : "rgb565";
  const uint32_t width = (uint32_t)strtoul(argv[1], NULL, 10), height = (uint32_t)strtoul(argv[2], NULL, 10);
  const int topDown = strcmp(argv[3], "top-down") == 0, swap = strcmp(argv[4], "swap") == 0;
  FILE* picture = fopen(argv[5], "wb");
  FILE* values = fopen(argv[6], "w");
  if (!picture || !values) return 1;
  const uint32_t stride = (width * 3 + 3) / 4 * 4;
  writeBmpHeader(picture, width, height, topDown);
  for (uint32_t row = 0; row < height; ++row) {
    const uint32_t y = topDown ? row : height - 1 - row;
    for (uint32_t x = 0; x < width; ++x) {
      unsigned rgb[3];
      colour(x, y, rgb);
      fputc((int)rgb[2], picture);
      fputc((int)rgb[1], picture);
      fputc((int)rgb[0], picture);
    }
    for (uint32_t pad = width * 3; pad < stride; ++pad) fputc(0, picture);
  }
  uint32_t n = 0;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      unsigned rgb[3];
      colour(x, y, rgb);
      int digits;
      const uint32_t v = value(format, rgb, swap, &digits);
      fprintf(values, "%0*lX", digits, (unsigned long)v);
      if (++n % 16 == 0) fputc('\n', values);
    }
  }
  if (n % 16) fputc('\n', values);
  return fclose(picture) || fclose(values);
}
