// Stand-in for the Arduino SPI library: a bus that takes every byte.
#ifndef BMP565_GFX_SPI_H
#define BMP565_GFX_SPI_H

#include <stdint.h>

#define SPI_MODE0 0

class SPIClass {
 public:
  void begin() {}
  uint8_t transfer(uint8_t) { return 0; }
};

extern SPIClass SPI;

#endif
