// A second file of the program draw.cpp is part of, with the same headers:
// they must build and link from any number of files, the pictures stored
// once (draw.cpp compares the addresses).
#include <cstdint>

#ifdef ADAFRUIT_GFX
#include "a_gray4.h"
#include "a_gray8.h"
#include "a_mono.h"
#include "a_mono_lsb.h"
#include "a_rgb565.h"
const void* const otherPictures[] = {a_rgb565, a_mono, a_mono_lsb, a_gray8, a_gray4};
#endif
#ifdef ADAFRUIT_GFX_ALPHA
#include "a_gray8_alpha.h"
#include "a_gray8_key.h"
#include "a_rgb565_alpha.h"
#include "a_rgb565_key.h"
#include "a_rgb565_opaque.h"
const void* const otherPictures[] = {a_rgb565_alpha, a_rgb565_alpha_mask, a_gray8_alpha,   a_gray8_alpha_mask,
                                     a_rgb565_key,   a_rgb565_key_mask,   a_gray8_key,     a_gray8_key_mask,
                                     a_rgb565_opaque, a_rgb565_opaque_mask};
#endif
#ifdef SSD1306
#include "s_mono.h"
#include "s_pages.h"
const void* const otherPictures[] = {s_mono, s_pages};
#endif
extern const void* const* otherPictureList;
const void* const* otherPictureList = otherPictures;
