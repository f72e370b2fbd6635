#include "read/png_pixels.h"

#include <spng.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace bmp565 {

namespace {

std::uint32_t bigEndian32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

[[noreturn]] void damaged(const std::string& reason) {
  throw ImageError(ImageError::Kind::Damaged, "damaged PNG file (libspng: " + reason + ")");
}

}  // namespace

// One decoding of the file by libspng, from its first byte.
//
// libspng reads through a filter that hands it the signature and only the
// chunks a picture's pixels depend on: the critical ones (IHDR, PLTE, IDAT,
// IEND, and any unknown critical chunk, which libspng refuses) and tRNS.
// Text, Exif, ICC profiles and the rest are skipped a piece at a time, so a
// file that claims a 2 GiB text chunk costs nothing, and metadata of any
// size never makes libspng allocate.
class PngPixels::Pass {
 public:
  explicit Pass(ImageInput& input) : input_(input), ctx_(spng_ctx_new(0)) {
    if (ctx_ == nullptr) throw std::bad_alloc();
    check(spng_set_png_stream(ctx_, &Pass::readCallback, this));
  }
  ~Pass() { spng_ctx_free(ctx_); }
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;

  spng_ihdr header() {
    spng_ihdr ihdr{};
    check(spng_get_ihdr(ctx_, &ihdr));
    return ihdr;
  }

  // Reads the chunks up to the first IDAT.
  bool hasTransparencyChunk() {
    spng_trns trns{};
    const int ret = spng_get_trns(ctx_, &trns);
    if (ret == SPNG_ECHUNKAVAIL) return false;
    check(ret);
    return true;
  }

  void startRows(int format) { check(spng_decode_image(ctx_, nullptr, 0, format, SPNG_DECODE_PROGRESSIVE | SPNG_DECODE_TRNS)); }

  void nextRow(std::uint8_t* out, std::size_t size) {
    const int ret = spng_decode_row(ctx_, out, size);
    if (ret != SPNG_EOI) check(ret);
  }

  void wholeImage(std::uint8_t* out, std::size_t size, int format) {
    check(spng_decode_image(ctx_, out, size, format, SPNG_DECODE_TRNS));
  }

  // Reads the rest of the file, to IEND, so that every chunk's CRC is
  // checked: the last IDAT's too, which the rows may not need.
  void readToEnd() { check(spng_decode_chunks(ctx_)); }

  std::size_t imageSize(int format) {
    std::size_t size = 0;
    check(spng_decoded_image_size(ctx_, format, &size));
    return size;
  }

 private:
  static int readCallback(spng_ctx*, void* user, void* dest, std::size_t length) {
    auto* self = static_cast<Pass*>(user);
    const std::size_t got = self->filteredRead(static_cast<unsigned char*>(dest), length);
    if (self->osError_ != 0) return SPNG_IO_ERROR;
    return got == length ? 0 : SPNG_IO_EOF;
  }

  std::size_t filteredRead(unsigned char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size && osError_ == 0) {
      if (pendingPos_ < pendingSize_) {
        const std::size_t n = std::min(size - done, pendingSize_ - pendingPos_);
        std::memcpy(out + done, pending_.data() + pendingPos_, n);
        pendingPos_ += n;
        done += n;
        continue;
      }
      if (passOn_ > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, passOn_));
        const std::size_t n = input_.read(out + done, want, osError_);
        done += n;
        passOn_ -= n;
        if (n < want) break;  // the end of the file
        continue;
      }
      // A chunk starts here: its length and type decide.
      pendingPos_ = 0;
      pendingSize_ = input_.read(pending_.data(), pending_.size(), osError_);
      if (pendingSize_ < pending_.size()) {
        if (pendingSize_ == 0) break;
        continue;  // libspng sees the file end inside a chunk header
      }
      const std::uint32_t length = bigEndian32(pending_.data());
      const unsigned char* type = pending_.data() + 4;
      const bool critical = (type[0] & 0x20) == 0;
      if (critical || std::memcmp(type, "tRNS", 4) == 0 || length > 0x7FFFFFFFu) {
        passOn_ = std::uint64_t{length} + 4;  // data and CRC
      } else {
        pendingSize_ = 0;
        skip(std::uint64_t{length} + 4);
      }
    }
    return done;
  }

  void skip(std::uint64_t count) {
    std::array<unsigned char, 16384> scratch;
    while (count > 0 && osError_ == 0) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, scratch.size()));
      const std::size_t n = input_.read(scratch.data(), want, osError_);
      count -= n;
      if (n < want) break;
    }
  }

  void check(int ret) {
    if (ret == 0) return;
    if (osError_ != 0)
      throw ImageError(ImageError::Kind::CannotRead, std::string("cannot read the file: ") + std::strerror(osError_));
    if (ret == SPNG_EMEM) throw std::bad_alloc();
    damaged(spng_strerror(ret));
  }

  ImageInput& input_;
  spng_ctx* ctx_;
  int osError_ = 0;
  std::uint64_t passOn_ = 8;  // the signature
  std::array<unsigned char, 8> pending_{};
  std::size_t pendingSize_ = 0;
  std::size_t pendingPos_ = 0;
};

