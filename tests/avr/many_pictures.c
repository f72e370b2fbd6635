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
#include "uart.h"

extern const char* const kStrings[] PROGMEM;
extern const uint16_t kStringCount;

int main(void) {
  uartStart();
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
