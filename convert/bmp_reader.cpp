#include "bmp_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "byte_reader.h"

namespace bmp565 {

std::string_view describe(LoadError error) {
  switch (error) {
    case LoadError::CannotOpen: return "cannot open or read the file";
    case LoadError::NotBmp: return "not a BMP file";
    case LoadError::Truncated: return "file ends inside its headers";
    case LoadError::BadHeader: return "damaged BMP header";
    case LoadError::UnsupportedHeader: return "unsupported BMP header version";
    case LoadError::Unsupported: return "unsupported BMP compression";
    case LoadError::TooLarge: return "picture dimensions too large";
    case LoadError::PixelDataMissing: return "pixel data cut short";
  }
  return "unknown error";
}

std::string LoadFailure::message() const {
  std::string text(describe(error));
  if (error == LoadError::CannotOpen && osError != 0) {
    text += ": ";
    text += std::strerror(osError);
  }
  return text;
}

std::string_view describe(Compression compression) {
  switch (compression) {
    case Compression::None: return "uncompressed";
    case Compression::Rle8: return "RLE8";
    case Compression::Rle4: return "RLE4";
    case Compression::BitFields: return "BITFIELDS";
    case Compression::Jpeg: return "JPEG";
    case Compression::Png: return "PNG";
    case Compression::AlphaBitFields: return "ALPHABITFIELDS";
    case Compression::Huffman1D: return "Huffman 1D";
    case Compression::Rle24: return "RLE24";
    case Compression::Cmyk: return "CMYK";
    case Compression::CmykRle8: return "CMYK RLE8";
    case Compression::CmykRle4: return "CMYK RLE4";
  }
  return "unknown compression";
}

std::string describe(const BitmapFormat& format) {
  if (format == BitmapFormat{}) return "empty file";
  std::string text = std::to_string(format.bitsPerPixel) + " bits per pixel";
  if (format.compression != Compression::None) {
    text += ", ";
    text += describe(format.compression);
  }
  return text;
}

namespace {

constexpr std::uint32_t kOs2V1HeaderSize = 12;

bool isKnownInfoHeaderSize(std::uint32_t size) {
  switch (size) {
    case 12:   // OS/2 1.x BITMAPCOREHEADER
    case 16:   // OS/2 2.x, shortened
    case 40:   // BITMAPINFOHEADER (also OS/2 2.x cut at 40)
    case 52:   // BITMAPV2INFOHEADER
    case 56:   // BITMAPV3INFOHEADER
    case 64:   // OS/2 2.x BITMAPINFOHEADER2
    case 108:  // BITMAPV4HEADER
    case 124:  // BITMAPV5HEADER
      return true;
    default:
      return false;
  }
}

std::optional<Compression> compressionFromField(std::uint32_t value, std::uint32_t headerSize) {
  // OS/2 2.x reuses 3 and 4 for its own methods; its headers are the only
  // ones that are 16 or 64 bytes long.
  const bool os2 = headerSize == 16 || headerSize == 64;
  switch (value) {
    case 0: return Compression::None;
    case 1: return Compression::Rle8;
    case 2: return Compression::Rle4;
    case 3: return os2 ? Compression::Huffman1D : Compression::BitFields;
    case 4: return os2 ? Compression::Rle24 : Compression::Jpeg;
    case 5: return Compression::Png;
    case 6: return Compression::AlphaBitFields;
    case 11: return Compression::Cmyk;
    case 12: return Compression::CmykRle8;
    case 13: return Compression::CmykRle4;
    default: return std::nullopt;
  }
}

bool isKnownBitCount(int bits) {
  switch (bits) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: case 64:
      return true;
    default:
      return false;
  }
}

// Whether the pixels sit in plain rows whose size follows from the header.
bool storesPlainRows(Compression compression) {
  return compression == Compression::None || compression == Compression::BitFields ||
         compression == Compression::AlphaBitFields || compression == Compression::Cmyk;
}

HeaderResult fail(LoadError error) { return HeaderResult{std::nullopt, error}; }

}  // namespace

