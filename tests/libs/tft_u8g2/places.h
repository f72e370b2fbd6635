/* Where the drawing programs draw and with which colours, shared with the
   checker (C and C++). */
#ifndef BMP565_TFT_U8G2_PLACES_H
#define BMP565_TFT_U8G2_PLACES_H

/* TFT_eSPI: the 240x320 panel is filled with TFT_FILL, then the picture
   pushed with its top left corner at (TFT_AT_X, TFT_AT_Y); mono pictures
   in TFT_MONO_FG on TFT_MONO_BG (none of the three reads the same with its
   bytes swapped). With a key colour that is TFT_FILL, the fill is
   TFT_FILL_OTHER instead (the crowded picture shows every other 5-6-5
   value, and the tool may pick either for its key). */
#define TFT_AT_X 11
#define TFT_AT_Y 6
#define TFT_FILL 0x1234
#define TFT_FILL_OTHER 0x5A5A
#define TFT_MONO_FG 0xF8A6
#define TFT_MONO_BG 0x04D3

/* u8g2: the 128x64 buffer holds a checkerboard, lit where x + y is odd,
   before the picture is drawn with its top left corner at
   (U8G2_AT_X, U8G2_AT_Y), a row that is not the top of a page. */
#define U8G2_AT_X 13
#define U8G2_AT_Y 5

#endif
