// Reading a whole Windows BMP file into memory.
//
// Bitmap is the picture the window's Convert command loads: it tells the
// picture's pixel format and size and gives the rows of a 24-bit picture top
// row first, whichever order the file stores them in. Only 24-bit
// uncompressed pixels are decoded; every other layout that the reader
// recognises loads with its format reported and no pixels, so the caller can
// say why it will not convert it. Anything the reader cannot make sense of is
// a LoadError. The whole picture is in hand once it has loaded, so nothing
// can fail afterwards. (The command-line tool reads rows as it converts
// them instead: bmp_pixels.h.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "read/bmp_header.h"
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

  // Same, from a whole file already in memory. The bitmap keeps the buffer,
  // so 24-bit rows are read in place.
  std::optional<LoadFailure> LoadFromBuffer(std::vector<std::byte> file);

  BitmapFormat PixelFormat() const { return format_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // The 3 * Width() pixel bytes of row y (0 = top row), blue, green, red per
  // pixel. Only for a pf24bit picture and 0 <= y < Height().
  const std::uint8_t* ScanLine(int y) const {
    const auto row = static_cast<std::size_t>(topDown_ ? y : height_ - 1 - y);
    return pixels_ + row * stride_;
  }

 private:
  void reset();
  std::optional<LoadFailure> adopt(const BmpHeader& header);
  std::optional<LoadFailure> loadFromStream(int fd);

  std::vector<std::byte> file_;  // a whole file handed to LoadFromBuffer
  RawBuffer pixelData_;           // the pixel rows read by LoadFromFile
  const std::uint8_t* pixels_ = nullptr;
  std::size_t stride_ = 0;
  BitmapFormat format_;
  int width_ = 0;
  int height_ = 0;
  bool topDown_ = false;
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
