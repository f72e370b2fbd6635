// What a text must hold for a picture, one value at a time: the 5-6-5
// values, or a byte format's bytes, reduced (rounded, dithered, at a mono
// threshold) as the tool reduces them when it writes the text, with the
// alpha laid out as it keeps it (reduction.alpha), and where in the
// picture each value lies, for a message that names it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "profiles/library_profile.h"
#include "read/pixel_source.h"
#include "write/alpha.h"
#include "write/dither.h"
#include "write/pixel_format.h"

namespace bmp565 {

class PictureValues {
 public:
  // `swapBytes`: rgb565 values with their bytes exchanged. `library`: laid
  // out as bmp565 --for writes for it: a palette before the picture's bytes
  // (LVGL), a palette of 16-bit values after them (TFT_eSPI's gray4), the
  // bytes in the library's order. `picture` must outlive this.
  PictureValues(PixelSource& picture, const Reduction& reduction, bool swapBytes,
                std::optional<Library> library = std::nullopt);
  PictureValues(const PictureValues&) = delete;
  PictureValues& operator=(const PictureValues&) = delete;

  PixelFormat format() const { return format_; }
  // How the text keeps the picture's transparency.
  AlphaLayout alpha() const { return alphaLayout_; }
  // TFT_eSPI's key colour, with AlphaLayout::Key.
  std::uint16_t key() const { return alpha_ ? alpha_->key() : 0; }
  // Bytes (every format but rgb565, whose values a library may read as
  // bytes too, and the alpha or mask after them) rather than 16-bit values,
  // where the next value lies.
  bool bytes() const { return bytes_ || inTail(index_); }
  std::uint64_t count() const { return count_; }
  // The largest value the next one may be.
  unsigned maxValue() const {
    return (bytes_ && index_ < prefix_.size() + picture_) || inTail(index_) ? 0xFFu : 0xFFFFu;
  }

  // The next value. Throws std::runtime_error when the picture ends early.
  unsigned next();

  // Where value `index` lies: "pixel 7, 1"; "blue of pixel 7, 1" (rgb888);
  // "pixels 8..15, 3", "pixel 8, 2 and 7 pad bits" (gray4, mono);
  // "page 1, column 3: pixels 3, 8..15" (mono-pages).
  std::string place(std::uint64_t index) const;
  std::string picturePlace(std::uint64_t index) const;
  // A value as the tool writes it: 0xF800, or 0xA5 for a byte.
  std::string hex(unsigned value) const;

 private:
  bool inTail(std::uint64_t index) const {
    return index >= prefix_.size() + picture_ && index < prefix_.size() + picture_ + tail_;
  }

  // With transparency kept: the picture with its alpha settled, taken
  // before any reduction, and the alpha after the colour (tail_ bytes).
  std::optional<AlphaOutput> alpha_;
  AlphaLayout alphaLayout_;
  std::uint64_t tail_ = 0;
  std::span<const std::uint8_t> tailRun_;
  std::size_t tailAt_ = 0;
  PixelFormat format_;
  bool bytes_;
  PackLayout layout_;
  std::uint64_t width_;
  std::uint64_t height_;
  // The values before the picture's, the picture's own, and after them.
  std::vector<std::uint8_t> prefix_;
  std::uint64_t picture_;
  std::vector<std::uint16_t> suffix_;
  std::uint64_t count_;
  std::uint64_t index_ = 0;  // of the next value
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