PngPixels::PngPixels(ImageInput& input, const DecodeOptions& options)
    : input_(input), options_(options), pass_(std::make_unique<Pass>(input)) {
  const spng_ihdr ihdr = pass_->header();
  if (std::uint64_t{ihdr.width} * ihdr.height > options.maxPixels)
    throw ImageError(ImageError::Kind::TooLarge, tooLargeMessage(ihdr.width, ihdr.height, options.maxPixels));
  // libspng refuses anything over 2^31 - 1 in either direction.
  width_ = static_cast<int>(ihdr.width);
  height_ = static_cast<int>(ihdr.height);
  interlaced_ = ihdr.interlace_method != SPNG_INTERLACE_NONE;

  // What decoding holds, as the header tells, before any of it is
  // allocated: libspng's rows at the file's depth (this row, the one
  // before, and one for its own work), ours as decoded and as handed out;
  // an interlaced picture whole. A picture of 50,000,000 x 1 pixels would
  // otherwise take 750 MB from a file of 150 KB. Checked first for the
  // least the colour type needs, before any chunk after IHDR is read, then
  // for what a tRNS chunk makes of it.
  const std::uint64_t channels = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR ? 3
                                 : ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                                 : ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2 : 1;
  const std::uint64_t fileRow = (std::uint64_t{ihdr.width} * channels * ihdr.bit_depth + 7) / 8 + 1;
  const auto checkMemory = [&](std::uint64_t pixelBytes) {
    const std::uint64_t row = pixelBytes * ihdr.width;
    const std::uint64_t need = 3 * fileRow + (interlaced_ ? row * ihdr.height : row) + (options.keepAlpha ? 4 : 3) * std::uint64_t{ihdr.width} +
                               (ihdr.height > 1 ? options.heldPerColumn * ihdr.width : 0);
    if (need > options.maxMemory)
      throw ImageError(ImageError::Kind::TooLarge,
                       tooMuchMemoryMessage(need, options.maxMemory,
                                            interlaced_ ? "an interlaced PNG is decoded whole"
                                                        : "a PNG is decoded a row at a time; these rows are long"));
  };
  const bool alphaChannel =
      ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  checkMemory(!alphaChannel ? 3 : ihdr.bit_depth == 16 ? 8 : 4);

  const bool alpha = alphaChannel || pass_->hasTransparencyChunk();
  // 16-bit alpha is looked at whole: 65534 is not opaque, though its high
  // byte is 255.
  format_ = !alpha ? SPNG_FMT_RGB8 : ihdr.bit_depth == 16 ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
  const std::size_t pixelBytes = format_ == SPNG_FMT_RGB8 ? 3 : format_ == SPNG_FMT_RGBA8 ? 4 : 8;
  decodedRowBytes_ = pixelBytes * static_cast<std::size_t>(width_);
  checkMemory(pixelBytes);
  bgr_ = std::make_unique_for_overwrite<std::uint8_t[]>(3 * static_cast<std::size_t>(width_));
  keepAlpha_ = alpha && options.keepAlpha;
  if (keepAlpha_) alpha_ = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(width_));
  const bool scanFirst = alpha && !options.background && !options.keepAlpha;

  if (interlaced_) {
    const std::size_t size = pass_->imageSize(format_);
    decodedRows_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    pass_->wholeImage(decodedRows_.get(), size, format_);
    pass_->readToEnd();
    if (scanFirst)
      for (int y = 0; y < height_; ++y) convertRow(decodedRows_.get() + static_cast<std::size_t>(y) * decodedRowBytes_, y);
    return;
  }

  decodedRows_ = std::make_unique_for_overwrite<std::uint8_t[]>(decodedRowBytes_);
  if (scanFirst) {
    pass_->startRows(format_);
    for (int y = 0; y < height_; ++y) {
      pass_->nextRow(decodedRows_.get(), decodedRowBytes_);
      convertRow(decodedRows_.get(), y);
    }
    pass_->readToEnd();  // a damaged end is found before anything is written
    pass_.reset();
    input_.rewind();
    pass_ = std::make_unique<Pass>(input_);
    const spng_ihdr again = pass_->header();
    if (again.width != ihdr.width || again.height != ihdr.height || again.color_type != ihdr.color_type ||
        again.bit_depth != ihdr.bit_depth || again.interlace_method != ihdr.interlace_method)
      throw ImageError(ImageError::Kind::CannotRead, "the file changed while it was being read");
  }
  pass_->startRows(format_);
}

