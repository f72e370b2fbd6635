// Headers that build as they stand for a microcontroller: the picture's
// values, 14 to a line as in the classic text, behind one interface whatever
// the picture's size:
//   NAME_WIDTH, NAME_HEIGHT   macros, usable in #if;
//   NAME_pixel(x, y)          the uint16_t value of pixel (x, y), y = 0 the
//                             top row, read from flash wherever it lies.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "write/array_text.h"
#include "read/pixel_source.h"

namespace bmp565 {

enum class Target {
  // avr-gcc with avr-libc: PROGMEM data read with pgm_read_word. Up to
  // kAvrNearPixels the data is one array NAME[]; a larger picture is split
  // into arrays NAME_0, NAME_1, ... of kAvrPartPixels values placed after the
  // program code, and read with far reads (ATmega1280, ATmega2560).
  Avr,
  // Any compiler where const data stays in flash (Cortex-M, ESP32, RP2040)
  // or a PC: one static const uint16_t NAME[].
  Arm,
};

// avr-gcc's largest object is 32,767 bytes.
inline constexpr std::uint64_t kAvrNearPixels = 16383;
// A power of two, so that NAME_pixel finds the part and the place in it by
// shifting and masking.
inline constexpr std::uint64_t kAvrPartPixels = 8192;

std::optional<Target> targetNamed(std::string_view name);

// Writes the header for `target`. options.name must be a valid name
// (isCIdentifier); options.swapBytes swaps the values as in the classic text.
void writeTargetHeader(PixelSource& picture, LineSink& sink, Target target, const ArrayOptions& options);

}  // namespace bmp565
