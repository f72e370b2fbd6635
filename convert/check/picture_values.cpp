#include "check/picture_values.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "write/rgb565.h"

namespace bmp565 {

namespace {

// "pixel 8, 3" or "pixels 8..15, 3", with the pad bits that share the byte.
std::string pixelSpan(std::uint64_t first, std::uint64_t last, const std::string& other, bool columnsFirst,
                      std::uint64_t padBits) {
  const std::string range = first == last ? std::to_string(first) : std::to_string(first) + ".." + std::to_string(last);
  std::string text = first == last ? "pixel " : "pixels ";
  text += columnsFirst ? range + ", " + other : other + ", " + range;
  if (padBits > 0) text += " and " + std::to_string(padBits) + (padBits == 1 ? " pad bit" : " pad bits");
  return text;
}

}  // namespace

PictureValues::PictureValues(PixelSource& picture, const Reduction& reduction, bool swapBytes)
    : format_(reduction.format),
      width_(static_cast<std::uint64_t>(std::max(picture.Width(), 0))),
      height_(static_cast<std::uint64_t>(std::max(picture.Height(), 0))),
      count_(format_ == PixelFormat::Rgb565
                 ? width_ * height_
                 : formatByteCount(format_, static_cast<std::int64_t>(width_), static_cast<std::int64_t>(height_))),
      swap_(swapBytes && format_ == PixelFormat::Rgb565),
      pixels_(&picture) {
  if (bytes()) {
    packed_.emplace(picture, reduction, false);
  } else if (reductionChangesPixels(reduction)) {
    // As the classic text is written: the picture reduced first.
    pixels_ = &reduced_.emplace(picture, reduction);
  }
}

unsigned PictureValues::next() {
  if (runAt_ == run_.size()) {
    constexpr std::size_t kRunPixels = 1024;
    run_ = packed_ ? packed_->next() : pixels_->NextPixels(kRunPixels);
    runAt_ = 0;
    // A source that ends before width x height pixels is broken.
    if (run_.size() < (packed_ ? 1u : 3u)) throw std::runtime_error("the picture ends before its last pixel");
  }
  if (packed_) return run_[runAt_++];
  const std::uint8_t* pixel = run_.data() + runAt_;
  runAt_ += 3;
  return pixelValue(pixel, swap_);
}

std::string PictureValues::place(std::uint64_t index) const {
  const std::uint64_t w = std::max<std::uint64_t>(width_, 1);
  switch (format_) {
    case PixelFormat::Rgb565:
    case PixelFormat::Rgb332:
    case PixelFormat::Gray8:
      return pixelSpan(index % w, index % w, std::to_string(index / w), true, 0);
    case PixelFormat::Rgb888: {
      static constexpr const char* kChannels[] = {"red", "green", "blue"};
      const std::uint64_t pixel = index / 3;
      return std::string(kChannels[index % 3]) + " of " +
             pixelSpan(pixel % w, pixel % w, std::to_string(pixel / w), true, 0);
    }
    case PixelFormat::Gray4:
    case PixelFormat::Mono:
    case PixelFormat::MonoLsb: {
      const std::uint64_t perByte = format_ == PixelFormat::Gray4 ? 2 : 8;
      const std::uint64_t bits = 8 / perByte;
      const std::uint64_t rowBytes = (w + perByte - 1) / perByte;
      const std::uint64_t first = index % rowBytes * perByte;
      const std::uint64_t last = std::min(first + perByte - 1, w - 1);
      return pixelSpan(first, last, std::to_string(index / rowBytes), true, (perByte - (last - first + 1)) * bits);
    }
    case PixelFormat::MonoPages: {
      const std::uint64_t page = index / w;
      const std::uint64_t first = page * 8;
      const std::uint64_t last = std::min(first + 7, std::max<std::uint64_t>(height_, 1) - 1);
      return "page " + std::to_string(page) + ", column " + std::to_string(index % w) + ": " +
             pixelSpan(first, last, std::to_string(index % w), false, 8 - (last - first + 1));
    }
  }
  return {};
}

std::string PictureValues::hex(unsigned value) const {
  char text[8];
  std::snprintf(text, sizeof text, bytes() ? "0x%02X" : "0x%04X", value);
  return text;
}

}  // namespace bmp565
