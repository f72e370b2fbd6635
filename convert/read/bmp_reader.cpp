#include "read/bmp_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>
#include <utility>

#include "io/fd.h"

namespace bmp565 {

namespace {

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

Bitmap::Bitmap() = default;
Bitmap::Bitmap(Bitmap&&) noexcept = default;
Bitmap& Bitmap::operator=(Bitmap&&) noexcept = default;
Bitmap::~Bitmap() = default;

void Bitmap::reset() {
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

std::optional<LoadFailure> Bitmap::LoadFromFile(const std::string& path) {
  reset();
  if (path.find('\0') != std::string::npos) return LoadFailure{LoadError::CannotOpen, ENOENT};
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return LoadFailure{LoadError::CannotOpen, errno};
  return LoadFromDescriptor(fd.get());
}

// A pipe: its size is unknown until it ends. Read the headers, then no more
// than the pixel data they declare.
std::optional<LoadFailure> Bitmap::loadFromStream(int fd) {
  std::vector<std::byte> file;
  if (const int err = readStream(fd, file, kMaxHeaderBytes)) return LoadFailure{LoadError::CannotOpen, err};
  const auto parsed = parseBmpHeader(file, std::numeric_limits<std::uint64_t>::max());
  if (parsed.header) {
    // Plain rows: up to the end of the declared pixels. Compressed data is
    // not decoded, so its first byte is all we need to see.
    std::uint64_t end = 0;
    const std::uint64_t dataBytes = storesPlainRows(parsed.header->format.compression) ? parsed.header->pixelBytes : 1;
    if (__builtin_add_overflow(parsed.header->pixelOffset, dataBytes, &end)) return LoadFailure{LoadError::TooLarge};
    if (const int err = readStream(fd, file, end)) return LoadFailure{LoadError::CannotOpen, err};
  }
  return LoadFromBuffer(std::move(file));
}

std::optional<LoadFailure> Bitmap::LoadFromDescriptor(int fd) {
  reset();
  struct stat info {};
  if (::fstat(fd, &info) != 0) return LoadFailure{LoadError::CannotOpen, errno};
  if (S_ISDIR(info.st_mode)) return LoadFailure{LoadError::CannotOpen, EISDIR};
  // A size of 0 is not to be believed: /proc and /sys files report it and
  // still have content. Reading tells.
  if (!S_ISREG(info.st_mode) || info.st_size == 0) return loadFromStream(fd);

  const auto fileSize = static_cast<std::uint64_t>(info.st_size);
  std::vector<std::byte> head(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kMaxHeaderBytes)));
  if (auto failure = readFailure(readAt(fd, head, 0), LoadError::Truncated)) return failure;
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
  // The header's claim was checked against the real file size, so this
  // allocation is backed by bytes the file holds.
  RawBuffer pixels;
  try {
    pixels = RawBuffer(static_cast<std::size_t>(parsed.header->pixelBytes));
  } catch (const std::bad_alloc&) {
    reset();
    return LoadFailure{LoadError::CannotOpen, ENOMEM};
  }
  if (auto failure = readFailure(readAt(fd, {pixels.data(), pixels.size()}, parsed.header->pixelOffset), LoadError::PixelDataMissing)) {
    reset();
    return failure;
  }
  pixelData_ = std::move(pixels);
  pixels_ = reinterpret_cast<const std::uint8_t*>(pixelData_.data());
  return std::nullopt;
}

BitmapPixels::BitmapPixels(const Bitmap& picture)
    : picture_(picture),
      width_(picture.Width()),
      height_(picture.Height()) {}

std::span<const std::uint8_t> BitmapPixels::NextPixels(std::size_t maxPixels) {
  // A picture 0 pixels wide may still claim two billion rows; there is
  // nothing in them to visit.
  if (y_ >= height_ || width_ == 0) return {};
  const std::size_t width = static_cast<std::size_t>(width_);
  return takeRun(picture_.ScanLine(y_), width, maxPixels, x_, y_);
}

}  // namespace bmp565
