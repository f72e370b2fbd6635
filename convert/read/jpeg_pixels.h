// JPEG pictures through libjpeg-turbo's libjpeg API: baseline and
// progressive, grey, YCbCr and RGB converted by the library to RGB (its
// default settings: accurate integer DCT, smooth upsampling). CMYK and YCCK
// come out of the library as CMYK, stored inverted as Adobe programs write
// it; each channel then becomes C x K / 255, rounded, as libjpeg-turbo's own
// tools convert it.
//
// A baseline picture is decoded a scanline at a time as its rows are asked
// for; a progressive one needs the library to hold every coefficient of the
// picture (about 2 bytes per sample) before the first row.
//
// libjpeg's errors and its warnings about damaged data (premature end of
// file, bad Huffman code, corrupt data) end the picture with the library's
// message; warnings about metadata it does not use (an unknown JFIF
// revision, a bad ICC marker) are let pass.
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
};

}  // namespace bmp565
