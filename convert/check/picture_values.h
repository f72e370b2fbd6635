// What a text must hold for a picture, one value at a time: the 5-6-5
// values, or a byte format's bytes, reduced (rounded, dithered, at a mono
// threshold) as the tool reduces them when it writes the text, and where in
// the picture each value lies, for a message that names it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "read/pixel_source.h"
#include "write/dither.h"
#include "write/pixel_format.h"

namespace bmp565 {

class PictureValues {
 public:
  // `swapBytes`: rgb565 values with their bytes exchanged. `picture` must
  // outlive this.
  PictureValues(PixelSource& picture, const Reduction& reduction, bool swapBytes);
  PictureValues(const PictureValues&) = delete;
  PictureValues& operator=(const PictureValues&) = delete;

  PixelFormat format() const { return format_; }
  // Bytes (every format but rgb565) rather than 16-bit values.
  bool bytes() const { return format_ != PixelFormat::Rgb565; }
  std::uint64_t count() const { return count_; }
  unsigned maxValue() const { return bytes() ? 0xFFu : 0xFFFFu; }

  // The next value. Throws std::runtime_error when the picture ends early.
  unsigned next();

  // Where value `index` lies: "pixel 7, 1"; "blue of pixel 7, 1" (rgb888);
  // "pixels 8..15, 3", "pixel 8, 2 and 7 pad bits" (gray4, mono);
  // "page 1, column 3: pixels 3, 8..15" (mono-pages).
  std::string place(std::uint64_t index) const;
  // A value as the tool writes it: 0xF800, or 0xA5 for a byte.
  std::string hex(unsigned value) const;

 private:
  PixelFormat format_;
  std::uint64_t width_;
  std::uint64_t height_;
  std::uint64_t count_;
  bool swap_;
  // rgb565: the picture (or reduced_) taken a run of pixels at a time.
  std::optional<ReducedPixels> reduced_;
  PixelSource* pixels_;
  // The byte formats.
  std::optional<PackedBytes> packed_;
  std::span<const std::uint8_t> run_;
  std::size_t runAt_ = 0;
};

}  // namespace bmp565
