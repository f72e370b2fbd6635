/*
 * Turns a decoded picture as an EXIF orientation tag says, and names each turn in words. The
 * constructor checks that the whole stored picture fits the memory limit, then drains the source
 * into one buffer of 3 bytes a pixel. NextPixels builds each shown row by finding, for every shown
 * pixel, the stored pixel behind it, and hands that row out through takeRun.
 */
#include "read/oriented_pixels.h"

#include <algorithm>
#include <cstring>

#include "read/image_input.h"

namespace bmp565 {

std::string describeOrientation(int orientation) {
  switch (orientation) {
    case 2: return "mirror left to right";
    case 3: return "rotate 180 degrees";
    case 4: return "mirror top to bottom";
    case 5: return "mirror left to right, then rotate 90 degrees anticlockwise";
    case 6: return "rotate 90 degrees clockwise";
    case 7: return "mirror left to right, then rotate 90 degrees clockwise";
    case 8: return "rotate 90 degrees anticlockwise";
    default: return {};
  }
}

// Orientations 5 to 8 swap the axes: a stored 640 x 480 picture is shown 480 x 640.
OrientedPixels::OrientedPixels(std::unique_ptr<PixelSource> source, int orientation, std::uint64_t maxMemory)
    : orientation_(orientation),
      storedWidth_(std::max(source->Width(), 0)),
      storedHeight_(std::max(source->Height(), 0)),
      width_(orientation >= 5 ? storedHeight_ : storedWidth_),
      height_(orientation >= 5 ? storedWidth_ : storedHeight_) {
  // For a 4000 x 3000 picture this is 36,000,000 bytes, under the 256 MiB default.
  const std::uint64_t bytes = std::uint64_t{3} * static_cast<std::uint64_t>(storedWidth_) * static_cast<std::uint64_t>(storedHeight_);
  if (bytes > maxMemory)
    throw ImageError(ImageError::Kind::TooLarge,
                     tooMuchMemoryMessage(bytes, maxMemory, "--auto-orient holds the whole picture"));
  stored_.reserve(static_cast<std::size_t>(bytes));
  for (auto run = source->NextPixels(1 << 16); !run.empty(); run = source->NextPixels(1 << 16))
    stored_.insert(stored_.end(), run.begin(), run.end());
  // A source that stops early leaves fewer bytes, which is refused rather than shown with gaps.
  if (stored_.size() != bytes) throw ImageError(ImageError::Kind::Damaged, "the picture ends before its last pixel");
  row_.resize(3 * static_cast<std::size_t>(width_));
}

std::span<const std::uint8_t> OrientedPixels::NextPixels(std::size_t maxPixels) {
  if (y_ >= height_ || width_ == 0) return {};
  // The row is built only at its start; later calls within the row hand out the rest of row_.
  if (x_ == 0) {
    const int w = storedWidth_, h = storedHeight_, y = y_;
    for (int x = 0; x < width_; ++x) {
      // The stored pixel shown at (x, y).
      int sx = x, sy = y;
      switch (orientation_) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        // For example, with w 640 and h 480, shown (0, 0) takes stored (0, 479), the bottom-left
        // pixel.
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
        default: break;
      }
      std::memcpy(row_.data() + 3 * static_cast<std::size_t>(x),
                  stored_.data() + 3 * (static_cast<std::size_t>(sy) * static_cast<std::size_t>(w) + static_cast<std::size_t>(sx)), 3);
    }
  }
  return takeRun(row_.data(), static_cast<std::size_t>(width_), maxPixels, x_, y_);
}

}  // namespace bmp565
