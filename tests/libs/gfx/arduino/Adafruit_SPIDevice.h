// Stand-in for Adafruit BusIO's SPI device (Adafruit_GrayOLED's SPI
// constructors make one): every transfer succeeds.
#ifndef BMP565_GFX_SPIDEVICE_H
#define BMP565_GFX_SPIDEVICE_H

#include <stddef.h>
#include <stdint.h>

class SPIClass;

enum { SPI_BITORDER_MSBFIRST, SPI_BITORDER_LSBFIRST };

class Adafruit_SPIDevice {
 public:
  Adafruit_SPIDevice(int8_t, int8_t, int8_t, int8_t, uint32_t = 1000000, int = SPI_BITORDER_MSBFIRST, uint8_t = 0) {}
  Adafruit_SPIDevice(int8_t, uint32_t = 1000000, int = SPI_BITORDER_MSBFIRST, uint8_t = 0, SPIClass* = nullptr) {}
  bool begin() { return true; }
  bool write(const uint8_t*, size_t, const uint8_t* = nullptr, size_t = 0) { return true; }
};

#endif
