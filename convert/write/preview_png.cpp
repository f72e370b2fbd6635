/*
 * Decodes a picture's packed bytes back to 8-bit RGB and streams them out as a PNG while they
 * arrive. PreviewPng::putBytes cuts incoming spans into whole units (a pixel, or a byte of several
 * pixels), holding a split pixel in carry_ and, for mono-pages, a page of column bytes in page_.
 * emit decodes each piece with decodeFormatRow, applies inversion and alpha, and hands it to
 * Stream. Stream Sub-filters each row against its left neighbour and deflates it with zlib into a
 * 64 KiB buffer, written as an IDAT chunk whenever it fills; the signature and IHDR go out at
 * construction, the last IDAT and IEND in finish. x_ and y_ track the next pixel, so bytes must
 * come in row order and finish must come last.
 */
#include "write/preview_png.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

namespace bmp565 {

// Writes three bytes for each of `width` pixels to rgb, which must hold 3 * width bytes; `unit`
// must start at the first byte of a unit, and `row` is read only for mono-pages.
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
        // Rgb565 is read low byte first; with swapBytes the two bytes trade places before the
        // fields are cut out, so red always comes from bits 15-11.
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
        // Two pixels a byte, the even one in the high nibble; the factor 17 spreads 0-15 over
        // 0-255, e.g. nibble 10 gives 170 and 15 gives 255.
        grey(17u * (x % 2 ? in[x / 2] & 15u : unsigned{in[x / 2]} >> 4u));
        break;
      case PixelFormat::Mono:
        // Mono puts the leftmost pixel in bit 7 and MonoLsb (next case) in bit 0; for x = 10, Mono
        // reads bit 5 of byte 1.
        grey(255u * (unsigned{in[x / 8]} >> (7 - x % 8) & 1u));
        break;
      case PixelFormat::MonoLsb:
        grey(255u * (unsigned{in[x / 8]} >> (x % 8) & 1u));
        break;
      case PixelFormat::MonoPages:
        // Each mono-pages byte is one column of a page of 8 rows, so pixel x of page row `row` is
        // bit `row` of byte x.
        grey(255u * (unsigned{in[x]} >> row & 1u));
        break;
    }
  }
}

std::uint64_t previewHeldBytes(PixelFormat format, std::uint64_t width) {
  return format == PixelFormat::MonoPages ? width : 0;
}

