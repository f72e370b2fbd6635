// A stand-in for Arduino's SPI: every byte sent goes to the panel of
// panel.h, which takes it as a command or as data by the level of the
// data/command pin at that moment, as a real ST7789 does. transfer16 sends
// the high byte first, as Arduino's does in MSBFIRST mode.
#ifndef BMP565_STAND_IN_SPI_H
#define BMP565_STAND_IN_SPI_H

#include <stdint.h>

#include "Arduino.h"

#define SPI_MODE0 0x00
#define SPI_MODE1 0x04
#define SPI_MODE2 0x08
#define SPI_MODE3 0x0C

class SPISettings {
 public:
  SPISettings() {}
  SPISettings(uint32_t, uint8_t, uint8_t) {}
};

class SPIClass {
 public:
  void begin() {}
  void end() {}
  void beginTransaction(SPISettings) {}
  void endTransaction() {}
  void setHwCs(bool) {}
  void setFrequency(uint32_t) {}
  uint8_t transfer(uint8_t data);
  uint16_t transfer16(uint16_t data) {
    uint16_t high = transfer(static_cast<uint8_t>(data >> 8));
    return static_cast<uint16_t>(high << 8 | transfer(static_cast<uint8_t>(data)));
  }
  void transfer(void* buffer, uint32_t size) {
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = transfer(bytes[i]);
  }
  void writeBytes(const uint8_t* data, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) transfer(data[i]);
  }
};

extern SPIClass SPI;

#endif
