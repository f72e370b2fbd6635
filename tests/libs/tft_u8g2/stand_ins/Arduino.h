// A small stand-in for Arduino's core header, enough to build TFT_eSPI on a
// PC: fixed-width types, pins (kept by arduino.cpp, which the SPI stand-in
// reads the data/command pin from), delays that return at once, the
// pgm_read_* of a processor whose flash is ordinary memory, and String.
#ifndef BMP565_STAND_IN_ARDUINO_H
#define BMP565_STAND_IN_ARDUINO_H

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

typedef bool boolean;
typedef uint8_t byte;

#define HIGH 0x1
#define LOW 0x0
#define INPUT 0x0
#define OUTPUT 0x1
#define INPUT_PULLUP 0x2
#define LSBFIRST 0
#define MSBFIRST 1

#define digitalPinToBitMask(pin) (1UL << ((pin) % 32))

void pinMode(uint8_t pin, uint8_t mode);
void digitalWrite(uint8_t pin, uint8_t value);
int digitalRead(uint8_t pin);
void delay(unsigned long ms);
void delayMicroseconds(unsigned int us);
unsigned long millis();
unsigned long micros();
void yield();
long random(long howbig);
long random(long howsmall, long howbig);
char* ltoa(long value, char* text, int base);

#include "pgmspace.h"

// Arduino's String, as far as TFT_eSPI uses it: length() and toCharArray().
class String {
 public:
  String(const char* text = "") : text_(strdup(text ? text : "")) {}
  String(const String& other) : text_(strdup(other.text_)) {}
  String& operator=(const String& other) {
    if (this != &other) {
      char* copy = strdup(other.text_);
      free(text_);
      text_ = copy;
    }
    return *this;
  }
  ~String() { free(text_); }
  unsigned int length() const { return static_cast<unsigned int>(strlen(text_)); }
  const char* c_str() const { return text_; }
  void toCharArray(char* buffer, unsigned int size) const {
    if (size == 0) return;
    strncpy(buffer, text_, size - 1);
    buffer[size - 1] = '\0';
  }

 private:
  char* text_;
};

#include "Print.h"

#endif
