/* What the firmwares of many_pictures.sh share: UART0 output, and SHOW(p),
 * which sends every pixel of picture p, read through p_pixel, as four hex
 * digits, 16 values a line. pictures.h (made by the test) includes the
 * pictures' headers and lists them as PICTURES: SHOW(a) SHOW(b) ... */
#ifndef SHOW_H
#define SHOW_H
#include <stdint.h>
#ifdef __cplusplus
extern "C" {
#endif
void putValue(uint16_t value);
void endLine(void);
void showOther(void);
#ifdef __cplusplus
}
#endif
#define SHOW(p)                                                             \
  for (uint16_t y = 0; y < p##_HEIGHT; ++y)                                 \
    for (uint16_t x = 0; x < p##_WIDTH; ++x) putValue(p##_pixel(x, y)); \
  endLine();
#endif
