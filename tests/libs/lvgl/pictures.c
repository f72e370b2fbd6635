/* The pictures of the rows in row_list.h (written by run.sh), compiled at
 * test time twice: with BMP565_WITH_HEADERS, the headers bmp565 wrote are
 * included as they stand, ahead of everything else; without it, the file
 * knows the pictures by LV_IMG_DECLARE alone, as a user's other files do.
 * Each is built as C and as C++, so each program has the headers compiled
 * in one language and called from both. */
#ifdef BMP565_WITH_HEADERS
#include "headers.h"
#endif
#include "rows.h"
#include "row_list.h"

#if LVGL_VERSION_MAJOR == 8
#define SHOW(name) \
  static void show_##name(lv_obj_t * image) { \
    LV_IMG_DECLARE(name); \
    lv_img_set_src(image, &name); \
  }
#else
#define SHOW(name) \
  static void show_##name(lv_obj_t * image) { \
    LV_IMAGE_DECLARE(name); \
    lv_image_set_src(image, &name); \
  }
#endif

#define ROW(name, picture, format, swapped) SHOW(name)
BMP565_ROWS
#undef ROW

#ifdef BMP565_WITH_HEADERS
#define TABLE bmp565_rows_with_header
#define LANGUAGE bmp565_rows_with_header_language
#define SIZE(name) name##_WIDTH, name##_HEIGHT
#else
#define TABLE bmp565_rows_declared
#define LANGUAGE bmp565_rows_declared_language
#define SIZE(name) 0, 0
#endif

#define ROW(name, picture, format, swapped) {#name, #picture, #format, swapped, SIZE(name), show_##name},
const struct bmp565_row TABLE[] = {BMP565_ROWS{NULL, NULL, NULL, 0, 0, 0, NULL}};
#undef ROW

#ifdef __cplusplus
const char LANGUAGE[] = "C++";
#else
const char LANGUAGE[] = "C";
#endif