// The PNG file: its signature and header, then rows deflated into IDAT
// chunks of at most kChunk bytes as they come, then IEND.
class PreviewPng::Stream {
 public:
  // started_ is set only after deflateInit succeeds, so the destructor calls deflateEnd only on a
  // stream that began.
  Stream(int fd, int& osError) : fd_(fd), osError_(osError) {
    if (deflateInit(&zlib_, Z_DEFAULT_COMPRESSION) != Z_OK) throw PreviewError("cannot start zlib's deflate");
    started_ = true;
  }
  ~Stream() {
    if (started_) deflateEnd(&zlib_);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Fixes channels_ (3 or 4) for every later call to pixels; PreviewPng's constructor calls this
  // before any row.
  void header(std::uint32_t width, std::uint32_t height, bool alpha) {
    channels_ = alpha ? 4 : 3;
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    writeAll(kSignature, sizeof kSignature);
    std::uint8_t ihdr[13] = {};
    putBig(ihdr, width);
    putBig(ihdr + 4, height);
    ihdr[8] = 8;  // bits a sample
    ihdr[9] = alpha ? 6 : 2;  // truecolour (with alpha); deflate, adaptive filtering, no interlace
    chunk("IHDR", ihdr, sizeof ihdr);
  }

  // A row starts: its filter byte, Sub.
  void startRow() {
    static constexpr std::uint8_t kSub = 1;
    // left_ is cleared so the first pixel of each row subtracts 0, which is how the Sub filter
    // treats the left of column 0.
    std::fill(std::begin(left_), std::end(left_), std::uint8_t{0});
    deflateBytes(&kSub, 1, Z_NO_FLUSH);
  }

  // The next pixels of the row, 3 bytes each, each less its left
  // neighbour (0 before the first).
  void pixels(std::uint8_t* rgb, std::size_t count) {
    const std::size_t channels = channels_;
    for (std::size_t i = 0; i < count; ++i, rgb += channels) {
      for (std::size_t c = 0; c < channels; ++c) {
        const std::uint8_t value = rgb[c];
        // The caller's buffer is overwritten with differences modulo 256: levels 10 then 30 in one
        // channel become 10 and 20. left_ keeps the original value, so a row sent in several
        // pieces filters as one.
        rgb[c] = static_cast<std::uint8_t>(value - left_[c]);
        left_[c] = value;
      }
    }
    // rgb has been advanced past all count pixels, so this steps back to the start of the
    // now-filtered bytes.
    deflateBytes(rgb - channels * count, channels * count, Z_NO_FLUSH);
  }

  void end() {
    // Z_FINISH flushes what zlib still holds; whatever is left below a full chunk goes out as the
    // last IDAT before the empty IEND.
    deflateBytes(nullptr, 0, Z_FINISH);
    if (used_ > 0) chunk("IDAT", out_.data(), used_);
    used_ = 0;
    chunk("IEND", nullptr, 0);
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 16;

  static void putBig(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  }

  void deflateBytes(const std::uint8_t* bytes, std::size_t size, int flush) {
    zlib_.next_in = const_cast<Bytef*>(bytes);  // zlib's API; it only reads them
    zlib_.avail_in = static_cast<uInt>(size);
    // Each pass lets deflate fill out_ from used_; a full buffer is written as an IDAT and the
    // loop runs again, since zlib may still hold input or pending output.
    for (;;) {
      zlib_.next_out = out_.data() + used_;
      zlib_.avail_out = static_cast<uInt>(kChunk - used_);
      const int result = deflate(&zlib_, flush);
      if (result == Z_STREAM_ERROR) throw PreviewError("zlib's deflate failed");
      used_ = kChunk - zlib_.avail_out;
      if (used_ == kChunk) {
        chunk("IDAT", out_.data(), used_);
        used_ = 0;
        continue;
      }
      // With Z_NO_FLUSH the call is done once all input is taken, and zlib may keep output back
      // for later; with Z_FINISH only Z_STREAM_END means everything is out.
      if (flush == Z_FINISH ? result == Z_STREAM_END : zlib_.avail_in == 0) return;
    }
  }

  void chunk(const char* type, const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[8];
    putBig(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    // The CRC covers the type and the data but not the length, as PNG specifies.
    uLong crc = crc32(0, head + 4, 4);
    if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
    std::uint8_t tail[4];
    putBig(tail, static_cast<std::uint32_t>(crc));
    writeAll(head, sizeof head);
    if (size > 0) writeAll(data, size);
    writeAll(tail, sizeof tail);
  }

  void writeAll(const std::uint8_t* bytes, std::size_t length) {
    while (length > 0) {
      const ssize_t n = ::write(fd_, bytes, length);
      // An interrupted write is retried, and a short write continues from where it stopped.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // errno is kept for osError() before the exception leaves.
        osError_ = errno;
        throw PreviewError(std::strerror(errno));
      }
      bytes += n;
      length -= static_cast<std::size_t>(n);
    }
  }

  int fd_;
  int& osError_;
  z_stream zlib_{};
  bool started_ = false;
  std::array<std::uint8_t, kChunk> out_;
  std::size_t used_ = 0;
  std::uint8_t left_[4] = {};
  std::size_t channels_ = 3;
};

namespace {

// Pixels decoded at a time: the piece of a row the preview holds.
constexpr std::size_t kPiecePixels = 4096;

}  // namespace

// width_ is clamped to 0 before the check below throws, so a negative width never converts to a
// huge size_t. invert_ is kept only when formatInfo reports bits[0] of 1 for the format.
PreviewPng::PreviewPng(int fd, PixelFormat format, int width, int height, bool swapBytes, bool invert,
                       PreviewAlpha alpha)
    : format_(format),
      alpha_(alpha),
      width_(static_cast<std::size_t>(std::max(width, 0))),
      height_(height),
      swap_(swapBytes),
      invert_(invert && formatInfo(format).bits[0] == 1) {
  if (width <= 0 || height <= 0) throw PreviewError("a PNG cannot hold a picture without pixels");
  switch (format) {
    // These drive how putBytes cuts spans. Rgb565 is 2 bytes a pixel and rgb888 3; gray4 packs 2
    // pixels a byte and mono 8; rgb332, gray8 and mono-pages (a column byte) take 1 byte for 1
    // pixel.
    case PixelFormat::Rgb565: unitBytes_ = 2; unitPixels_ = 1; break;
    case PixelFormat::Rgb888: unitBytes_ = 3; unitPixels_ = 1; break;
    case PixelFormat::Gray4: unitBytes_ = 1; unitPixels_ = 2; break;
    case PixelFormat::Mono:
    case PixelFormat::MonoLsb: unitBytes_ = 1; unitPixels_ = 8; break;
    default: unitBytes_ = 1; unitPixels_ = 1; break;
  }
  // The decode buffers hold one piece of kPiecePixels pixels, the most that putBytes and pageDone
  // pass to emit at once.
  rgb_.resize(3 * kPiecePixels);
  if (alpha_ != PreviewAlpha::None) rgba_.resize(4 * kPiecePixels);
  stream_ = std::make_unique<Stream>(fd, osError_);
  stream_->header(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), alpha_ != PreviewAlpha::None);
}

PreviewPng::~PreviewPng() = default;

// The row's filter byte goes first when x_ is 0; when x_ reaches width_ it returns to 0 and y_
// moves to the next row.
void PreviewPng::emit(std::span<const std::uint8_t> bytes, std::size_t pixels, int row) {
  if (x_ == 0) stream_->startRow();
  decodeFormatRow(format_, swap_, bytes, pixels, row, rgb_.data());
  if (invert_)
    for (std::size_t i = 0; i < 3 * pixels; ++i) rgb_[i] = static_cast<std::uint8_t>(255 - rgb_[i]);
  if (alpha_ == PreviewAlpha::None) {
    stream_->pixels(rgb_.data(), pixels);
  } else {
    // The alpha as it came, or the levels themselves (the colour is the
    // program's: black here).
    const auto alpha = alpha_ == PreviewAlpha::Given ? alphaQueue_.take(pixels) : std::span<const std::uint8_t>();
    for (std::size_t i = 0; i < pixels; ++i) {
      std::uint8_t* out = rgba_.data() + 4 * i;
      const std::uint8_t* in = rgb_.data() + 3 * i;
      // A grey decode gives equal red, green and blue, so in[0] is the level taken as alpha.
      if (alpha_ == PreviewAlpha::FromLevels) {
        out[0] = out[1] = out[2] = 0;
        out[3] = in[0];
      } else {
        out[0] = in[0], out[1] = in[1], out[2] = in[2];
        // Pixels beyond the alpha taken from the queue are opaque (255).
        out[3] = i < alpha.size() ? alpha[i] : 255;
      }
    }
    stream_->pixels(rgba_.data(), pixels);
  }
  x_ += pixels;
  if (x_ == width_) {
    x_ = 0;
    ++y_;
  }
}

void PreviewPng::putBytes(std::span<const std::uint8_t> bytes) {
  // Page buffering applies only while more than one row remains. With a height of 8k + 1, the last
  // page holds one row in bit 0, so its bytes go straight through the unit path below with row 0.
  if (format_ == PixelFormat::MonoPages && height_ - y_ > 1) {
    // A page of several rows: its bytes are held until the page is whole.
    while (!bytes.empty()) {
      // Fills page_ up to width_ bytes; a span may end mid-page or run on into the next page.
      const std::size_t take = std::min(bytes.size(), width_ - page_.size());
      page_.insert(page_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
      bytes = bytes.subspan(take);
      if (page_.size() == width_) pageDone();
      // Once one row is left (height 9: y_ becomes 8 after the first page), the rest of the span
      // takes the direct path.
      if (height_ - y_ <= 1) break;
    }
    if (bytes.empty()) return;
  }
  // The bytes of whole pixels (or of whole bytes of pixels) as they come, a
  // piece of a row at a time; a pixel cut between two spans waits in carry_.
  while (!bytes.empty() && y_ < height_) {
    // Only rgb565 and rgb888 have units over one byte, so only they get here: a pixel cut between
    // spans is gathered in carry_ and emitted once it is whole.
    if (carried_ > 0 || bytes.size() < unitBytes_) {
      const std::size_t take = std::min(unitBytes_ - carried_, bytes.size());
      std::copy_n(bytes.begin(), take, carry_ + carried_);
      carried_ += take;
      bytes = bytes.subspan(take);
      if (carried_ < unitBytes_) return;
      carried_ = 0;
      // The last unit of a row may cover fewer than unitPixels_ pixels.
      emit({carry_, unitBytes_}, std::min(unitPixels_, width_ - x_), 0);
      continue;
    }
    // Takes the whole units available, capped at one piece and at the units left in the row,
    // rounded up because the last byte of a mono or gray4 row may be partly padding.
    const std::size_t units = std::min({bytes.size() / unitBytes_, kPiecePixels / unitPixels_,
                                        (width_ - x_ + unitPixels_ - 1) / unitPixels_});
    // E.g. mono, width 10, x_ 0, 5 bytes: units = min(5, 512, 2) = 2, pixels = min(16, 10) = 10,
    // and the 3 remaining bytes start the next row.
    const std::size_t pixels = std::min(units * unitPixels_, width_ - x_);
    emit(bytes.first(units * unitBytes_), pixels, 0);
    bytes = bytes.subspan(units * unitBytes_);
  }
  if (!bytes.empty()) throw PreviewError("more bytes than the picture holds");
}

void PreviewPng::pageDone() {
  // The last page may hold fewer than 8 rows: height 10 leaves 2 rows after the first page.
  const int rows = std::min(8, height_ - y_);
  for (int row = 0; row < rows; ++row) {
    // Every page row re-reads all width_ column bytes, in pieces of at most kPiecePixels, picking
    // bit `row` of each.
    for (std::size_t x = 0; x < width_;) {
      const std::size_t count = std::min(kPiecePixels, width_ - x);
      emit(std::span<const std::uint8_t>(page_).subspan(x, count), count, row);
      x += count;
    }
  }
  page_.clear();
}

void PreviewPng::finish() {
  // A missing row, a pixel held in carry_ or a partial page all mean the input stopped short, and
  // the PNG is then left unended.
  if (y_ != height_ || carried_ != 0 || !page_.empty()) throw PreviewError("the picture ended before its last row");
  stream_->end();
}

}  // namespace bmp565