PngPixels::~PngPixels() = default;

// Into bgr_: blue, green, red; colours over the background where alpha says
// so. A pixel that is not fully opaque with no background is an error.
void PngPixels::convertRow(const std::uint8_t* row, int y) {
  std::uint8_t* out = bgr_.get();
  const auto width = static_cast<std::size_t>(width_);
  const auto refuse = [&](std::size_t x, unsigned alpha, unsigned opaque) {
    throw ImageError(ImageError::Kind::NeedsBackground,
                     needsBackgroundMessage(x, static_cast<std::uint64_t>(y), alpha, opaque));
  };
  const Rgb background = options_.background.value_or(Rgb{});
  if (format_ == SPNG_FMT_RGB8) {
    for (std::size_t x = 0; x < width; ++x, row += 3, out += 3) {
      out[0] = row[2];
      out[1] = row[1];
      out[2] = row[0];
    }
  } else if (keepAlpha_ && format_ == SPNG_FMT_RGBA8) {
    for (std::size_t x = 0; x < width; ++x, row += 4, out += 3) {
      out[0] = row[2];
      out[1] = row[1];
      out[2] = row[0];
      alpha_[x] = row[3];
    }
  } else if (keepAlpha_) {  // RGBA16, host byte order
    for (std::size_t x = 0; x < width; ++x, row += 8, out += 3) {
      std::uint16_t sample[4];
      std::memcpy(sample, row, sizeof sample);
      out[0] = static_cast<std::uint8_t>(sample[2] >> 8);
      out[1] = static_cast<std::uint8_t>(sample[1] >> 8);
      out[2] = static_cast<std::uint8_t>(sample[0] >> 8);
      alpha_[x] = static_cast<std::uint8_t>((sample[3] * 255u + 32767u) / 65535u);
    }
  } else if (format_ == SPNG_FMT_RGBA8) {
    for (std::size_t x = 0; x < width; ++x, row += 4, out += 3) {
      const unsigned alpha = row[3];
      if (alpha == 255) {
        out[0] = row[2];
        out[1] = row[1];
        out[2] = row[0];
        continue;
      }
      if (!options_.background) refuse(x, alpha, 255);
      out[0] = static_cast<std::uint8_t>(composite(row[2], background.blue, alpha, 255));
      out[1] = static_cast<std::uint8_t>(composite(row[1], background.green, alpha, 255));
      out[2] = static_cast<std::uint8_t>(composite(row[0], background.red, alpha, 255));
    }
  } else {  // RGBA16, host byte order
    for (std::size_t x = 0; x < width; ++x, row += 8, out += 3) {
      std::uint16_t sample[4];
      std::memcpy(sample, row, sizeof sample);
      const unsigned alpha = sample[3];
      if (alpha == 65535) {
        // The high byte: what libspng gives for 8-bit output.
        out[0] = static_cast<std::uint8_t>(sample[2] >> 8);
        out[1] = static_cast<std::uint8_t>(sample[1] >> 8);
        out[2] = static_cast<std::uint8_t>(sample[0] >> 8);
        continue;
      }
      if (!options_.background) refuse(x, alpha, 65535);
      out[0] = static_cast<std::uint8_t>(composite16To8(sample[2], background.blue, alpha));
      out[1] = static_cast<std::uint8_t>(composite16To8(sample[1], background.green, alpha));
      out[2] = static_cast<std::uint8_t>(composite16To8(sample[0], background.red, alpha));
    }
  }
}

std::span<const std::uint8_t> PngPixels::NextPixels(std::size_t maxPixels) {
  lastAlpha_ = {};
  if (y_ >= height_ || width_ == 0) {
    if (!ended_ && !interlaced_ && pass_) pass_->readToEnd();
    ended_ = true;
    return {};
  }
  const auto width = static_cast<std::size_t>(width_);
  if (x_ == 0) {
    const std::uint8_t* row = decodedRows_.get();
    if (interlaced_) {
      row += static_cast<std::size_t>(y_) * decodedRowBytes_;
    } else {
      pass_->nextRow(decodedRows_.get(), decodedRowBytes_);
    }
    convertRow(row, y_);
  }
  const auto run = takeRun(bgr_.get(), width, maxPixels, x_, y_);
  if (keepAlpha_) lastAlpha_ = {alpha_.get() + (run.data() - bgr_.get()) / 3, run.size() / 3};
  return run;
}

}  // namespace bmp565
