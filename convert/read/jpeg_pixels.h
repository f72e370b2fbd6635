// JPEG pictures through libjpeg-turbo's libjpeg API: baseline and
// progressive, grey, YCbCr and RGB converted by the library to RGB (its
// default settings: accurate integer DCT, smooth upsampling). CMYK and YCCK
// come out of the library as CMYK, stored inverted as Adobe programs write
// it; each channel then becomes C x K / 255, rounded, as libjpeg-turbo's own
// tools convert it.
//
// A baseline picture is decoded a scanline at a time as its rows are asked
// for; a progressive one needs the library to hold every coefficient of the
// picture (about 2 bytes per sample) before the first row, and is refused
// from its header when that is over DecodeOptions::maxMemory, or when it
// has more than 100 scans.
//
// libjpeg's errors and its warnings about damaged data (premature end of
// file, bad Huffman code, corrupt data, no EOI) end the picture with the
// library's message; a valid file of a kind libjpeg does not decode (12-bit,
// lossless, hierarchical) is Unsupported; warnings about metadata it does
// not use (an unknown JFIF revision, a bad ICC marker) are let pass.
#pragma once

#include <cstdint>
#include <memory>

#include "read/image_input.h"

namespace bmp565 {

class JpegPixels final : public PixelSource {
 public:
  // Throws ImageError.
  JpegPixels(ImageInput& input, const DecodeOptions& options);
  ~JpegPixels() override;

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  std::span<const std::uint8_t> NextPixels(std::size_t maxPixels) override;

  // The EXIF orientation tag (1 to 8; 1 is as stored), or 0 when the file
  // has none.
  int orientation() const { return orientation_; }

 private:
  struct Decoder;

  std::unique_ptr<Decoder> decoder_;
  int width_ = 0;
  int height_ = 0;
  bool cmyk_ = false;
  std::unique_ptr<std::uint8_t[]> scanline_;  // as the library writes it
  std::unique_ptr<std::uint8_t[]> bgr_;       // CMYK converted
  int y_ = 0;
  std::size_t x_ = 0;
  int orientation_ = 0;
  bool finished_ = false;
};

}  // namespace bmp565
