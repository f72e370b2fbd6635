// The preview: a picture's packed bytes decoded back to the colours the
// display shows (5- and 6-bit channels widened by repeating their top bits,
// grey nibbles x 17, mono pixels 0 or 255) and written as an RGB PNG through
// libspng, a row at a time. Part of bmp565_formats, which links libspng.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "write/pixel_format.h"

struct spng_ctx;

namespace bmp565 {

// libspng refused the picture, or the output could not take the PNG.
class PreviewError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The colours (red, green, blue) of `width` pixels of row `row` of a unit of
// packed bytes: a row of the format, or for mono-pages a page, whose row
// `row` (0 to 7) is wanted.
void decodeFormatRow(PixelFormat format, bool swapBytes, std::span<const std::uint8_t> unit, std::size_t width,
                     int row, std::uint8_t* rgb);

class PreviewPng final : public ByteSink {
 public:
  // Writes to `fd`, which stays the caller's. `swapBytes` as the bytes were
  // packed (rgb565 only).
  PreviewPng(int fd, PixelFormat format, int width, int height, bool swapBytes);
  ~PreviewPng() override;
  PreviewPng(const PreviewPng&) = delete;
  PreviewPng& operator=(const PreviewPng&) = delete;

  void putBytes(std::span<const std::uint8_t> bytes) override;
  // After the last byte: throws PreviewError unless the whole PNG was
  // written.
  void finish();
  // The errno of a failed write to the file, 0 for none.
  int osError() const { return osError_; }

 private:
  void unitDone();
  static int write(spng_ctx* ctx, void* user, void* data, std::size_t length);

  int fd_;
  PixelFormat format_;
  std::size_t width_;
  int height_;
  bool swap_;
  spng_ctx* ctx_ = nullptr;
  std::vector<std::uint8_t> unit_;  // a row's packed bytes, or a page's
  std::size_t unitUsed_ = 0;
  std::vector<std::uint8_t> rgb_;   // one decoded row
  int y_ = 0;
  int osError_ = 0;
};

}  // namespace bmp565
