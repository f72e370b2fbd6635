// The pixels of a picture as the converter consumes them: once, in reading
// order (rows from the top, each left to right), a run at a time. A BMP file,
// a whole picture in memory and the decoders of other formats all hand out
// their pixels this way, so one writer and one checker serve them all and
// no source has to hold more than a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace bmp565 {

// For a source that has row y at hand as `row` (width pixels): its next run
// from pixel x, at most maxPixels, never past the row's end. Moves x on, and
// after the row's last pixel to the start of row y + 1.
inline std::span<const std::uint8_t> takeRun(const std::uint8_t* row, std::size_t width, std::size_t maxPixels,
                                             std::size_t& x, int& y) {
  const std::size_t run = maxPixels < width - x ? maxPixels : width - x;
  const std::uint8_t* first = row + 3 * x;
  x += run;
  if (x == width) {
    x = 0;
    ++y;
  }
  return {first, 3 * run};
}

class PixelSource {
 public:
  virtual ~PixelSource() = default;

  virtual int Width() const = 0;
  virtual int Height() const = 0;

  // The next run of at most maxPixels pixels (maxPixels > 0), 3 bytes each:
  // blue, green, red. A run never goes past the end of a row. Empty once
  // every pixel has been handed out. The bytes stay valid until the next
  // call. A source whose file fails under it throws (RowReadError for a
  // BMP file).
  virtual std::span<const std::uint8_t> NextPixels(std::size_t maxPixels) = 0;

  // The alpha of the pixels the last NextPixels handed out, a byte each (0
  // transparent to 255 opaque), valid as long as they are; empty when they
  // are all opaque, as a source without transparency always says.
  virtual std::span<const std::uint8_t> LastAlpha() const { return {}; }
};

}  // namespace bmp565
