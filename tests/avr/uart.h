/* UART0 of the test firmwares: 2 Mbaud at 16 MHz, polled. Values go out as
 * upper-case hex digits, two for each byte of their type, 16 values a line,
 * as make_picture.c writes them. */
#ifndef UART_H
#define UART_H
#include <stdint.h>
#ifdef __cplusplus
extern "C" {
#endif
void uartStart(void);
void put(char c);
void putValue(uint16_t value);
/* A value of `digits` hex digits; PUT_PIXEL sends a NAME_pixel value as
 * two digits a byte of its type. */
void putHex(uint32_t value, uint8_t digits);
#define PUT_PIXEL(v) putHex((v), (uint8_t)(2 * sizeof(v)))
/* Ends a line of fewer than 16 values. */
void endLine(void);
#ifdef __cplusplus
}
#endif
#endif
