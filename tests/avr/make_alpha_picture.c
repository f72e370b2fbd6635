/* Writes a picture with transparency and the values a firmware must read
 * back from its bmp565 --alpha header, worked out here on their own: first
 * every pixel's rgb565 value through NAME_pixel (four hex digits; 0 where
 * the pixel is fully transparent), then every pixel's alpha through
 * NAME_alpha_pixel (two hex digits), each list 16 values a line,
 * upper-case hex, rows from the top.
 *   make_alpha_picture WIDTH HEIGHT png PICTURE VALUES
 *   make_alpha_picture WIDTH HEIGHT bmp PICTURE VALUES
 * png: an 8-bit RGBA PNG whose alpha runs through 0, 1, 127, 128, 254, 255
 * and other values, the colour of every pixel its own (transparent ones
 * too). bmp: a 24-bit BMP, to be converted with --transparent 3A7F10, in
 * which some pixels are that colour (alpha 0) and others differ from it
 * in one bit of red or of blue (opaque, as are all the rest). */
#include <stdint.h>
#include <stdio.h>

#include "bmp_header.h"
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#define KEY 0x3A7F10u

/* A hash of pixel (x, y), y = 0 the top row, and of a seed: so that a
 * value read from a wrong place almost never passes for the right one. */
static uint32_t hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u + seed) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

/* Red, green, blue and alpha of pixel (x, y) of the png or the bmp picture. */
static void pixel(int png, uint32_t x, uint32_t y, unsigned rgba[4]) {
  static const unsigned special[] = {0, 1, 127, 128, 254, 255};
  const uint32_t h = hash(x, y, 0), k = hash(x, y, 1);
  rgba[0] = h & 0xFF;
  rgba[1] = h >> 8 & 0xFF;
  rgba[2] = h >> 16 & 0xFF;
  rgba[3] = 255;
  if (png) {
    // Two thirds of the pixels take one of the special values, the rest
    // any byte.
    rgba[3] = k % 9 < 6 ? special[k % 9] : k >> 8 & 0xFF;
    return;
  }
  // One pixel in four the key colour, one in eight a neighbour of it.
  uint32_t c = h & 0xFFFFFF;
  switch (k % 8) {
    case 0:
    case 1: c = KEY, rgba[3] = 0; break;
    case 2: c = KEY ^ 0x000001u; break;
    case 3: c = KEY ^ 0x800000u; break;
    default: break;
  }
  rgba[0] = c >> 16, rgba[1] = c >> 8 & 0xFF, rgba[2] = c & 0xFF;
}

static void put32be(unsigned char* p, uint32_t v) {
  p[0] = (unsigned char)(v >> 24), p[1] = (unsigned char)(v >> 16), p[2] = (unsigned char)(v >> 8), p[3] = (unsigned char)v;
}

static void chunk(FILE* f, const char* type, const unsigned char* data, uint32_t size) {
  unsigned char head[8];
  put32be(head, size);
  memcpy(head + 4, type, 4);
  fwrite(head, 1, 8, f);
  if (size) fwrite(data, 1, size, f);
  uLong crc = crc32(crc32(0, Z_NULL, 0), head + 4, 4);
  if (size) crc = crc32(crc, data, size);
  put32be(head, (uint32_t)crc);
  fwrite(head, 1, 4, f);
}

static int writePng(FILE* f, uint32_t width, uint32_t height) {
  const uint32_t stride = 1 + 4 * width;
  unsigned char* raw = malloc((size_t)stride * height);
  uLongf packedSize = compressBound((uLong)stride * height);
  unsigned char* packed = malloc(packedSize);
  if (!raw || !packed) return 1;
  for (uint32_t y = 0; y < height; ++y) {
    unsigned char* row = raw + (size_t)y * stride;
    row[0] = 0;  // no filter
    for (uint32_t x = 0; x < width; ++x) {
      unsigned rgba[4];
      pixel(1, x, y, rgba);
      for (int i = 0; i < 4; ++i) row[1 + 4 * x + (uint32_t)i] = (unsigned char)rgba[i];
    }
  }
  if (compress(packed, &packedSize, raw, (uLong)stride * height) != Z_OK) return 1;
  unsigned char header[13];
  put32be(header, width);
  put32be(header + 4, height);
  header[8] = 8;   // bits a channel
  header[9] = 6;   // RGBA
  header[10] = 0;  // deflate
  header[11] = 0;  // adaptive filters
  header[12] = 0;  // not interlaced
  fwrite("\x89PNG\r\n\x1a\n", 1, 8, f);
  chunk(f, "IHDR", header, 13);
  chunk(f, "IDAT", packed, (uint32_t)packedSize);
  chunk(f, "IEND", NULL, 0);
  free(raw);
  free(packed);
  return 0;
}


static int writeBmp(FILE* f, uint32_t width, uint32_t height) {
  const uint32_t stride = (width * 3 + 3) / 4 * 4;
  writeBmpHeader(f, width, height, 0);  // bottom-up
  for (uint32_t row = 0; row < height; ++row) {
    const uint32_t y = height - 1 - row;
    for (uint32_t x = 0; x < width; ++x) {
      unsigned rgba[4];
      pixel(0, x, y, rgba);
      fputc((int)rgba[2], f);
      fputc((int)rgba[1], f);
      fputc((int)rgba[0], f);
    }
    for (uint32_t pad = width * 3; pad < stride; ++pad) fputc(0, f);
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 6 || (strcmp(argv[3], "png") != 0 && strcmp(argv[3], "bmp") != 0)) {
    fputs("usage: make_alpha_picture WIDTH HEIGHT png|bmp PICTURE VALUES\n", stderr);
    return 64;
  }
  const uint32_t width = (uint32_t)strtoul(argv[1], NULL, 10), height = (uint32_t)strtoul(argv[2], NULL, 10);
  const int png = strcmp(argv[3], "png") == 0;
  FILE* picture = fopen(argv[4], "wb");
  FILE* values = fopen(argv[5], "w");
  if (!picture || !values) return 1;
  if ((png ? writePng : writeBmp)(picture, width, height)) return 1;
  for (int list = 0; list < 2; ++list) {
    uint32_t n = 0;
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        unsigned rgba[4];
        pixel(png, x, y, rgba);
        if (list == 0) {
          const unsigned v = rgba[3] == 0 ? 0 : (rgba[0] >> 3) << 11 | (rgba[1] >> 2) << 5 | rgba[2] >> 3;
          fprintf(values, "%04X", v);
        } else {
          fprintf(values, "%02X", rgba[3]);
        }
        if (++n % 16 == 0) fputc('\n', values);
      }
    if (n % 16) fputc('\n', values);
  }
  return fclose(picture) || fclose(values);
}
