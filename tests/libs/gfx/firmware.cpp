// ATmega2560 firmware: Adafruit GFX's own drawRGBBitmap draws the pictures
// of drawn.h (made by avr.sh: it includes their --for adafruit-gfx headers
// and lists them as DRAWINGS: DRAW(name, x, y) ...) on a display whose
// drawPixel sends each pixel over UART0 (a canvas of them would not fit in
// 8 KiB of RAM): x and y as two hex digits each, then the 5-6-5 value as
// four, 16 pixels a line, a line break after each picture.
#include <Adafruit_GFX.h>
#include <avr/interrupt.h>
#include <avr/sleep.h>

#include "drawn.h"
#include "uart.h"

namespace {

class UartDisplay : public Adafruit_GFX {
 public:
  UartDisplay() : Adafruit_GFX(256, 256) {}
  void drawPixel(int16_t x, int16_t y, uint16_t colour) override {
    putHex(static_cast<uint32_t>(static_cast<uint8_t>(x)) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(y)) << 16 |
               colour,
           8);
  }
};

}  // namespace

// Adafruit_GFX's table of virtual functions names it for drawPixel.
extern "C" void __cxa_pure_virtual() {
  for (;;) {
  }
}

#define DRAW(picture, x, y)                                                   \
  display.drawRGBBitmap((x), (y), picture, picture##_WIDTH, picture##_HEIGHT); \
  endLine();

int main() {
  uartStart();
  UartDisplay display;
  DRAWINGS
  sleep_enable();
  cli();
  sleep_cpu();
  return 0;
}
