/* The rows the harness draws: one a header, the call made as the header's
 * comment shows it. pictures.c fills two tables of them, compiled as C and
 * as C++. */
#ifndef BMP565_LVGL_ROWS_H
#define BMP565_LVGL_ROWS_H

#include <stddef.h>
#ifdef LV_LVGL_H_INCLUDE_SIMPLE
#include "lvgl.h"
#else
#include "lvgl/lvgl.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct bmp565_row {
  const char * name;    /* NAME, as given to --name */
  const char * picture; /* "spots" or "logo" */
  const char * format;  /* --format */
  int swapped;          /* 1 with --swap-bytes */
  int width, height;    /* NAME_WIDTH, NAME_HEIGHT; 0 where the file has no header */
  void (*show)(lv_obj_t * image);
};

/* Made in the file that includes the headers; ends with a row of NULLs. */
extern const struct bmp565_row bmp565_rows_with_header[];
extern const char bmp565_rows_with_header_language[];
/* Made in a file of the other language, with LV_IMG_DECLARE alone. */
extern const struct bmp565_row bmp565_rows_declared[];
extern const char bmp565_rows_declared_language[];

#ifdef __cplusplus
}
#endif

#endif
