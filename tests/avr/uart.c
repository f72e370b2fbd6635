/*
 * Polls UART0's empty-data flag before each byte; putHex sends hex values, breaking the line after
 * every 16.
 */
#include "uart.h"

#include <avr/io.h>

void uartStart(void) {
  UBRR0 = 0;  // 2 Mbaud at 16 MHz
  UCSR0A = _BV(U2X0);
  UCSR0B = _BV(TXEN0);
}

void put(char c) {
  while (!(UCSR0A & _BV(UDRE0))) {
  }
  UDR0 = (uint8_t)c;
}

// Values on the current line, shared by putHex and endLine.
static uint8_t column;

void putValue(uint16_t value) { putHex(value, 4); }

void putHex(uint32_t value, uint8_t digits) {
  static const char hex[] = "0123456789ABCDEF";
  while (digits-- > 0) put(hex[value >> (4 * digits) & 0xF]);
  if (++column == 16) {
    put('\n');
    column = 0;
  }
}

void endLine(void) {
  if (column != 0) put('\n');
  column = 0;
}
