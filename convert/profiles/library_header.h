// Headers laid out exactly as a display library's call reads them
// (bmp565 --for LIBRARY): the packer's bytes in the library's layout
// (profiles/library_profile.h), behind NAME_WIDTH, NAME_HEIGHT and the
// names the call takes, with a comment that shows the call.
//
// Like the --target headers, every one builds as it stands in C and C++,
// from any number of files, the picture stored once (write/header_parts.h),
// and stops the build with an #error naming the fault where it cannot work:
// a name it declares that is a macro already, another picture of its name,
// LVGL of another version or colour set-up than the data's, and on AVR a
// picture that the library's near pgm_read_* calls cannot reach.
#pragma once

#include <string_view>

#include "profiles/library_profile.h"
#include "read/pixel_source.h"
#include "write/alpha.h"
#include "write/array_text.h"
#include "write/line_sink.h"
#include "write/pixel_format.h"

namespace bmp565 {

// On AVR parts of more than 64 KiB of flash, how many bytes of flash the
// pictures of one source file may take, by default, for the libraries'
// near reads (BMP565_NEAR_FLASH_BYTES): the first 64 KiB less room for the
// interrupt vectors and the program's and libraries' own PROGMEM data.
inline constexpr unsigned kNearFlashBytes = 57344;
// How many pictures of one source file the count of near bytes follows.
inline constexpr int kNearSlots = 32;
// The symbol every source file that includes such pictures defines: two
// files stop the link.
inline constexpr std::string_view kNearOneFileSymbol = "bmp565_pictures_for_near_reads_belong_in_one_source_file";

// Writes the header. options.name must be a valid name; options.swapBytes
// swaps the 5-6-5 values (and sets what the header tells the library).
// `packing` names the format and how the packer reduces the pixels; for
// 16-bit arrays the pixels come reduced already.
// With `alpha` (transparency kept; write/alpha.h), the alpha is laid out
// as libraryAlpha says: LVGL's formats with alpha, Adafruit GFX's
// NAME_mask, TFT_eSPI's NAME_TRANSPARENT.
void writeLibraryHeader(PixelSource& picture, LineSink& sink, Library library, const ArrayOptions& options,
                        const Reduction& packing, AlphaOutput* alpha = nullptr);

// --raw: the bytes as the library reads them from memory: for LVGL its .bin
// image (the image header, then the palette and the data), for the others
// the array's bytes (16-bit values low byte first), then a mask's.
void writeLibraryImage(PixelSource& picture, ByteSink& sink, Library library, bool swapBytes,
                       const Reduction& packing, AlphaOutput* alpha = nullptr);

// The LVGL image header of a picture, as its .bin file begins.
std::vector<std::uint8_t> lvglImageHeader(Library library, PixelFormat format, int width, int height, bool swapBytes,
                                          AlphaLayout alpha = AlphaLayout::None);

// The bytes a pixel of the format takes in the library's layout, before its
// alpha when the two are interleaved.
std::size_t interleavedUnit(Library library, PixelFormat format);

}  // namespace bmp565
