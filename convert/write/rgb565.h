// The one definition of a pixel's 16-bit value. Every writer, kernel and
// checker computes it through these.
#pragma once

#include <cstdint>

namespace bmp565 {

// Top 5 bits of red, top 6 of green, top 5 of blue; the low bits are dropped.
constexpr std::uint16_t packRgb565(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return static_cast<std::uint16_t>((red >> 3) << 11 | (green >> 2) << 5 | blue >> 3);
}

constexpr std::uint16_t swapBytes(std::uint16_t value) {
  return static_cast<std::uint16_t>(value << 8 | value >> 8);
}

// The value of a pixel stored blue, green, red, as every pixel source hands
// them out; byte-swapped when `swap` is set.
constexpr std::uint16_t pixelValue(const std::uint8_t* bgr, bool swap) {
  const std::uint16_t value = packRgb565(bgr[2], bgr[1], bgr[0]);
  return swap ? swapBytes(value) : value;
}

}  // namespace bmp565
