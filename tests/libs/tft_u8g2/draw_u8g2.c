/* Draws the picture of pic.h, as bmp565 --for u8g2 wrote it and included
   unchanged, with u8g2's own C calls on a 128x64 SSD1306 full buffer,
   making the call the header is for (chosen by ROW_*). Built as C and as
   C++. The buffer is read back pixel by pixel in u8g2's page layout for
   this display (a byte a column in pages of 8 rows, bit 0 on top) and
   written to the file named by the argument, a line a row of 0 and 1, for
   tft_u8g2_check. */
#include <stdio.h>
#include <string.h>

#include "pic.h"
#include "places.h"
#include "u8g2.h"

/* The display is never sent anything: the byte and GPIO callbacks do
   nothing. */
static uint8_t nothing(u8x8_t *u8x8, uint8_t msg, uint8_t arg_int, void *arg_ptr) {
  (void)u8x8;
  (void)msg;
  (void)arg_int;
  (void)arg_ptr;
  return 1;
}

int main(int argc, char **argv) {
  u8g2_t u8g2;
  FILE *out;
  uint8_t *buffer;
  unsigned stride;
  int x, y;
  if (argc != 2) return 2;
  u8g2_Setup_ssd1306_128x64_noname_f(&u8g2, U8G2_R0, nothing, nothing);
  u8g2_InitDisplay(&u8g2);
  u8g2_ClearBuffer(&u8g2);
  for (y = 0; y < 64; ++y)
    for (x = 0; x < 128; ++x)
      if ((x + y) % 2 == 1) u8g2_DrawPixel(&u8g2, (u8g2_uint_t)x, (u8g2_uint_t)y);
#if defined ROW_XBMP
  u8g2_DrawXBMP(&u8g2, U8G2_AT_X, U8G2_AT_Y, pic_WIDTH, pic_HEIGHT, pic);
#elif defined ROW_BITMAP
  u8g2_DrawBitmap(&u8g2, U8G2_AT_X, U8G2_AT_Y, (pic_WIDTH + 7) / 8, pic_HEIGHT, pic);
#elif defined ROW_PAGES
  memcpy(u8g2_GetBufferPtr(&u8g2), pic, sizeof pic);
#else
#error "which call: define ROW_XBMP, ROW_BITMAP or ROW_PAGES"
#endif
  buffer = u8g2_GetBufferPtr(&u8g2);
  stride = 8u * u8g2_GetBufferTileWidth(&u8g2);
  out = fopen(argv[1], "w");
  if (out == NULL) return 2;
  fprintf(out, "u8g2 %d %d\n", 128, 64);
  for (y = 0; y < 64; ++y)
    for (x = 0; x < 128; ++x)
      fprintf(out, "%d%s", buffer[(unsigned)y / 8u * stride + (unsigned)x] >> (y % 8) & 1, x < 127 ? " " : "\n");
  return fclose(out) == 0 ? 0 : 2;
}
