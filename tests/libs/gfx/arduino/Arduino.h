// Stand-in for Arduino.h: what Adafruit GFX, Adafruit_GrayOLED and
// Adafruit_SSD1306 use of the Arduino core, enough to build their drawing
// code on the PC (and Adafruit GFX for the ATmega2560). Pins and delays do
// nothing.
#ifndef BMP565_GFX_ARDUINO_H
#define BMP565_GFX_ARDUINO_H

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#ifdef __AVR__
#include <avr/pgmspace.h>
#else
#define PROGMEM
#endif

typedef bool boolean;
typedef uint8_t byte;

#define LOW 0
#define HIGH 1
#define INPUT 0
#define OUTPUT 1
#define LSBFIRST 0
#define MSBFIRST 1

inline void pinMode(int, int) {}
inline void digitalWrite(int, int) {}
inline void delay(unsigned long) {}
inline void yield() {}
#define radians(deg) ((deg) * 0.017453292519943295)

// The core's min and max, as functions so that the C++ library's headers
// still build after this one.
template <class A, class B>
inline A min(A a, B b) {
  return b < a ? static_cast<A>(b) : a;
}
template <class A, class B>
inline A max(A a, B b) {
  return a < b ? static_cast<A>(b) : a;
}

// Text in flash (F("...")) and the String class: only named by the text
// functions of Adafruit GFX, which the tests do not call.
class __FlashStringHelper;
class String {
 public:
  const char* c_str() const { return ""; }
  unsigned length() const { return 0; }
};

#include "Print.h"

#endif
