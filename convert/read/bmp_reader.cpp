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
  pixelData_ = RawBuffer();
  pixels_ = nullptr;
  stride_ = 0;
  format_ = BitmapFormat{};
  width_ = 0;
  height_ = 0;
}

std::optional<LoadFailure> Bitmap::adopt(std::optional<LoadFailure> failure, BmpPixels& opened) {
  if (failure) return failure;
  format_ = opened.format;
  width_ = opened.width;
  height_ = opened.height;
  if (!opened.pixels) return std::nullopt;  // format known; pixels not needed
  const auto rowBytes = static_cast<std::size_t>(width_) * 3;
  std::size_t size = 0;
  if (__builtin_mul_overflow(rowBytes, static_cast<std::size_t>(height_), &size)) return LoadFailure{LoadError::TooLarge};
  // The reader checked the header's sizes against the real file (or reads
  // a pipe only as far as its bytes come), so this allocation is backed by
  // bytes the input holds.
  RawBuffer pixels;
  try {
    pixels = RawBuffer(size);
  } catch (const std::bad_alloc&) {
    return LoadFailure{LoadError::OutOfMemory};
  }
  try {
    auto* to = reinterpret_cast<std::uint8_t*>(pixels.data());
    for (auto run = opened.pixels->NextPixels(size); !run.empty(); run = opened.pixels->NextPixels(size)) {
      std::copy(run.begin(), run.end(), to);
      to += run.size();
    }
  } catch (const RowReadError& error) {
    return error.failure();
  }
  pixelData_ = std::move(pixels);
  pixels_ = reinterpret_cast<const std::uint8_t*>(pixelData_.data());
  stride_ = rowBytes;
  return std::nullopt;
}

std::optional<LoadFailure> Bitmap::LoadFromBuffer(std::vector<std::byte> file) {
  reset();
  BmpPixels opened;
  auto failure = adopt(openBmpPixels(std::span<const std::byte>(file), opened), opened);
  if (failure) reset();
  return failure;
}

std::optional<LoadFailure> Bitmap::LoadFromFile(const std::string& path) {
  reset();
  if (path.find('\0') != std::string::npos) return LoadFailure{LoadError::CannotOpen, ENOENT};
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return LoadFailure{LoadError::CannotOpen, errno};
  return LoadFromDescriptor(fd.get());
}

std::optional<LoadFailure> Bitmap::LoadFromDescriptor(int fd) {
  reset();
  BmpPixels opened;
  auto failure = adopt(openBmpPixels(fd, opened), opened);
  if (failure) reset();
  return failure;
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
