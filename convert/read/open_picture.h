// Which reader a picture needs, told by its first bytes, never by its name:
// the only place that knows every format. Each format is one row of a table
// (its sniff and its opener); the tool asks openPicture and gets pixels.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "read/bmp_header.h"
#include "read/image_input.h"
#include "read/pixel_source.h"

namespace bmp565 {

enum class ImageFormat { Bmp, Png, Jpeg, Unknown };

// How many first bytes detectFormat wants (fewer when the file is shorter).
inline constexpr std::size_t kSignatureSize = 8;

// By content only: "BM", the PNG signature, or a JPEG start-of-image marker
// followed by another marker. Anything else is Unknown.
ImageFormat detectFormat(std::span<const std::byte> head);

// "PNG", "JPEG", ...
std::string_view describe(ImageFormat format);

// A decoder's pixels over an input already made, for a picture whose format
// is Png or Jpeg. Throws ImageError. `orientation`, when given, receives the
// picture's EXIF orientation tag (1 to 8, 0 for none); the pixels are turned
// as it says only with DecodeOptions::autoOrient, and are as stored
// otherwise.
std::unique_ptr<PixelSource> openImage(ImageFormat format, ImageInput& input, const DecodeOptions& options,
                                       int* orientation = nullptr);

// An open picture. Its pixels are read as they are taken; `pixels` is empty
// for a BMP whose pixels are not 24-bit uncompressed, whose `bmpFormat` then
// says what they are.
struct Picture {
  ImageFormat format = ImageFormat::Unknown;
  BitmapFormat bmpFormat;  // a BMP's; pf24bit for the other formats
  std::unique_ptr<ImageInput> input;    // a decoder's bytes, kept while its pixels live
  int orientation = 0;                  // a JPEG's EXIF orientation tag, 0 for none
  std::unique_ptr<PixelSource> pixels;  // last, so it goes before its input
};

// Opens the picture in `fd` (a file, standard input or a pipe; the caller
// keeps the descriptor open until the pixels are done). Reads and checks the
// headers (and, for PNG with transparency, every pixel once) before
// returning, so that most faults show before any output. Anything that is
// neither PNG nor JPEG goes to the BMP reader. Throws ImageError; so may the
// pixels, for a file damaged further on.
Picture openPicture(int fd, const DecodeOptions& options);

}  // namespace bmp565
