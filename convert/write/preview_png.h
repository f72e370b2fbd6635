// The preview: a picture's packed bytes decoded back to the colours the
// display shows (5- and 6-bit channels widened by repeating their top bits,
// grey nibbles x 17, mono pixels 255 lit and 0 dark) and written as an RGB PNG as
// they come (RGBA, with the alpha the output keeps, for a picture whose
// transparency is kept): a few thousand pixels at a time, each row filtered by its
// left neighbour (PNG's Sub filter) and deflated by zlib into IDAT chunks,
// so that a row of any width costs the same memory. Only mono-pages holds
// more: a page, a byte a column, until its rows are all there (none for a
// page of one row). Part of bmp565_formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "write/alpha.h"
#include "write/pixel_format.h"

namespace bmp565 {

// The picture cannot be a PNG, or the output could not take it.
class PreviewError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The colours (red, green, blue) of `width` pixels of row `row` of a unit of
// packed bytes: a row of the format, or for mono-pages a page, whose row
// `row` (0 to 7) is wanted.
void decodeFormatRow(PixelFormat format, bool swapBytes, std::span<const std::uint8_t> unit, std::size_t width,
                     int row, std::uint8_t* rgb);

// The bytes the preview holds for a picture `width` pixels wide in
// `format`, beside its few fixed buffers: mono-pages' page.
std::uint64_t previewHeldBytes(PixelFormat format, std::uint64_t width);

// Whether the preview has an alpha channel: none (RGB), the alpha given
// beside the bytes (alphaSink), or the levels decoded as the alpha of a
// black picture (the alpha-only formats, whose colour the program picks).
enum class PreviewAlpha { None, Given, FromLevels };

class PreviewPng final : public ByteSink {
 public:
  // Writes to `fd`, which stays the caller's. `swapBytes` as the bytes were
  // packed (rgb565 only); `invert`: the mono bits were stored inverted (0
  // lit), and are shown lit where the display lights them. Throws
  // PreviewError.
  PreviewPng(int fd, PixelFormat format, int width, int height, bool swapBytes, bool invert = false,
             PreviewAlpha alpha = PreviewAlpha::None);
  ~PreviewPng() override;
  PreviewPng(const PreviewPng&) = delete;
  PreviewPng& operator=(const PreviewPng&) = delete;

  void putBytes(std::span<const std::uint8_t> bytes) override;
  // PreviewAlpha::Given: takes the alpha of the pixels, in order, ahead of
  // (or with) their bytes.
  ByteSink& alphaSink() { return alphaQueue_; }
  // After the last byte: ends the PNG; throws PreviewError unless the
  // whole picture came and was written.
  void finish();
  // The errno of a failed write to the file, 0 for none.
  int osError() const { return osError_; }

 private:
  class Stream;

  // Decodes `pixels` pixels from `bytes` (whole units, starting at pixel
  // x_ of the row) into the stream; for mono-pages, row `row` of a page.
  void emit(std::span<const std::uint8_t> bytes, std::size_t pixels, int row);
  void pageDone();

  PixelFormat format_;
  PreviewAlpha alpha_;
  AlphaQueue alphaQueue_;
  std::vector<std::uint8_t> rgba_;
  std::size_t width_;
  int height_;
  bool swap_;
  bool invert_;
  std::unique_ptr<Stream> stream_;
  std::size_t unitBytes_;      // bytes of a pixel, or 1 for the formats of several pixels a byte
  std::size_t unitPixels_;     // pixels a unit holds: 2 for gray4, 8 for mono, else 1
  std::uint8_t carry_[3] = {};  // a pixel's first bytes, when a span ends inside it
  std::size_t carried_ = 0;
  std::vector<std::uint8_t> page_;  // mono-pages: the page's bytes so far
  std::vector<std::uint8_t> rgb_;   // a piece of a row, decoded
  std::size_t x_ = 0;
  int y_ = 0;
  int osError_ = 0;
};

}  // namespace bmp565
