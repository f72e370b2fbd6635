/* UART0 of the test firmwares: 2 Mbaud at 16 MHz, polled. Values go out as
 * four upper-case hex digits, 16 values a line, as make_picture.c writes
 * them. */
#ifndef UART_H
#define UART_H
#include <stdint.h>
#ifdef __cplusplus
extern "C" {
#endif
void uartStart(void);
void put(char c);
void putValue(uint16_t value);
/* Ends a line of fewer than 16 values. */
void endLine(void);
#ifdef __cplusplus
}
#endif
#endif
