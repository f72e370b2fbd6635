#include "write/pixel_format.h"

#include <algorithm>
#include <array>

#include "write/rgb565.h"

namespace bmp565 {

namespace {

constexpr std::array<FormatInfo, 8> kFormats{{
    {PixelFormat::Rgb565, "rgb565", {5, 6, 5}, false,
     "16 bits a pixel, red in bits 15-11, green 10-5, blue 4-0", "colour TFTs: drawRGBBitmap-style calls"},
    {PixelFormat::Rgb888, "rgb888", {8, 8, 8}, false, "3 bytes a pixel: red, green, blue",
     "24-bit colour panels, frame buffers, image tools"},
    {PixelFormat::Rgb332, "rgb332", {3, 3, 2}, false,
     "1 byte a pixel, red in bits 7-5, green 4-2, blue 1-0", "8-bit colour displays and palettes"},
    {PixelFormat::Gray8, "gray8", {8, 0, 0}, true, "1 byte a pixel, 0 black to 255 white",
     "grey displays and 8-bit alpha masks"},
    {PixelFormat::Gray4, "gray4", {4, 0, 0}, true,
     "4 bits a pixel, two a byte, the left pixel in the high nibble, rows padded to a whole byte",
     "16-level grey OLEDs (SSD1322-style)"},
    {PixelFormat::Mono, "mono", {1, 0, 0}, true,
     "1 bit a pixel, 1 lit, 8 a byte, the leftmost in bit 7, rows padded to a whole byte",
     "drawBitmap-style calls"},
    {PixelFormat::MonoLsb, "mono-lsb", {1, 0, 0}, true,
     "1 bit a pixel, 1 lit, 8 a byte, the leftmost in bit 0, rows padded to a whole byte",
     "XBM, drawXBM-style calls"},
    {PixelFormat::MonoPages, "mono-pages", {1, 0, 0}, true,
     "1 bit a pixel, 1 lit, pages of 8 rows from the top, a byte a column, bit 0 the page's top row, "
     "the last page padded with dark rows",
     "SSD1306 and SH1106 page buffers"},
}};

// Bytes collected before they go to the sink, and pixels packed at a time
// (a pixel makes at most 3 bytes).
constexpr std::size_t kChunkPixels = 4096;
constexpr std::size_t kOutBytes = std::size_t{1} << 16;

inline std::uint8_t grey(const std::uint8_t* pixel) { return greyLevel(pixel[2], pixel[1], pixel[0]); }
inline unsigned lit(const std::uint8_t* pixel) { return grey(pixel) >> 7; }

}  // namespace

std::span<const FormatInfo> pixelFormats() { return kFormats; }

const FormatInfo& formatInfo(PixelFormat format) { return kFormats[static_cast<std::size_t>(format)]; }

std::optional<PixelFormat> pixelFormatNamed(std::string_view name) {
  for (const auto& info : kFormats)
    if (info.name == name) return info.format;
  return std::nullopt;
}

std::uint64_t formatByteCount(PixelFormat format, std::int64_t width, std::int64_t height) {
  const auto w = static_cast<std::uint64_t>(width);
  const auto h = static_cast<std::uint64_t>(height);
  switch (format) {
    case PixelFormat::Rgb565: return 2 * w * h;
    case PixelFormat::Rgb888: return 3 * w * h;
    case PixelFormat::Rgb332:
    case PixelFormat::Gray8: return w * h;
    case PixelFormat::Gray4: return (w + 1) / 2 * h;
    case PixelFormat::Mono:
    case PixelFormat::MonoLsb: return (w + 7) / 8 * h;
    case PixelFormat::MonoPages: return w * ((h + 7) / 8);
  }
  return 0;
}

std::size_t formatUnitBytes(PixelFormat format, std::size_t width) {
  switch (format) {
    case PixelFormat::Rgb565: return 2;
    case PixelFormat::Rgb888: return 3;
    case PixelFormat::Rgb332:
    case PixelFormat::Gray8: return 1;
    case PixelFormat::Gray4: return (width + 1) / 2;
    case PixelFormat::Mono:
    case PixelFormat::MonoLsb: return (width + 7) / 8;
    case PixelFormat::MonoPages: return width;
  }
  return 0;
}

PixelPacker::PixelPacker(PixelFormat format, int width, int height, bool swapBytes, ByteSink& sink)
    : format_(format), width_(static_cast<std::size_t>(width)), height_(height), swap_(swapBytes), sink_(sink) {
  out_.reserve(kOutBytes + 3 * kChunkPixels + 1);  // + a row's last byte
}

void PixelPacker::flush() {
  if (out_.empty()) return;
  sink_.putBytes(out_);
  out_.clear();
}

void PixelPacker::pack(std::span<const std::uint8_t> pixels) {
  while (!pixels.empty()) {
    const std::size_t count = std::min(pixels.size() / 3, kChunkPixels);
    const std::uint8_t* p = pixels.data();
    const std::size_t used = out_.size();
    out_.resize(used + 3 * count);  // within the capacity reserved: no allocation
    std::uint8_t* out = out_.data() + used;
    switch (format_) {
      case PixelFormat::Rgb565:
        for (std::size_t i = 0; i < count; ++i, p += 3) {
          const std::uint16_t value = pixelValue(p, swap_);
          *out++ = static_cast<std::uint8_t>(value);
          *out++ = static_cast<std::uint8_t>(value >> 8);
        }
        break;
      case PixelFormat::Rgb888:
        for (std::size_t i = 0; i < count; ++i, p += 3) {
          *out++ = p[2];
          *out++ = p[1];
          *out++ = p[0];
        }
        break;
      case PixelFormat::Rgb332:
        for (std::size_t i = 0; i < count; ++i, p += 3)
          *out++ = static_cast<std::uint8_t>((p[2] >> 5) << 5 | (p[1] >> 5) << 2 | p[0] >> 6);
        break;
      case PixelFormat::Gray8:
        for (std::size_t i = 0; i < count; ++i, p += 3) *out++ = grey(p);
        break;
      case PixelFormat::Gray4:
        for (std::size_t i = 0; i < count; ++i, p += 3) {
          const unsigned nibble = grey(p) >> 4u;
          if ((x_ + i) % 2 == 0) {
            partial_ = nibble << 4;
          } else {
            *out++ = static_cast<std::uint8_t>(partial_ | nibble);
            partial_ = 0;
          }
        }
        break;
      case PixelFormat::Mono:
      case PixelFormat::MonoLsb: {
        const bool msbFirst = format_ == PixelFormat::Mono;
        for (std::size_t i = 0; i < count; ++i, p += 3) {
          const std::size_t bit = (x_ + i) % 8;
          partial_ |= lit(p) << (msbFirst ? 7 - bit : bit);
          if (bit == 7) {
            *out++ = static_cast<std::uint8_t>(partial_);
            partial_ = 0;
          }
        }
        break;
      }
      case PixelFormat::MonoPages: {
        // A page of one row (the last of a picture whose height leaves one
        // over, a picture one row high) is complete as it comes: nothing is
        // held, however wide the picture.
        const int row = y_ % 8;
        if (!pageHeld()) {
          for (std::size_t i = 0; i < count; ++i, p += 3) *out++ = static_cast<std::uint8_t>(lit(p));
        } else {
          if (page_.size() != width_) page_.assign(width_, 0);
          for (std::size_t i = 0; i < count; ++i, p += 3) page_[x_ + i] |= static_cast<std::uint8_t>(lit(p) << row);
        }
        break;
      }
    }
    out_.resize(static_cast<std::size_t>(out - out_.data()));
    x_ += count;
    pixels = pixels.subspan(3 * count);
    if (x_ == width_) rowDone();
    if (out_.size() >= kOutBytes) flush();
  }
}

void PixelPacker::rowDone() {
  switch (format_) {
    case PixelFormat::Gray4:
      if (width_ % 2) out_.push_back(static_cast<std::uint8_t>(partial_));
      break;
    case PixelFormat::Mono:
    case PixelFormat::MonoLsb:
      if (width_ % 8) out_.push_back(static_cast<std::uint8_t>(partial_));
      break;
    case PixelFormat::MonoPages:
      if (pageHeld() && (y_ % 8 == 7 || y_ == height_ - 1)) {
        flush();
        sink_.putBytes(page_);
        std::fill(page_.begin(), page_.end(), std::uint8_t{0});
      }
      break;
    default:
      break;
  }
  partial_ = 0;
  x_ = 0;
  ++y_;
  if (y_ == height_) flush();
}

void packPicture(PixelSource& pixels, PixelFormat format, bool swapBytes, ByteSink& sink) {
  PixelPacker packer(format, pixels.Width(), pixels.Height(), swapBytes, sink);
  for (auto run = pixels.NextPixels(kChunkPixels); !run.empty(); run = pixels.NextPixels(kChunkPixels))
    packer.pack(run);
}

}  // namespace bmp565
