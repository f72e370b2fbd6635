// Which reader a picture needs, told by its first bytes, never by its name.
// The only place that knows every format.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "read/image_input.h"
#include "read/pixel_source.h"

namespace bmp565 {

enum class ImageFormat { Bmp, Png, Jpeg, Unknown };

// How many first bytes detectFormat wants (fewer when the file is shorter).
inline constexpr std::size_t kSignatureSize = 8;

// By content only: "BM", the PNG signature, or a JPEG start-of-image marker
// followed by another marker. Anything else is Unknown.
ImageFormat detectFormat(std::span<const std::byte> head);

// A decoder's pixels, for a picture whose format is Png or Jpeg. Reads and
// checks the headers (and, for PNG with transparency, every pixel once)
// before returning, so that most faults show before any output. Throws
// ImageError; so may NextPixels, for a file damaged further on.
// `orientation`, when given, receives the picture's EXIF orientation tag (1
// to 8, 0 for none); the pixels are turned as it says only with
// DecodeOptions::autoOrient, and are as stored otherwise.
std::unique_ptr<PixelSource> openImage(ImageFormat format, ImageInput& input, const DecodeOptions& options,
                                       int* orientation = nullptr);

// "PNG", "JPEG", ...
std::string_view describe(ImageFormat format);

}  // namespace bmp565
