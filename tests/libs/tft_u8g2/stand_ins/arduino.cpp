// The pins, time and SPI of the Arduino stand-ins, and the ST7789 panel of
// panel.h that the SPI bytes reach.
#include <Arduino.h>
#include <SPI.h>

#include <array>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "User_Setup_Select.h"
#include "panel.h"

namespace {

// Indexed by the pin number, and every uint8_t pin fits in the 256 entries. All levels start at 0,
// so digitalRead of a pin never written gives 0.
std::array<std::uint8_t, 256> pinLevels{};
// Time in microseconds. It moves only when delay or delayMicroseconds is called: delay(5) adds
// 5000, and millis then reads 5.
unsigned long clock = 0;

// The modelled ST7789. It keeps the current command, its window and its write position between the
// bytes that take receives one at a time.
struct Panel {
  std::array<std::uint16_t, panel::width * panel::height> memory;
  std::uint8_t command = 0;
  int argument = 0;  // which data byte of the command comes next
  std::uint8_t bytes[4] = {};
  int columnStart = 0, columnEnd = panel::width - 1;
  int rowStart = 0, rowEnd = panel::height - 1;
  int column = 0, row = 0;
  // The first fault is kept. Later ones are dropped by fail, so the message names what went wrong
  // first.
  bool written = false;  // the window took all its pixels: more would wrap
  std::uint8_t colourMode = 0x66;  // 18-bit after reset
  std::string fault;

  // Pixels never written keep this fill, so they differ from a pixel written as 0.
  Panel() { memory.fill(0xDEAD); }

  void fail(const std::string& what) {
    if (fault.empty()) fault = what;
  }

  void take(std::uint8_t byte, bool data) {
    // A command byte ends the previous command. A RAMWR that stopped after an odd number of data
    // bytes left a pixel without its low byte.
    if (!data) {
      if (command == TFT_RAMWR && argument % 2 != 0) fail("half a pixel at the end of RAMWR");
      command = byte;
      argument = 0;
      // Each RAMWR starts again at the top-left corner of the current window.
      if (command == TFT_RAMWR) {
        column = columnStart;
        row = rowStart;
        written = false;
      }
      if (command == TFT_SWRST) colourMode = 0x66;
      return;
    }
    // n is this byte's index within the current command. Bytes past the fourth of CASET or PASET
    // are counted but ignored.
    int n = argument++;
    switch (command) {
      case TFT_CASET:
      case TFT_PASET:
        if (n < 4) bytes[n] = byte;
        if (n == 3) {
          // For example, CASET 0x00 0x0A 0x00 0xEF gives columns 10..239. The window is stored
          // even when a fault was recorded.
          int start = bytes[0] << 8 | bytes[1], end = bytes[2] << 8 | bytes[3];
          int limit = command == TFT_CASET ? panel::width : panel::height;
          if (start > end || end >= limit) fail("a window off the panel: " + std::to_string(start) + ".." + std::to_string(end));
          (command == TFT_CASET ? columnStart : rowStart) = start;
          (command == TFT_CASET ? columnEnd : rowEnd) = end;
        }
        break;
      case TFT_COLMOD:
        if (n == 0) colourMode = byte;
        break;
      case TFT_MADCTL:
        if (n == 0 && (byte & (TFT_MAD_MY | TFT_MAD_MX | TFT_MAD_MV)) != 0) fail("a rotation the panel does not model");
        break;
      case TFT_RAMWR:
        if (colourMode != 0x55) fail("pixels before COLMOD 0x55");
        // Even-numbered data bytes hold a pixel's high byte and odd ones complete it, so a pixel
        // is stored only on its second byte.
        if (n % 2 == 0) {
          bytes[0] = byte;
          break;
        }
        if (written) fail("more pixels than the window holds");
        if (row < panel::height && column < panel::width)
          memory[static_cast<std::size_t>(row * panel::width + column)] = static_cast<std::uint16_t>(bytes[0] << 8 | byte);
        // Advance along the row, then down. For a window of columns 0..1 and rows 0..1, the fourth
        // pixel wraps back to the corner and sets written, so a fifth pixel is a fault.
        if (++column > columnEnd) {
          column = columnStart;
          if (++row > rowEnd) {
            row = rowStart;
            written = true;
          }
        }
        break;
      default:
        break;
    }
  }
};

// A function-local static, so the panel is built on first use.
Panel& thePanel() {
  static Panel panel;
  return panel;
}

}  // namespace

void pinMode(std::uint8_t, std::uint8_t) {}
void digitalWrite(std::uint8_t pin, std::uint8_t value) { pinLevels[pin] = value ? HIGH : LOW; }
int digitalRead(std::uint8_t pin) { return pinLevels[pin]; }
void delay(unsigned long ms) { clock += ms * 1000; }
void delayMicroseconds(unsigned int us) { clock += us; }
unsigned long millis() { return clock / 1000; }
unsigned long micros() { return clock; }
void yield() {}
// A howbig of 0 or below gives 0 rather than dividing by zero.
long random(long howbig) { return howbig > 0 ? std::rand() % howbig : 0; }
long random(long howsmall, long howbig) { return howsmall < howbig ? howsmall + random(howbig - howsmall) : howsmall; }

char* ltoa(long value, char* text, int base) {
  char digits[sizeof(long) * 8 + 1];
  int n = 0;
  bool negative = value < 0 && base == 10;
  // Negating in unsigned arithmetic works even for the most negative long. Bases other than 10
  // print a negative value as its unsigned bit pattern.
  unsigned long rest = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  auto radix = static_cast<unsigned long>(base);
  // Digits are collected least significant first, then copied out in reverse. The do loop makes 0
  // print as "0".
  do {
    digits[n++] = "0123456789abcdefghijklmnopqrstuvwxyz"[rest % radix];
    rest /= radix;
  } while (rest != 0);
  char* out = text;
  if (negative) *out++ = '-';
  while (n > 0) *out++ = digits[--n];
  *out = '\0';
  return text;
}

SPIClass SPI;

std::uint8_t SPIClass::transfer(std::uint8_t data) {
  panel::receive(data);
  return 0;
}

namespace panel {

void receive(std::uint8_t byte) {
  // A byte reaches the panel only while chip select is low. The data/command pin level tells take
  // whether the byte is data.
  if (pinLevels[TFT_CS] == LOW) thePanel().take(byte, pinLevels[TFT_DC] == HIGH);
}

std::uint16_t pixel(int x, int y) { return thePanel().memory[static_cast<std::size_t>(y * width + x)]; }

const char* fault() { return thePanel().fault.c_str(); }

}  // namespace panel