HeaderResult parseBmpHeader(std::span<const std::byte> head, std::uint64_t fileSize) {
  ByteReader in(head);
  const auto b = in.u8();
  const auto m = in.u8();
  if (!b || !m || *b != 'B' || *m != 'M') return fail(LoadError::NotBmp);

  // File header: bfSize is ignored (writers get it wrong), two reserved
  // words are ignored, then the offset of the pixel data.
  if (!in.skip(8)) return fail(LoadError::Truncated);
  const auto offBits = in.u32();
  const auto infoSize = in.u32();
  if (!offBits || !infoSize) return fail(LoadError::Truncated);
  if (!isKnownInfoHeaderSize(*infoSize)) return fail(LoadError::UnsupportedHeader);
  if (fileSize < 14 + std::uint64_t{*infoSize} || head.size() < 14 + std::size_t{*infoSize})
    return fail(LoadError::Truncated);

  BmpHeader header;
  header.infoHeaderSize = *infoSize;
  header.pixelOffset = *offBits;

  std::uint32_t compressionField = 0;
  std::uint16_t planes = 0;
  if (*infoSize == kOs2V1HeaderSize) {
    // OS/2 1.x: unsigned 16-bit sizes, always bottom-up, never compressed.
    header.width = *in.u16();
    header.height = *in.u16();
    planes = *in.u16();
    header.format.bitsPerPixel = *in.u16();
  } else {
    const std::int32_t width = *in.i32();
    const std::int32_t height = *in.i32();
    planes = *in.u16();
    header.format.bitsPerPixel = *in.u16();
    if (*infoSize > 16) compressionField = *in.u32();
    if (width < 0) return fail(LoadError::BadHeader);
    // -2^31 has no positive counterpart; it cannot be a row count.
    if (height == std::numeric_limits<std::int32_t>::min()) return fail(LoadError::BadHeader);
    header.width = width;
    header.topDown = height < 0;
    header.height = height < 0 ? -std::int64_t{height} : height;
  }

  if (planes != 1) return fail(LoadError::BadHeader);
  const auto compression = compressionFromField(compressionField, *infoSize);
  if (!compression) return fail(LoadError::Unsupported);
  header.format.compression = *compression;

  const int bits = header.format.bitsPerPixel;
  const bool embeddedImage = *compression == Compression::Jpeg || *compression == Compression::Png;
  if (!(isKnownBitCount(bits) || (bits == 0 && embeddedImage))) return fail(LoadError::BadHeader);
  if ((*compression == Compression::Rle8 || *compression == Compression::CmykRle8) && bits != 8)
    return fail(LoadError::BadHeader);
  if ((*compression == Compression::Rle4 || *compression == Compression::CmykRle4) && bits != 4)
    return fail(LoadError::BadHeader);
  // Run-length data is always stored bottom-up.
  const bool plainRows = storesPlainRows(*compression);
  if (!plainRows && header.topDown) return fail(LoadError::BadHeader);

  if (header.pixelOffset < 14 + std::uint64_t{*infoSize}) return fail(LoadError::BadHeader);
  if (header.pixelOffset > fileSize) return fail(LoadError::PixelDataMissing);

  if (plainRows) {
    // Row size and pixel-data size in 64 bits with overflow checks: width is
    // below 2^32 and bits at most 64, so the row's bit count fits; the
    // product with the height may not.
    const auto w = static_cast<std::uint64_t>(header.width);
    const auto h = static_cast<std::uint64_t>(header.height);
    const std::uint64_t rowBits = w * static_cast<std::uint64_t>(bits);
    header.stride = (rowBits + 31) / 32 * 4;
    const std::uint64_t rowBytes = (rowBits + 7) / 8;
    std::uint64_t needed = 0;
    if (w != 0 && h != 0) {
      if (__builtin_mul_overflow(header.stride, h - 1, &needed) ||
          __builtin_add_overflow(needed, rowBytes, &needed))
        return fail(LoadError::TooLarge);
    }
    header.pixelBytes = needed;
    if (needed > fileSize - header.pixelOffset) return fail(LoadError::PixelDataMissing);
  } else {
    header.pixelBytes = fileSize - header.pixelOffset;
    if (header.pixelBytes == 0) return fail(LoadError::PixelDataMissing);
  }
  return HeaderResult{header, LoadError::NotBmp};
}

