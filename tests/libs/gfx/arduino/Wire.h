// Stand-in for the Arduino Wire library: an I2C bus that takes every byte
// and acknowledges every transfer.
#ifndef BMP565_GFX_WIRE_H
#define BMP565_GFX_WIRE_H

#include <stddef.h>
#include <stdint.h>

class TwoWire {
 public:
  void begin() {}
  void setClock(uint32_t) {}
  void beginTransmission(uint8_t) {}
  uint8_t endTransmission(bool = true) { return 0; }
  size_t write(uint8_t) { return 1; }
};

extern TwoWire Wire;

#endif
