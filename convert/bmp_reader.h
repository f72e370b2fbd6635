// Reading Windows BMP files.
//
// Bitmap is the picture the Convert command loads: it tells the picture's
// pixel format and size and gives the rows of a 24-bit picture top row first,
// whichever order the file stores them in. Only 24-bit uncompressed pixels
// are decoded; every other layout that the reader recognises loads with its
// format reported and no pixels, so the caller can say why it will not
// convert it. Anything the reader cannot make sense of is a LoadError.
//
// The reader trusts nothing in the file: every size is checked against the
// real number of bytes before anything is allocated, so a tiny file that
// claims a huge picture costs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bmp565 {

enum class LoadError {
  CannotOpen,         // the operating system refused to open or read the file
  NotBmp,             // no "BM" signature
  Truncated,          // the headers end before the file says they do
  BadHeader,          // header fields that contradict the format
  UnsupportedHeader,  // an information header size we do not know
  Unsupported,        // a compression method we do not know
  TooLarge,           // sizes whose product overflows 64 bits
  PixelDataMissing,   // the file ends before the pixels it declares
};

// One English sentence fragment, e.g. "pixel data cut short".
std::string_view describe(LoadError error);

// Why a load failed: the kind of failure and, for CannotOpen, the errno the
// operating system gave.
struct LoadFailure {
  LoadError error = LoadError::NotBmp;
  int osError = 0;

  std::string message() const;
};

enum class Compression : std::uint8_t {
  None,
  Rle8,
  Rle4,
  BitFields,
  Jpeg,
  Png,
  AlphaBitFields,
  Huffman1D,  // OS/2 2.x only
  Rle24,      // OS/2 2.x only
  Cmyk,
  CmykRle8,
  CmykRle4,
};

std::string_view describe(Compression compression);

// How a picture stores its pixels. A file of 0 bytes loads as an empty
// picture, whose format is the default one (0 bits per pixel).
struct BitmapFormat {
  int bitsPerPixel = 0;
  Compression compression = Compression::None;

  friend bool operator==(const BitmapFormat&, const BitmapFormat&) = default;
};

// The only format the Convert command takes.
inline constexpr BitmapFormat pf24bit{24, Compression::None};

// "8 bits per pixel, RLE8", "24 bits per pixel", "empty file".
std::string describe(const BitmapFormat& format);

// The facts of a BMP file's headers, as far as the reader needs them.
struct BmpHeader {
  std::uint32_t infoHeaderSize = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;  // always >= 0; see topDown
  bool topDown = false;
  BitmapFormat format;
  std::uint64_t pixelOffset = 0;  // from the start of the file
  std::uint64_t stride = 0;       // bytes per stored row, padding included
  // Bytes from pixelOffset to the end of the last row's pixels. The padding
  // after the last row is not counted: some writers leave it out.
  std::uint64_t pixelBytes = 0;
};

// The largest prefix of a file that parseBmpHeader ever looks at.
inline constexpr std::size_t kMaxHeaderBytes = 14 + 124;

// Reads the file header and the information header from the first bytes of
// a file whose real size is fileSize. `head` may be shorter than the file;
// it must hold min(fileSize, kMaxHeaderBytes) bytes. For uncompressed
// layouts it also checks that the file holds the pixels the header declares.
struct HeaderResult {
  std::optional<BmpHeader> header;
  LoadError error = LoadError::NotBmp;  // meaningful when !header
};
HeaderResult parseBmpHeader(std::span<const std::byte> head, std::uint64_t fileSize);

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

// When a 24-bit picture's rows are read from its file.
enum class PixelLoading {
  // All at load time: once loaded, the picture cannot fail. The window uses
  // this, so that nothing is cleared before the whole picture is in hand.
  Whole,
  // As ScanLine asks for them, about a megabyte of rows at a time, into one
  // reused buffer: far less memory and no page-by-page filling of a fresh
  // buffer. Suits one pass from the top. A file that shrinks under us makes
  // ScanLine throw RowReadError. Pipes are always read whole.
  OnDemand,
};

class RowReadError : public std::runtime_error {
 public:
  explicit RowReadError(const LoadFailure& failure) : std::runtime_error(failure.message()), failure_(failure) {}
  const LoadFailure& failure() const { return failure_; }

 private:
  LoadFailure failure_;
};

class Bitmap {
 public:
  Bitmap();
  Bitmap(Bitmap&&) noexcept;
  Bitmap& operator=(Bitmap&&) noexcept;
  ~Bitmap();

  // Replaces the picture with the file at `path` (bytes handed to the
  // operating system unchanged). On failure the bitmap is left empty.
  std::optional<LoadFailure> LoadFromFile(const std::string& path, PixelLoading loading = PixelLoading::Whole);

  // Same, from an open file or pipe (standard input, say). The descriptor
  // stays the caller's; a pipe is read no further than the pixels its
  // headers declare.
  std::optional<LoadFailure> LoadFromDescriptor(int fd, PixelLoading loading = PixelLoading::Whole);

  // Same, from a whole file already in memory. The bitmap keeps the buffer,
  // so 24-bit rows are read in place.
  std::optional<LoadFailure> LoadFromBuffer(std::vector<std::byte> file);

  BitmapFormat PixelFormat() const { return format_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // The 3 * Width() pixel bytes of row y (0 = top row), blue, green, red per
  // pixel. Only for a pf24bit picture and 0 <= y < Height().
  const std::uint8_t* ScanLine(int y) const {
    if (rows_) return rowFromFile(y);
    const auto row = static_cast<std::size_t>(topDown_ ? y : height_ - 1 - y);
    return pixels_ + row * stride_;
  }

 private:
  void reset();
  std::optional<LoadFailure> adopt(const BmpHeader& header);
  const std::uint8_t* rowFromFile(int y) const;

  class RowStream;
  std::unique_ptr<RowStream> rows_;  // PixelLoading::OnDemand

  std::vector<std::byte> file_;  // a whole file handed to LoadFromBuffer
  RawBuffer pixelData_;           // the pixel rows read by LoadFromFile
  const std::uint8_t* pixels_ = nullptr;
  std::size_t stride_ = 0;
  BitmapFormat format_;
  int width_ = 0;
  int height_ = 0;
  bool topDown_ = false;
};

}  // namespace bmp565
