#include "write/preview_png.h"

#include <spng.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace bmp565 {

void decodeFormatRow(PixelFormat format, bool swapBytes, std::span<const std::uint8_t> unit, std::size_t width,
                     int row, std::uint8_t* rgb) {
  const std::uint8_t* in = unit.data();
  const auto put = [&rgb](unsigned red, unsigned green, unsigned blue) {
    *rgb++ = static_cast<std::uint8_t>(red);
    *rgb++ = static_cast<std::uint8_t>(green);
    *rgb++ = static_cast<std::uint8_t>(blue);
  };
  const auto grey = [&put](unsigned level) { put(level, level, level); };
  for (std::size_t x = 0; x < width; ++x) {
    switch (format) {
      case PixelFormat::Rgb565: {
        unsigned value = in[2 * x] | unsigned{in[2 * x + 1]} << 8;
        if (swapBytes) value = (value >> 8 | value << 8) & 0xFFFF;
        put(widenLevel(value >> 11, 5), widenLevel(value >> 5 & 63, 6), widenLevel(value & 31, 5));
        break;
      }
      case PixelFormat::Rgb888:
        put(in[3 * x], in[3 * x + 1], in[3 * x + 2]);
        break;
      case PixelFormat::Rgb332:
        put(widenLevel(unsigned{in[x]} >> 5, 3), widenLevel(unsigned{in[x]} >> 2 & 7u, 3), widenLevel(in[x] & 3u, 2));
        break;
      case PixelFormat::Gray8:
        grey(in[x]);
        break;
      case PixelFormat::Gray4:
        grey(17u * (x % 2 ? in[x / 2] & 15u : unsigned{in[x / 2]} >> 4u));
        break;
      case PixelFormat::Mono:
        grey(255u * (unsigned{in[x / 8]} >> (7 - x % 8) & 1u));
        break;
      case PixelFormat::MonoLsb:
        grey(255u * (unsigned{in[x / 8]} >> (x % 8) & 1u));
        break;
      case PixelFormat::MonoPages:
        grey(255u * (unsigned{in[x]} >> row & 1u));
        break;
    }
  }
}

namespace {

void check(int result, const char* what) {
  if (result != 0) throw PreviewError(std::string(what) + ": " + spng_strerror(result));
}

}  // namespace

PreviewPng::PreviewPng(int fd, PixelFormat format, int width, int height, bool swapBytes)
    : fd_(fd), format_(format), width_(static_cast<std::size_t>(width)), height_(height), swap_(swapBytes) {
  const bool wholeRows = format == PixelFormat::Gray4 || format == PixelFormat::Mono ||
                         format == PixelFormat::MonoLsb || format == PixelFormat::MonoPages;
  unit_.resize(wholeRows ? formatUnitBytes(format, width_) : formatUnitBytes(format, width_) * width_);
  rgb_.resize(3 * width_);
  ctx_ = spng_ctx_new(SPNG_CTX_ENCODER);
  if (!ctx_) throw PreviewError("cannot start the PNG encoder");
  try {
    check(spng_set_png_stream(ctx_, &PreviewPng::write, this), "PNG output");
    spng_ihdr header{};
    header.width = static_cast<std::uint32_t>(width);
    header.height = static_cast<std::uint32_t>(height);
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    check(spng_set_ihdr(ctx_, &header), "PNG header");
    check(spng_encode_image(ctx_, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE),
          "PNG encoder");
  } catch (...) {
    spng_ctx_free(ctx_);
    throw;
  }
}

PreviewPng::~PreviewPng() { spng_ctx_free(ctx_); }

int PreviewPng::write(spng_ctx*, void* user, void* data, std::size_t length) {
  auto& self = *static_cast<PreviewPng*>(user);
  const auto* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = ::write(self.fd_, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      self.osError_ = errno;
      return SPNG_IO_ERROR;
    }
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return 0;
}

void PreviewPng::putBytes(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t take = std::min(bytes.size(), unit_.size() - unitUsed_);
    std::copy_n(bytes.begin(), take, unit_.begin() + static_cast<std::ptrdiff_t>(unitUsed_));
    unitUsed_ += take;
    bytes = bytes.subspan(take);
    if (unitUsed_ == unit_.size()) unitDone();
  }
}

void PreviewPng::unitDone() {
  unitUsed_ = 0;
  const int rows = format_ == PixelFormat::MonoPages ? std::min(8, height_ - y_) : 1;
  for (int row = 0; row < rows; ++row) {
    decodeFormatRow(format_, swap_, unit_, width_, row, rgb_.data());
    const int result = spng_encode_row(ctx_, rgb_.data(), rgb_.size());
    ++y_;
    if (result == SPNG_EOI && y_ == height_) break;
    check(result, "PNG row");
  }
}

void PreviewPng::finish() {
  if (y_ != height_ || unitUsed_ != 0) throw PreviewError("the picture ended before its last row");
}

}  // namespace bmp565
