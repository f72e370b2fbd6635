/* What the two files of many_pictures.sh's firmware share: SHOW(p),
 * which sends every pixel of picture p, read through p_pixel, as four hex
 * digits, 16 values a line. pictures.h (made by the test) includes the
 * pictures' headers and lists them as PICTURES: SHOW(a) SHOW(b) ... */
#ifndef SHOW_H
#define SHOW_H
#include "uart.h"
#ifdef __cplusplus
extern "C" {
#endif
void showOther(void);
#ifdef __cplusplus
}
#endif
#define SHOW(p)                                                             \
  for (uint16_t y = 0; y < p##_HEIGHT; ++y)                                 \
    for (uint16_t x = 0; x < p##_WIDTH; ++x) putValue(p##_pixel(x, y)); \
  endLine();
#endif
