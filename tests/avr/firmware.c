/* Test firmware: sends every pixel of picture.h over UART0 as hex digits
 * (two a byte of the value's type), 16 values a line, read through
 * picture_pixel (and, with
 * NEAR_READS, once more straight from the array with pgm_read_word; with
 * ALPHA, for a header made with --alpha, every pixel's alpha through
 * picture_alpha_pixel as well, two hex digits each); then
 * a PROGMEM string of its own (end_string.c), read with near reads, and
 * stops. Built as C and as C++, for the ATmega2560 and the ATmega328P. */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/pgmspace.h>
#include <avr/sleep.h>
#include <stdint.h>

#include "end_string.h"
#include "picture.h"
#include "uart.h"

int main(void) {
  uartStart();
  for (uint16_t y = 0; y < picture_HEIGHT; ++y)
    for (uint16_t x = 0; x < picture_WIDTH; ++x) PUT_PIXEL(picture_pixel(x, y));
  endLine();
#ifdef ALPHA
  for (uint16_t y = 0; y < picture_HEIGHT; ++y)
    for (uint16_t x = 0; x < picture_WIDTH; ++x) PUT_PIXEL(picture_alpha_pixel(x, y));
  endLine();
#endif
#ifdef NEAR_READS
  for (uint16_t i = 0; i < (uint16_t)picture_WIDTH * picture_HEIGHT; ++i) putValue(pgm_read_word(&picture[i]));
  endLine();
#endif
  for (const char* p = kEnd; pgm_read_byte(p) != 0; ++p) put((char)pgm_read_byte(p));
  put('\n');
  sleep_enable();
  cli();
  sleep_cpu();
  return 0;
}
