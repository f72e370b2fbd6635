/* Writes a 24-bit BMP file whose every pixel has its own colour, and the
 * RGB 5-6-5 values a firmware must read back from its header, worked out
 * here on their own: 16 values a line, four upper-case hex digits each.
 *   make_picture WIDTH HEIGHT top-down|bottom-up swap|plain PICTURE VALUES */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void put16(FILE* f, unsigned v) { fputc((int)(v & 0xFF), f); fputc((int)(v >> 8 & 0xFF), f); }
static void put32(FILE* f, uint32_t v) { put16(f, v & 0xFFFF); put16(f, v >> 16); }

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

int main(int argc, char** argv) {
  if (argc != 7) {
    fputs("usage: make_picture WIDTH HEIGHT top-down|bottom-up swap|plain PICTURE VALUES\n", stderr);
    return 64;
  }
  const uint32_t width = (uint32_t)strtoul(argv[1], NULL, 10), height = (uint32_t)strtoul(argv[2], NULL, 10);
  const int topDown = strcmp(argv[3], "top-down") == 0, swap = strcmp(argv[4], "swap") == 0;
  FILE* picture = fopen(argv[5], "wb");
  FILE* values = fopen(argv[6], "w");
  if (!picture || !values) return 1;
  const uint32_t stride = (width * 3 + 3) / 4 * 4;
  fputs("BM", picture);
  put32(picture, 54 + stride * height);
  put32(picture, 0);
  put32(picture, 54);
  put32(picture, 40);
  put32(picture, width);
  put32(picture, topDown ? (uint32_t)-(int32_t)height : height);
  put16(picture, 1);
  put16(picture, 24);
  for (int i = 0; i < 6; ++i) put32(picture, 0);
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
      unsigned v = (rgb[0] >> 3) << 11 | (rgb[1] >> 2) << 5 | rgb[2] >> 3;
      if (swap) v = (v << 8 | v >> 8) & 0xFFFF;
      fprintf(values, "%04X", v);
      if (++n % 16 == 0) fputc('\n', values);
    }
  }
  if (n % 16) fputc('\n', values);
  return fclose(picture) || fclose(values);
}
