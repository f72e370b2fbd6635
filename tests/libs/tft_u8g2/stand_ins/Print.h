// Arduino's Print, as far as a display class derives from it: write() of a
// byte, and print() of text on top of it.
#ifndef BMP565_STAND_IN_PRINT_H
#define BMP565_STAND_IN_PRINT_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

class Print {
 public:
  virtual ~Print() {}
  virtual size_t write(uint8_t c) = 0;
  virtual size_t write(const uint8_t* buffer, size_t size) {
    size_t n = 0;
    while (size--) n += write(*buffer++);
    return n;
  }
  size_t print(const char* text) {
    return write(reinterpret_cast<const uint8_t*>(text), strlen(text));
  }
};

#endif
