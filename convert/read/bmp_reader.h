// A whole BMP picture in memory, for the tests, the fuzzers and anyone who
// wants every row at hand at once.
//
// Bitmap loads through the one BMP reader (bmp_pixels.h) and keeps the
// pixels it hands out: it tells the picture's pixel format and size and
// gives the rows of a 24-bit picture top row first, whichever order the file
// stores them in. Only 24-bit uncompressed pixels are read; every other
// layout the reader recognises loads with its format reported and no
// pixels. Anything the reader cannot make sense of is a LoadError. Once it
// has loaded, nothing can fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "read/bmp_header.h"
#include "read/bmp_pixels.h"
#include "read/pixel_source.h"

namespace bmp565 {

// Memory for pixel data read from a file. It is not zeroed first, and a
// large buffer asks for huge pages: filling fresh memory page by page costs
// more than converting the pixels in it.
class RawBuffer {
 public:
  RawBuffer() = default;
  explicit RawBuffer(std::size_t size);  // throws std::bad_alloc
  RawBuffer(RawBuffer&& other) noexcept { *this = std::move(other); }
  RawBuffer& operator=(RawBuffer&& other) noexcept;
  RawBuffer(const RawBuffer&) = delete;
  RawBuffer& operator=(const RawBuffer&) = delete;
  ~RawBuffer() { release(); }

  std::byte* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  void release() noexcept;

  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
};

class Bitmap {
 public:
  Bitmap();
  Bitmap(Bitmap&&) noexcept;
  Bitmap& operator=(Bitmap&&) noexcept;
  ~Bitmap();

  // Replaces the picture with the file at `path` (bytes handed to the
  // operating system unchanged). On failure the bitmap is left empty.
  std::optional<LoadFailure> LoadFromFile(const std::string& path);

  // Same, from an open file or pipe (standard input, say). The descriptor
  // stays the caller's; a pipe is read no further than the pixels its
  // headers declare. A file whose size the system gives as 0 (those in
  // /proc) is read as a pipe is.
  std::optional<LoadFailure> LoadFromDescriptor(int fd);

  // Same, from a whole file already in memory.
  std::optional<LoadFailure> LoadFromBuffer(std::vector<std::byte> file);

  BitmapFormat PixelFormat() const { return format_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // The 3 * Width() pixel bytes of row y (0 = top row), blue, green, red per
  // pixel. Only for a pf24bit picture and 0 <= y < Height().
  const std::uint8_t* ScanLine(int y) const {
    return pixels_ + static_cast<std::size_t>(y) * stride_;
  }

 private:
  void reset();
  // Takes the reader's outcome: on success its format, size and pixels.
  std::optional<LoadFailure> adopt(std::optional<LoadFailure> failure, BmpPixels& opened);

  RawBuffer pixelData_;  // the rows, top row first
  const std::uint8_t* pixels_ = nullptr;
  std::size_t stride_ = 0;
  BitmapFormat format_;
  int width_ = 0;
  int height_ = 0;
};

// The rows of a loaded pf24bit Bitmap as a PixelSource. The bitmap must
// outlive it.
class BitmapPixels final : public PixelSource {
 public:
  explicit BitmapPixels(const Bitmap& picture);

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  std::span<const std::uint8_t> NextPixels(std::size_t maxPixels) override;

 private:
  const Bitmap& picture_;
  int width_;
  int height_;
  int y_ = 0;
  std::size_t x_ = 0;  // next pixel of row y_
};

}  // namespace bmp565
