// The headers of a Windows BMP file: what they say and whether it can be
// true. Pure parsing of bytes already read; the file, pipe and row I/O lives
// in bmp_reader (a whole picture in memory) and bmp_pixels (rows read as
// they are converted).
//
// The parser trusts nothing in the file: every size is checked against the
// real number of bytes before a caller allocates anything, so a tiny file
// that claims a huge picture costs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "read/read_error.h"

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
  CannotSpool,        // the rows of a picture from a pipe found no room in a temporary file
  OutOfMemory,        // the picture's memory could not be had
};

// One English sentence fragment, e.g. "pixel data cut short".
std::string_view describe(LoadError error);

// Why a load failed: the kind of failure and, for CannotOpen and
// CannotSpool, the errno the operating system gave.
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

// Whether the pixels sit in plain rows whose size follows from the header.
bool storesPlainRows(Compression compression);

// A read's outcome (0, the errno of a failed read, or a negative number
// for a file that ended early) as a load failure; `atEnd` for the latter.
inline std::optional<LoadFailure> readFailure(int result, LoadError atEnd) {
  if (result == 0) return std::nullopt;
  if (result < 0) return LoadFailure{atEnd};
  return LoadFailure{LoadError::CannotOpen, result};
}

// Thrown by a picture whose rows are read as they are needed, when its file
// fails under it (it shrank, a pipe ended early, a disk error).
class RowReadError : public ImageError {
 public:
  explicit RowReadError(const LoadFailure& failure)
      : ImageError(failure.error == LoadError::CannotOpen || failure.error == LoadError::CannotSpool ||
                           failure.error == LoadError::OutOfMemory
                       ? Kind::CannotRead
                       : Kind::Damaged,
                   failure.message()),
        failure_(failure) {}
  const LoadFailure& failure() const { return failure_; }

 private:
  LoadFailure failure_;
};

}  // namespace bmp565