namespace {

// Closes a file descriptor on every path.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads exactly out.size() bytes at `offset`. A file that ends first (it
// shrank after we sized it) is reported as `atEnd`.
std::optional<LoadFailure> readFully(int fd, std::span<std::byte> out, std::uint64_t offset, LoadError atEnd) {
  while (!out.empty()) {
    const ssize_t n = ::pread(fd, out.data(), out.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return LoadFailure{LoadError::CannotOpen, errno};
    }
    if (n == 0) return LoadFailure{atEnd};
    out = out.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

// Appends at most `limit` bytes from a pipe or terminal to `out`; the
// buffer grows only as bytes actually arrive.
int readStream(int fd, std::vector<std::byte>& out, std::uint64_t limit) {
  constexpr std::size_t kChunk = 1 << 16;
  while (out.size() < limit) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, limit - out.size()));
    const std::size_t old = out.size();
    out.resize(old + want);
    const ssize_t n = ::read(fd, out.data() + old, want);
    if (n < 0) {
      out.resize(old);
      if (errno == EINTR) continue;
      return errno;
    }
    out.resize(old + static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  return 0;
}

}  // namespace

namespace {
// Below this, plain heap memory of the exact size (which also lets
// AddressSanitizer see a read past the end); above, an anonymous mapping.
constexpr std::size_t kMapThreshold = std::size_t{4} << 20;
}  // namespace

RawBuffer::RawBuffer(std::size_t size) : size_(size) {
  if (size < kMapThreshold) {
    data_ = new std::byte[size];
    return;
  }
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  ::madvise(p, size, MADV_HUGEPAGE);  // a hint; ignored where unsupported
  data_ = static_cast<std::byte*>(p);
  mapped_ = true;
}

RawBuffer& RawBuffer::operator=(RawBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

void RawBuffer::release() noexcept {
  if (mapped_) {
    ::munmap(data_, size_);
  } else {
    delete[] data_;
  }
  data_ = nullptr;
  size_ = 0;
  mapped_ = false;
}

// Rows of a 24-bit picture read from its file as they are asked for: a
// chunk of consecutive rows at a time, in one buffer that is reused.
class Bitmap::RowStream {
 public:
  // Takes ownership of `fd`. Throws std::bad_alloc.
  RowStream(int fd, const BmpHeader& header)
      : fd_(fd),
        offset_(header.pixelOffset),
        stride_(header.stride),
        rowBytes_(static_cast<std::uint64_t>(header.width) * 3),
        height_(header.height),
        topDown_(header.topDown),
        chunkRows_(std::clamp<std::uint64_t>(kChunkBytes / header.stride, 1, static_cast<std::uint64_t>(header.height))),
        buffer_(static_cast<std::size_t>((chunkRows_ - 1) * stride_ + rowBytes_)) {}
  RowStream(const RowStream&) = delete;
  RowStream& operator=(const RowStream&) = delete;
  ~RowStream() { ::close(fd_); }

  const std::uint8_t* row(std::int64_t y) {
    if (y < first_ || y >= first_ + count_) load(y);
    const std::int64_t i = y - first_;
    const auto slot = static_cast<std::uint64_t>(topDown_ ? i : count_ - 1 - i);
    return reinterpret_cast<const std::uint8_t*>(buffer_.data()) + slot * stride_;
  }

 private:
  static constexpr std::uint64_t kChunkBytes = std::uint64_t{1} << 20;

  // Reads top rows y, y + 1, ...: consecutive in the file either way round,
  // ascending when stored top-down, descending when bottom-up.
  void load(std::int64_t y) {
    count_ = std::min<std::int64_t>(static_cast<std::int64_t>(chunkRows_), height_ - y);
    const auto firstStored = static_cast<std::uint64_t>(topDown_ ? y : height_ - y - count_);
    const std::uint64_t length = static_cast<std::uint64_t>(count_ - 1) * stride_ + rowBytes_;
    first_ = -1;
    if (auto failure = readFully(fd_, {buffer_.data(), static_cast<std::size_t>(length)},
                                 offset_ + firstStored * stride_, LoadError::PixelDataMissing))
      throw RowReadError(*failure);
    first_ = y;
  }

  int fd_;
  std::uint64_t offset_;
  std::uint64_t stride_;
  std::uint64_t rowBytes_;
  std::int64_t height_;
  bool topDown_;
  std::uint64_t chunkRows_;
  RawBuffer buffer_;
  std::int64_t first_ = -1;  // top row held in buffer_, or -1
  std::int64_t count_ = 0;
};

Bitmap::Bitmap() = default;
Bitmap::Bitmap(Bitmap&&) noexcept = default;
Bitmap& Bitmap::operator=(Bitmap&&) noexcept = default;
Bitmap::~Bitmap() = default;

const std::uint8_t* Bitmap::rowFromFile(int y) const { return rows_->row(y); }

void Bitmap::reset() {
  rows_.reset();
  file_.clear();
  file_.shrink_to_fit();
  pixelData_ = RawBuffer();
  pixels_ = nullptr;
  stride_ = 0;
  format_ = BitmapFormat{};
  width_ = 0;
  height_ = 0;
  topDown_ = false;
}

std::optional<LoadFailure> Bitmap::adopt(const BmpHeader& header) {
  if (header.width > std::numeric_limits<int>::max() || header.height > std::numeric_limits<int>::max() ||
      header.stride > std::numeric_limits<std::size_t>::max())
    return LoadFailure{LoadError::TooLarge};
  format_ = header.format;
  width_ = static_cast<int>(header.width);
  height_ = static_cast<int>(header.height);
  topDown_ = header.topDown;
  stride_ = static_cast<std::size_t>(header.stride);
  return std::nullopt;
}

std::optional<LoadFailure> Bitmap::LoadFromBuffer(std::vector<std::byte> file) {
  reset();
  if (file.empty()) return std::nullopt;  // a file of 0 bytes is an empty picture
  const auto parsed = parseBmpHeader(file, file.size());
  if (!parsed.header) return LoadFailure{parsed.error};
  if (auto failure = adopt(*parsed.header)) {
    reset();
    return failure;
  }
  if (format_ == pf24bit) {
    file_ = std::move(file);
    pixels_ = reinterpret_cast<const std::uint8_t*>(file_.data()) + parsed.header->pixelOffset;
  }
  return std::nullopt;
}

std::optional<LoadFailure> Bitmap::LoadFromFile(const std::string& path, PixelLoading loading) {
  reset();
  if (path.find('\0') != std::string::npos) return LoadFailure{LoadError::CannotOpen, ENOENT};
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return LoadFailure{LoadError::CannotOpen, errno};
  return LoadFromDescriptor(fd.get(), loading);
}

std::optional<LoadFailure> Bitmap::LoadFromDescriptor(int fd, PixelLoading loading) {
  reset();
  struct stat info {};
  if (::fstat(fd, &info) != 0) return LoadFailure{LoadError::CannotOpen, errno};
  if (S_ISDIR(info.st_mode)) return LoadFailure{LoadError::CannotOpen, EISDIR};

  if (!S_ISREG(info.st_mode)) {
    // A pipe: its size is unknown until it ends. Read the headers, then no
    // more than the pixel data they declare.
    std::vector<std::byte> file;
    if (const int err = readStream(fd, file, kMaxHeaderBytes)) return LoadFailure{LoadError::CannotOpen, err};
    const auto parsed = parseBmpHeader(file, std::numeric_limits<std::uint64_t>::max());
    if (parsed.header) {
      // Plain rows: up to the end of the declared pixels. Compressed data
      // is not decoded, so its first byte is all we need to see.
      std::uint64_t end = 0;
      const std::uint64_t dataBytes = storesPlainRows(parsed.header->format.compression) ? parsed.header->pixelBytes : 1;
      if (__builtin_add_overflow(parsed.header->pixelOffset, dataBytes, &end)) return LoadFailure{LoadError::TooLarge};
      if (const int err = readStream(fd, file, end)) return LoadFailure{LoadError::CannotOpen, err};
    }
    return LoadFromBuffer(std::move(file));
  }

  const auto fileSize = static_cast<std::uint64_t>(info.st_size);
  if (fileSize == 0) return std::nullopt;  // a file of 0 bytes is an empty picture

  std::vector<std::byte> head(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kMaxHeaderBytes)));
  if (auto failure = readFully(fd, head, 0, LoadError::Truncated)) return failure;
  const auto parsed = parseBmpHeader(head, fileSize);
  if (!parsed.header) return LoadFailure{parsed.error};
  if (auto failure = adopt(*parsed.header)) {
    reset();
    return failure;
  }
  if (format_ != pf24bit) return std::nullopt;  // format known; pixels not needed

