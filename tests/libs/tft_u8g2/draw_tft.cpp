// Draws the picture of pic.h, as bmp565 --for tft-espi wrote it and
// included unchanged, with TFT_eSPI's own pushImage on the display object,
// making the call the header is for (chosen by ROW_*). TFT_eSPI sends it
// over the SPI stand-in to the ST7789 panel of panel.h; the panel's memory
// is written to the file named by the argument, a line a row of 5-6-5
// values in hex, for tft_u8g2_check, after a line of the panel's size, the
// fill and, for a call with a transparent colour, the header's key.
#include <TFT_eSPI.h>

#include <cstdio>

#include "panel.h"
#include "pic.h"
#include "places.h"

TFT_eSPI tft;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  tft.init();
#ifdef ROW_RGB565_KEY
  const unsigned fill = pic_TRANSPARENT == TFT_FILL ? TFT_FILL_OTHER : TFT_FILL;
#else
  const unsigned fill = TFT_FILL;
#endif
  tft.fillScreen(fill);
  const int x = TFT_AT_X, y = TFT_AT_Y;
#if defined ROW_RGB565
  tft.setSwapBytes(pic_SWAP_BYTES);
  tft.pushImage(x, y, pic_WIDTH, pic_HEIGHT, pic);
#elif defined ROW_RGB565_KEY
  tft.setSwapBytes(pic_SWAP_BYTES);
  tft.pushImage(x, y, pic_WIDTH, pic_HEIGHT, pic, pic_TRANSPARENT);
#elif defined ROW_RGB332
  tft.pushImage(x, y, pic_WIDTH, pic_HEIGHT, pic, true);
#elif defined ROW_GRAY4
  tft.pushImage(x, y, pic_WIDTH, pic_HEIGHT, pic, false, pic_palette);
#elif defined ROW_MONO
  tft.setBitmapColor(TFT_MONO_FG, TFT_MONO_BG);
  tft.pushImage(x, y, pic_WIDTH, pic_HEIGHT, pic, false);
#else
#error "which call: define ROW_RGB565, ROW_RGB565_KEY, ROW_RGB332, ROW_GRAY4 or ROW_MONO"
#endif
  if (*panel::fault() != '\0') {
    std::fprintf(stderr, "the panel: %s\n", panel::fault());
    return 1;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 2;
  std::fprintf(out, "tft %d %d %04X", panel::width, panel::height, fill);
#ifdef ROW_RGB565_KEY
  std::fprintf(out, " %04X", static_cast<unsigned>(pic_TRANSPARENT));
#endif
  std::fprintf(out, "\n");
  for (int row = 0; row < panel::height; ++row)
    for (int column = 0; column < panel::width; ++column)
      std::fprintf(out, "%04X%c", panel::pixel(column, row), column + 1 < panel::width ? ' ' : '\n');
  return std::fclose(out) == 0 ? 0 : 2;
}
