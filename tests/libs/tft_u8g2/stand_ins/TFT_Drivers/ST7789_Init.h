// Included by TFT_eSPI::init() inside its body: the ST7789 brought up as
// the library's own ST7789_Init.h does it, in short: out of sleep, 16-bit
// 5-6-5 pixels, rotation 0, display on.
{
  writecommand(TFT_SLPOUT);
  delay(120);
  writecommand(TFT_COLMOD);
  writedata(0x55);
  writecommand(TFT_MADCTL);
  writedata(TFT_MAD_COLOR_ORDER);
  writecommand(TFT_INVON);
  writecommand(TFT_DISPON);
}
