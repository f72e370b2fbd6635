// PNG pictures through libspng: every colour type and bit depth becomes
// 8-bit RGB as libspng decodes it (16-bit samples keep their high byte,
// libspng's own reduction; palettes and 1, 2, 4-bit grey expanded by it). A
// 16-bit pixel that is not opaque is composited over the background at 16
// bits and rounded to 8 only then (composite16To8).
//
// Rows are decoded as they are asked for, so memory stays a few rows' worth;
// an interlaced picture is decoded whole first, since its last pass
// finishes the first row. Either is refused from the header when it would
// need more than DecodeOptions::maxMemory. The file is read to IEND, every
// CRC checked, before the last pixel is handed out as the end. A picture with an alpha channel or a tRNS chunk
// is decoded once to look for a pixel that is not fully opaque (with no
// --background given), then again to hand out its pixels, so a refused
// picture writes nothing. With DecodeOptions::keepAlpha the colours are
// handed out as stored (16-bit ones by their high byte) and the alpha beside
// them (LastAlpha), rounded to 8 bits.
#pragma once

#include <cstdint>
#include <memory>

#include "read/image_input.h"

namespace bmp565 {

class PngPixels final : public PixelSource {
 public:
  // Throws ImageError.
  PngPixels(ImageInput& input, const DecodeOptions& options);
  ~PngPixels() override;

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  std::span<const std::uint8_t> NextPixels(std::size_t maxPixels) override;
  std::span<const std::uint8_t> LastAlpha() const override { return lastAlpha_; }

 private:
  class Pass;

  void convertRow(const std::uint8_t* row, int y);

  ImageInput& input_;
  DecodeOptions options_;
  std::unique_ptr<Pass> pass_;
  int width_ = 0;
  int height_ = 0;
  int format_ = 0;               // libspng's output format
  std::size_t decodedRowBytes_ = 0;
  std::unique_ptr<std::uint8_t[]> decodedRows_;  // one row, or every row of an interlaced picture
  bool interlaced_ = false;
  std::unique_ptr<std::uint8_t[]> bgr_;  // the current row as handed out
  // DecodeOptions::keepAlpha, for a picture with transparency: the current
  // row's alpha, and that of the run handed out last.
  bool keepAlpha_ = false;
  std::unique_ptr<std::uint8_t[]> alpha_;
  std::span<const std::uint8_t> lastAlpha_;
  int y_ = 0;
  std::size_t x_ = 0;
  bool ended_ = false;  // read to IEND
};

}  // namespace bmp565
