// The ST7789 panel behind the SPI stand-in: what TFT_eSPI sends while chip
// select is low lands here, a byte at a time, as a command when the
// data/command pin is low and as data when it is high. The panel keeps the
// column and row window of CASET and RASET and stores RAMWR's data, two
// bytes a pixel, the high byte first, as the panel takes 5-6-5 pixels
// (COLMOD 0x55) on its wire.
#ifndef BMP565_STAND_IN_PANEL_H
#define BMP565_STAND_IN_PANEL_H

#include <stdint.h>

namespace panel {

const int width = 240;
const int height = 320;

// The pixel the panel's memory holds at (x, y).
uint16_t pixel(int x, int y);

// What the panel met that it does not model or a real one would take
// amiss (a pixel before COLMOD 0x55, a rotated MADCTL, a window off the
// panel, more pixels than the window holds, half a pixel), or "" when
// nothing.
const char* fault();

// Called by the SPI stand-in for every byte sent.
void receive(uint8_t byte);

}  // namespace panel

#endif
