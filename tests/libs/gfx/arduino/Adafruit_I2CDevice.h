// Stand-in for Adafruit BusIO's I2C device (Adafruit_GrayOLED talks to its
// display through it): every transfer succeeds.
#ifndef BMP565_GFX_I2CDEVICE_H
#define BMP565_GFX_I2CDEVICE_H

#include <stddef.h>
#include <stdint.h>

class TwoWire;

class Adafruit_I2CDevice {
 public:
  Adafruit_I2CDevice(uint8_t, TwoWire*) {}
  bool begin(bool = true) { return true; }
  bool write(const uint8_t*, size_t, bool = true, const uint8_t* = nullptr, size_t = 0) { return true; }
};

#endif
