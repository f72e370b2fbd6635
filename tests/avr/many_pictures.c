/* Test firmware for many pictures: sends every pixel of every picture of
 * pictures.h, read here, and with TWO_FILES once more from other.c, which
 * includes the same headers; then every string of the firmware's own
 * PROGMEM table (strings.c, made by the test), read with near reads as any
 * firmware reads its own strings; and stops. */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/pgmspace.h>
#include <avr/sleep.h>
#include <stdint.h>

#include "pictures.h"
#include "show.h"

extern const char* const kStrings[] PROGMEM;
extern const uint16_t kStringCount;

static void put(char c) {
  while (!(UCSR0A & _BV(UDRE0))) {
  }
  UDR0 = (uint8_t)c;
}

static uint8_t column;

void putValue(uint16_t value) {
  static const char digits[] = "0123456789ABCDEF";
  put(digits[value >> 12]);
  put(digits[value >> 8 & 0xF]);
  put(digits[value >> 4 & 0xF]);
  put(digits[value & 0xF]);
  if (++column == 16) {
    put('\n');
    column = 0;
  }
}

void endLine(void) {
  if (column != 0) put('\n');
  column = 0;
}

int main(void) {
  UBRR0 = 0;  // 2 Mbaud at 16 MHz
  UCSR0A = _BV(U2X0);
  UCSR0B = _BV(TXEN0);
  PICTURES
#ifdef TWO_FILES
  showOther();
#endif
  for (uint16_t i = 0; i < kStringCount; ++i) {
    const char* s = (const char*)pgm_read_word(&kStrings[i]);
    for (char c; (c = (char)pgm_read_byte(s)) != 0; ++s) put(c);
    put('\n');
  }
  sleep_enable();
  cli();
  sleep_cpu();
  return 0;
}
