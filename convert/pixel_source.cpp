#include "pixel_source.h"

#include <algorithm>

#include "bmp_reader.h"

namespace bmp565 {

BitmapPixels::BitmapPixels(const Bitmap& picture)
    : picture_(picture),
      width_(picture.Width()),
      height_(picture.Height()) {}

std::span<const std::uint8_t> BitmapPixels::NextPixels(std::size_t maxPixels) {
  // A picture 0 pixels wide may still claim two billion rows; there is
  // nothing in them to visit.
  if (y_ >= height_ || width_ == 0) return {};
  const std::size_t width = static_cast<std::size_t>(width_);
  return takeRun(picture_.ScanLine(y_), width, maxPixels, x_, y_);
}

}  // namespace bmp565
