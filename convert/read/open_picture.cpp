#include "read/open_picture.h"

#include <cstring>

#include "read/jpeg_pixels.h"
#include "read/oriented_pixels.h"
#include "read/png_pixels.h"

namespace bmp565 {

ImageFormat detectFormat(std::span<const std::byte> head) {
  static constexpr unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto byte = [&](std::size_t i) { return i < head.size() ? static_cast<unsigned>(head[i]) : 256u; };
  if (head.size() >= 8 && std::memcmp(head.data(), kPng, 8) == 0) return ImageFormat::Png;
  // SOI, then the 0xFF of the next marker.
  if (byte(0) == 0xFF && byte(1) == 0xD8 && byte(2) == 0xFF) return ImageFormat::Jpeg;
  if (byte(0) == 'B' && byte(1) == 'M') return ImageFormat::Bmp;
  return ImageFormat::Unknown;
}

std::string_view describe(ImageFormat format) {
  switch (format) {
    case ImageFormat::Bmp: return "BMP";
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::Unknown: break;
  }
  return "unknown format";
}

std::unique_ptr<PixelSource> openImage(ImageFormat format, ImageInput& input, const DecodeOptions& options,
                                       int* orientation) {
  if (orientation != nullptr) *orientation = 0;
  switch (format) {
    case ImageFormat::Png: return std::make_unique<PngPixels>(input, options);
    case ImageFormat::Jpeg: {
      auto jpeg = std::make_unique<JpegPixels>(input, options);
      const int tag = jpeg->orientation();
      if (orientation != nullptr) *orientation = tag;
      if (!options.autoOrient || tag <= 1) return jpeg;
      return std::make_unique<OrientedPixels>(std::move(jpeg), tag, options.maxMemory);
    }
    case ImageFormat::Bmp:
    case ImageFormat::Unknown: break;
  }
  throw ImageError(ImageError::Kind::Damaged, "not a PNG or JPEG file");
}

}  // namespace bmp565
