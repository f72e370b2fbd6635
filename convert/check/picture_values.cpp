/*
 * Yields, one per call to next, the values a written text should hold for a picture, in four runs
 * laid end to end: library palette bytes (prefix_), the picture's own values, the alpha bytes
 * after them (tail_), and 16-bit palette values (suffix_). The constructor picks the chain the
 * pixels pass through: an AlphaOutput when transparency is kept, then PackedBytes for byte
 * formats, or ReducedPixels and the alpha key for rgb565 values. index_ walks the runs in order,
 * and place maps any index back to the pixel, channel or palette entry it describes.
 */
#include "check/picture_values.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "profiles/library_header.h"
#include "write/rgb565.h"

namespace bmp565 {

namespace {

// "pixel 8, 3" or "pixels 8..15, 3", with the pad bits that share the byte.
std::string pixelSpan(std::uint64_t first, std::uint64_t last, const std::string& other, bool columnsFirst,
                      std::uint64_t padBits) {
  // columnsFirst puts the range before other: (8, 15, "3", true, 0) gives "pixels 8..15, 3"; (8,
  // 11, "3", false, 4) gives "pixels 3, 8..11 and 4 pad bits".
  const std::string range = first == last ? std::to_string(first) : std::to_string(first) + ".." + std::to_string(last);
  std::string text = first == last ? "pixel " : "pixels ";
  text += columnsFirst ? range + ", " + other : other + ", " + range;
  if (padBits > 0) text += " and " + std::to_string(padBits) + (padBits == 1 ? " pad bit" : " pad bits");
  return text;
}

}  // namespace

// bytes_ holds for every format but rgb565, and for rgb565 too when the library does not take it
// as 16-bit words; a width or height below zero counts as zero.
PictureValues::PictureValues(PixelSource& picture, const Reduction& reduction, bool swapBytes,
                             std::optional<Library> library)
    : alphaLayout_(reduction.alpha),
      format_(reduction.format),
      bytes_(format_ != PixelFormat::Rgb565 || (library && !libraryWords(*library, format_))),
      layout_(reduction.layout),
      width_(static_cast<std::uint64_t>(std::max(picture.Width(), 0))),
      height_(static_cast<std::uint64_t>(std::max(picture.Height(), 0))),
      prefix_(library ? libraryPalette(*library, format_, alphaLayout_) : std::vector<std::uint8_t>{}),
      picture_(bytes_ ? formatByteCount(format_, static_cast<std::int64_t>(width_), static_cast<std::int64_t>(height_),
                                        layout_)
                      : width_ * height_),
      swap_(swapBytes && format_ == PixelFormat::Rgb565),
      pixels_(&picture) {
  // The colour is read from the picture itself, or from the alpha output's pixels when
  // transparency is kept.
  PixelSource* source = &picture;
  if (alphaLayout_ != AlphaLayout::None) {
    source = &alpha_.emplace(picture, reduction).pixels();
    pixels_ = source;
    // Interleaved alpha puts one alpha byte after each pixel's colour bytes, so the picture run
    // grows by width x height.
    if (alphaLayout_ == AlphaLayout::Interleaved) picture_ += width_ * height_;
    tail_ = AlphaTail::byteCount(alphaLayout_, static_cast<std::int64_t>(width_), static_cast<std::int64_t>(height_));
  }
  // TFT_eSPI's gray4 ends with 16 grey levels as rgb565 values: n * 17 spreads 0..15 over 0..255,
  // so level 15 is 255.
  if (library == Library::TftEspi && format_ == PixelFormat::Gray4)
    for (unsigned n = 0; n < 16; ++n) {
      const auto grey = static_cast<std::uint8_t>(n * 17);
      suffix_.push_back(packRgb565(grey, grey, grey));
    }
  count_ = prefix_.size() + picture_ + tail_ + suffix_.size();
  if (bytes_) {
    // The unit is the bytes one packed value takes: the library's when there is one, else the
    // format's for one pixel.
    const std::size_t unit = library ? interleavedUnit(*library, format_) : formatUnitBytes(format_, 1);
    packed_.emplace(*source, reduction, swap_, alpha_ ? &*alpha_ : nullptr, unit);
  } else {
    // As the classic text is written: the picture reduced first (and given
    // its key colour).
    if (reductionChangesPixels(reduction)) pixels_ = &reduced_.emplace(*source, reduction);
    if (alpha_) pixels_ = &alpha_->keyed(*pixels_);
  }
}

unsigned PictureValues::next() {
  // Runs in order: prefix, picture, alpha tail, suffix; suffix_.at throws std::out_of_range once
  // all count_ values are taken.
  const std::uint64_t at = index_++;
  if (at < prefix_.size()) return prefix_[at];
  if (at >= prefix_.size() + picture_ + tail_) return suffix_.at(at - prefix_.size() - picture_ - tail_);
  if (at >= prefix_.size() + picture_) {
    // The alpha after the colour, there once the colour has all been
    // taken.
    if (tailAt_ == tailRun_.size()) {
      tailRun_ = alpha_->tail()->next();
      tailAt_ = 0;
      if (tailRun_.empty()) throw std::runtime_error("the picture's alpha ends before its last pixel");
    }
    return tailRun_[tailAt_++];
  }
  // Values come in runs: up to 1024 pixels of three bytes each for rgb565, or whatever PackedBytes
  // returns next.
  if (runAt_ == run_.size()) {
    constexpr std::size_t kRunPixels = 1024;
    run_ = packed_ ? packed_->next() : pixels_->NextPixels(kRunPixels);
    runAt_ = 0;
    // A source that ends before width x height pixels is broken.
    if (run_.size() < (packed_ ? 1u : 3u)) throw std::runtime_error("the picture ends before its last pixel");
  }
  if (packed_) return run_[runAt_++];
  // pixelValue turns a pixel's three bytes into one 5-6-5 value, its bytes exchanged when swap_ is
  // set.
  const std::uint8_t* pixel = run_.data() + runAt_;
  runAt_ += 3;
  return pixelValue(pixel, swap_);
}

std::string PictureValues::place(std::uint64_t index) const {
  // Palette entries are four bytes in BGRA order: index 6 is entry 1, its R byte.
  if (index < prefix_.size())
    return "the palette's entry " + std::to_string(index / 4) + ", " + "BGRA"[index % 4] + " byte";
  if (inTail(index)) {
    const std::uint64_t at = index - prefix_.size() - picture_;
    const std::uint64_t w = std::max<std::uint64_t>(width_, 1);
    // One alpha byte per pixel, row by row: at lies at column at % w of row at / w.
    if (alphaLayout_ != AlphaLayout::Mask)
      return "the alpha of " + pixelSpan(at % w, at % w, std::to_string(at / w), true, 0);
    // A mask packs 8 pixels a byte, each row padded to whole bytes: width 10 gives 2 bytes a row,
    // so at = 3 is pixels 8..9 of row 1 with 6 pad bits.
    const std::uint64_t rowBytes = (w + 7) / 8;
    const std::uint64_t first = at % rowBytes * 8;
    const std::uint64_t last = std::min(first + 7, w - 1);
    return "the mask of " + pixelSpan(first, last, std::to_string(at / rowBytes), true, 8 - (last - first + 1));
  }
  if (index >= prefix_.size() + picture_)
    return "the palette's entry " + std::to_string(index - prefix_.size() - picture_ - tail_);
  if (alphaLayout_ == AlphaLayout::Interleaved) {
    // Each pixel's bytes, then its alpha.
    const std::uint64_t unit = picture_ / std::max<std::uint64_t>(width_ * height_, 1);
    const std::uint64_t at = index - prefix_.size();
    const std::uint64_t pixel = at / unit;
    const std::uint64_t w = std::max<std::uint64_t>(width_, 1);
    const std::string where = pixelSpan(pixel % w, pixel % w, std::to_string(pixel / w), true, 0);
    if (at % unit == unit - 1) return "the alpha of " + where;
    return "byte " + std::to_string(at % unit) + " of " + where;
  }
  return picturePlace(index - prefix_.size());
}

std::string PictureValues::picturePlace(std::uint64_t index) const {
  const std::uint64_t w = std::max<std::uint64_t>(width_, 1);
  // rgb565 read as bytes takes two per pixel.
  if (bytes_ && format_ == PixelFormat::Rgb565) {
    const std::uint64_t pixel = index / 2;
    return std::string(index % 2 ? "second" : "first") + " byte of " +
           pixelSpan(pixel % w, pixel % w, std::to_string(pixel / w), true, 0);
  }
  // NibbleBytes gives each pixel a byte of its own.
  if (layout_ == PackLayout::NibbleBytes) return pixelSpan(index % w, index % w, std::to_string(index / w), true, 0);
  switch (format_) {
    case PixelFormat::Rgb565:
    case PixelFormat::Rgb332:
    case PixelFormat::Gray8:
      return pixelSpan(index % w, index % w, std::to_string(index / w), true, 0);
    case PixelFormat::Rgb888: {
      static constexpr const char* kChannels[] = {"red", "green", "blue"};
      const std::uint64_t pixel = index / 3;
      // In Bgr order the channels run backward: byte 5 is the third of pixel 1, its red.
      const std::uint64_t channel = layout_ == PackLayout::Bgr ? 2 - index % 3 : index % 3;
      return std::string(kChannels[channel]) + " of " +
             pixelSpan(pixel % w, pixel % w, std::to_string(pixel / w), true, 0);
    }
    case PixelFormat::Gray4:
    case PixelFormat::Mono:
    case PixelFormat::MonoLsb: {
      // Gray4 puts 2 pixels in a byte, mono 8, each row padded to whole bytes: gray4 at width 5
      // has 3 bytes a row, so index 5 is pixel 4 of row 1 with 4 pad bits.
      const std::uint64_t perByte = format_ == PixelFormat::Gray4 ? 2 : 8;
      const std::uint64_t bits = 8 / perByte;
      const std::uint64_t rowBytes = (w + perByte - 1) / perByte;
      const std::uint64_t first = index % rowBytes * perByte;
      const std::uint64_t last = std::min(first + perByte - 1, w - 1);
      return pixelSpan(first, last, std::to_string(index / rowBytes), true, (perByte - (last - first + 1)) * bits);
    }
    case PixelFormat::MonoPages: {
      // Each byte is one column of 8 rows, a page being width bytes: height 12, width 10, index 13
      // is page 1, column 3, rows 8..11 with 4 pad bits.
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
  // Two hex digits only for a value of at most 0xFF where bytes() holds, else four; bytes() looks
  // at the position next() reads from, not at where value came from.
  std::snprintf(text, sizeof text, bytes() && value <= 0xFF ? "0x%02X" : "0x%04X", value);
  return text;
}

}  // namespace bmp565
