// What the PNG and JPEG decoders share: their input's bytes, the rules every
// decoder follows (size limit, transparency) and their errors. The decoders
// themselves (png_pixels.h, jpeg_pixels.h) come from Debian's libspng and
// libjpeg-turbo; they live in the bmp565_formats library, which the tool
// links and the window does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "read/pixel_source.h"
#include "read/read_error.h"

namespace bmp565 {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// "RRGGBB" or "#RRGGBB", hexadecimal digits in either case.
std::optional<Rgb> parseColour(std::string_view text);

// 16384 x 16384: what a picture may have unless --max-pixels says otherwise.
inline constexpr std::uint64_t kDefaultMaxPixels = 16384ull * 16384ull;

// 256 MiB: what decoding one picture may hold in memory unless --max-memory
// says otherwise. Only pictures that need their whole picture at once (an
// interlaced PNG, a progressive or multi-scan JPEG, --auto-orient) or rows
// of millions of pixels come near it; the rest stream in a few rows.
inline constexpr std::uint64_t kDefaultMaxMemory = 256ull << 20;

struct DecodeOptions {
  // The colour behind pixels that are not fully opaque; without it such a
  // pixel is an error, never a guess.
  std::optional<Rgb> background;
  // Hand the transparency out (PixelSource::LastAlpha) rather than compose
  // over a background: colours as stored, alpha 8 bits (16-bit alpha
  // rounded to the nearest 255th).
  bool keepAlpha = false;
  // A picture with more pixels is refused from its header's dimensions,
  // before any pixel memory is allocated.
  std::uint64_t maxPixels = kDefaultMaxPixels;
  // A picture whose decoding needs more memory (as its header tells) is
  // refused before the memory is allocated.
  std::uint64_t maxMemory = kDefaultMaxMemory;
  // Turn the picture as its EXIF orientation says (JPEG only).
  bool autoOrient = false;
  // What whoever takes the pixels holds for each pixel of the picture's
  // width as handed out (turned, with autoOrient), when the picture has
  // more than one row: a dither's rows, a page of mono-pages. Counted with
  // the decoder's own memory against maxMemory.
  std::uint64_t heldPerColumn = 0;
};

// The bytes of a picture file, read from a descriptor the caller keeps
// open, after `head`: bytes the caller already read from it (to detect the
// format) and hands back. A rewindable input can be read again from its
// first byte; from a pipe that needs a copy of the rest of the pipe in an
// unnamed temporary file, made at construction.
class ImageInput {
 public:
  ImageInput(int fd, std::vector<std::byte> head, bool rewindable);
  ~ImageInput();
  ImageInput(const ImageInput&) = delete;
  ImageInput& operator=(const ImageInput&) = delete;

  // Up to `size` bytes; fewer only at the end of the file. Never throws: on
  // a read error returns what it has and sets `osError`.
  std::size_t read(void* out, std::size_t size, int& osError) noexcept;

  // Back to the first byte. Only for a rewindable input. Throws ImageError.
  void rewind();

 private:
  std::vector<std::byte> head_;
  std::size_t headPos_ = 0;
  int fd_;
  int spool_ = -1;  // our temporary copy of a pipe, when rewindable
  std::int64_t start_ = -1;  // file offset after the head, when seekable
};

// The message for a picture over the size limit, shared by the decoders.
std::string tooLargeMessage(std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels);

// The message for a picture whose decoding would need more than the memory
// limit; `why` says what takes the memory.
std::string tooMuchMemoryMessage(std::uint64_t bytes, std::uint64_t maxMemory, const std::string& why);

// The message for a pixel that needs a background colour.
std::string needsBackgroundMessage(std::uint64_t x, std::uint64_t y, unsigned alpha, unsigned opaque);

// Pixel over background, rounded; all three out of `opaque` (255 or 65535).
inline unsigned composite(unsigned colour, unsigned background, unsigned alpha, unsigned opaque) {
  const std::uint64_t mixed = static_cast<std::uint64_t>(colour) * alpha +
                              static_cast<std::uint64_t>(background) * (opaque - alpha);
  return static_cast<unsigned>((mixed + opaque / 2) / opaque);
}

// A 16-bit sample over an 8-bit background, composited exactly and only then
// rounded to 8 bits: (colour x alpha + background x 257 x (65535 - alpha)) /
// (65535 x 257), to the nearest. A picture stored as 16 bits with every
// sample x257 gives exactly what its 8-bit twin gives.
inline unsigned composite16To8(unsigned colour, std::uint8_t background, unsigned alpha) {
  constexpr std::uint64_t kScale = 65535ull * 257ull;
  const std::uint64_t mixed = static_cast<std::uint64_t>(colour) * alpha +
                              static_cast<std::uint64_t>(background) * 257u * (65535u - alpha);
  return static_cast<unsigned>((2 * mixed + kScale) / (2 * kScale));
}

}  // namespace bmp565