  if (parsed.header->pixelBytes > std::numeric_limits<std::size_t>::max()) {
    reset();
    return LoadFailure{LoadError::TooLarge};
  }
  if (loading == PixelLoading::OnDemand && parsed.header->pixelBytes > 0) {
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
      reset();
      return LoadFailure{LoadError::CannotOpen, errno};
    }
    try {
      rows_ = std::make_unique<RowStream>(own, *parsed.header);
    } catch (const std::bad_alloc&) {
      ::close(own);
      reset();
      return LoadFailure{LoadError::CannotOpen, ENOMEM};
    }
    return std::nullopt;
  }

  // The header's claim was checked against the real file size, so this
  // allocation is backed by bytes the file holds.
  RawBuffer pixels;
  try {
    pixels = RawBuffer(static_cast<std::size_t>(parsed.header->pixelBytes));
  } catch (const std::bad_alloc&) {
    reset();
    return LoadFailure{LoadError::CannotOpen, ENOMEM};
  }
  if (auto failure = readFully(fd, {pixels.data(), pixels.size()}, parsed.header->pixelOffset,
                               LoadError::PixelDataMissing)) {
    reset();
    return failure;
  }
  pixelData_ = std::move(pixels);
  pixels_ = reinterpret_cast<const std::uint8_t*>(pixelData_.data());
  return std::nullopt;
}

}  // namespace bmp565
