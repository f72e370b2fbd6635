// Headers that build as they stand for a microcontroller: the picture's
// values, 14 to a line as in the classic text, behind one interface whatever
// the picture's size:
//   NAME_WIDTH, NAME_HEIGHT   macros, usable in #if;
//   NAME_pixel(x, y)          the value of pixel (x, y), y = 0 the top row,
//                             read from flash wherever it lies: uint16_t for
//                             rgb565, 0xRRGGBB in a uint32_t for rgb888, a
//                             uint8_t for the others (the byte, the grey
//                             nibble, or the bit of a mono format).
// The arrays hold the format's bytes (uint8_t) as --raw writes them, or the
// 5-6-5 values (uint16_t).
// Every header builds as it stands, in C and C++, included from any number
// of files: the picture is stored once (weak arrays in a .gnu.linkonce
// section, of which GNU ld keeps one). It stops the build with an #error
// naming the fault when it meets a compiler of the other target, a macro of
// a name it declares, or another picture of the same name (its guard,
// BMP565_NAME_H, carries a hash of the picture's size and values).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "write/alpha.h"
#include "write/array_text.h"
#include "read/pixel_source.h"
#include "write/pixel_format.h"

namespace bmp565 {

enum class Target {
  // avr-gcc with avr-libc: flash data placed after the program's code. Up
  // to kAvrNearPixels the data is one array NAME[], read with pgm_read_word
  // on parts of up to 64 KiB of flash and with far reads on larger ones; a
  // larger picture is split into arrays NAME_0, NAME_1, ... of
  // kAvrPartPixels values, read with far reads (ATmega1280, ATmega2560).
  Avr,
  // Any compiler but avr-gcc, where const data stays in flash (Cortex-M,
  // ESP32, RP2040) or a PC: one const uint16_t NAME[].
  Arm,
};

// avr-gcc's largest object is 32,767 bytes.
inline constexpr std::uint64_t kAvrNearPixels = 16383;
// A power of two, so that NAME_pixel finds the part and the place in it by
// shifting and masking.
inline constexpr std::uint64_t kAvrPartPixels = 8192;

std::optional<Target> targetNamed(std::string_view name);

// The names a header of a picture declares beside its guard: the array or
// its parts, NAME_WIDTH, NAME_HEIGHT and NAME_pixel.
std::vector<std::string> headerNames(std::string_view name, Target target, PixelFormat format, std::int64_t width,
                                     std::int64_t height);

// Writes the header for `target`. options.name must be a valid name
// (isCIdentifier); options.swapBytes swaps the values as in the classic text.
// `packing` names the format and how the packer reduces the pixels
// (write/dither.h packPicture); rgb565 takes the pixels as they come.
// `alpha`: the picture's alpha, a byte a pixel, for NAME_alpha and
// NAME_alpha_pixel(x, y) after the picture (on AVR at most kAvrAlphaPixels).
void writeTargetHeader(PixelSource& picture, LineSink& sink, Target target, const ArrayOptions& options,
                       const Reduction& packing = {}, SpoolBytes* alpha = nullptr);

// The most pixels whose alpha an AVR header holds: one array.
inline constexpr std::uint64_t kAvrAlphaPixels = 32767;

}  // namespace bmp565
