// Test sketch for an Arduino Mega 2560: several pictures of bmp565 --target
// avr (pictures.h, made by the test, includes them and lists them as
// PICTURES: SHOW(a) SHOW(b) ...), sent pixel by pixel through NAME_pixel
// over Serial as four hex digits, 16 values a line; then the sketch's own
// F() strings and PROGMEM table (strings.h, made by the test), read as any
// sketch reads them. Then it stops, which ends the simulation.
#include <avr/pgmspace.h>
#include <avr/sleep.h>

#include "pictures.h"
#include "strings.h"

static uint8_t column;

static void putValue(uint16_t value) {
  static const char digits[] = "0123456789ABCDEF";
  const char text[4] = {digits[value >> 12], digits[value >> 8 & 0xF], digits[value >> 4 & 0xF], digits[value & 0xF]};
  Serial.write(text, 4);
  if (++column == 16) {
    Serial.write('\n');
    column = 0;
  }
}

static void endLine() {
  if (column != 0) Serial.write('\n');
  column = 0;
}

#define SHOW(p)                                                             \
  for (uint16_t y = 0; y < p##_HEIGHT; ++y)                                 \
    for (uint16_t x = 0; x < p##_WIDTH; ++x) putValue(p##_pixel(x, y)); \
  endLine();

void setup() {
  Serial.begin(2000000);
  PICTURES
  Serial.print(F("F() string: the sketch's own text in flash"));
  Serial.write('\n');
  for (uint16_t i = 0; i < sizeof kStrings / sizeof kStrings[0]; ++i) {
    char line[130] = {0};
    strncpy_P(line, (const char*)pgm_read_word(&kStrings[i]), sizeof line - 1);
    Serial.print(line);
    Serial.write('\n');
  }
  Serial.print(F("F() string: the end"));
  Serial.write('\n');
  Serial.flush();
  cli();
  sleep_enable();
  sleep_cpu();
}

void loop() {}
