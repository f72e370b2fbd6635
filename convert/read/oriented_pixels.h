// A picture turned as its EXIF orientation tag says (1 to 8), for
// --auto-orient: mirrored, rotated by 180 or a quarter turn, or transposed,
// pixel for pixel, nothing resampled. Every turn but the identity needs the
// whole picture, so it is read into memory first (3 bytes a pixel), refused
// over the memory limit before the first pixel is read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "read/pixel_source.h"

namespace bmp565 {

// What an orientation tag asks of the stored picture, in words: "rotate 90
// degrees clockwise", ...; empty for 1 (as stored) and for values that are
// no orientation.
std::string describeOrientation(int orientation);

class OrientedPixels final : public PixelSource {
 public:
  // Throws ImageError (TooLarge) when the picture is over maxMemory bytes;
  // whatever `source` throws while it is read.
  OrientedPixels(std::unique_ptr<PixelSource> source, int orientation, std::uint64_t maxMemory);

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  std::span<const std::uint8_t> NextPixels(std::size_t maxPixels) override;

 private:
  int orientation_;
  int storedWidth_;
  int storedHeight_;
  int width_;
  int height_;
  std::vector<std::uint8_t> stored_;  // blue, green, red, rows from the top
  std::vector<std::uint8_t> row_;     // the current row as handed out
  int y_ = 0;
  std::size_t x_ = 0;
};

}  // namespace bmp565
