/*
 * Separates a picture's transparency from its colours on the way to the writer. AlphaPixels pulls
 * runs from the decoded picture and takes their alpha from LastAlpha or from a key colour. It
 * blanks hidden pixels, or hands out the alpha itself as grey, and pushes each run's alpha to its
 * listeners. AlphaOutput picks those listeners by layout: a preview; a tail of raw bytes or a mono
 * mask kept in a temporary file; or a queue. InterleavedBytes drains the queue to put an alpha
 * byte after each pixel, and KeyedPixels drains it to paint hidden pixels in a free 5-6-5 key
 * colour.
 */
#include "write/alpha.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "read/read_error.h"
#include "write/rgb565.h"

namespace bmp565 {

namespace {

// Size of the spool's write buffer, and of each chunk it reads back.
constexpr std::size_t kSpoolChunk = 1 << 16;

[[noreturn]] void spoolFailed(int osError) {
  throw std::system_error(osError, std::generic_category(),
                          "cannot keep the alpha in a temporary file in $TMPDIR (or /tmp)");
}

}  // namespace

// The limit that hidden pixels fall below is fixed once, from the layout.
AlphaPixels::AlphaPixels(PixelSource& inner, const Reduction& reduction)
    : inner_(inner),
      key_(reduction.transparent),
      hiddenBelow_(hiddenBelow(reduction.alpha)),
      alphaOnly_(reduction.alpha == AlphaLayout::AlphaOnly) {}

std::span<const std::uint8_t> AlphaPixels::NextPixels(std::size_t maxPixels) {
  const auto run = inner_.NextPixels(maxPixels);
  const std::size_t count = run.size() / 3;
  // Alpha is used only when it covers the run exactly. An empty span, which a source without
  // transparency gives, makes every pixel opaque (255).
  const auto given = inner_.LastAlpha();
  alphaBuffer_.resize(count);
  if (given.size() == count) std::copy(given.begin(), given.end(), alphaBuffer_.begin());
  else std::fill(alphaBuffer_.begin(), alphaBuffer_.end(), std::uint8_t{255});
  pixels_.resize(run.size());
  const std::uint8_t* in = run.data();
  std::uint8_t* out = pixels_.data();
  for (std::size_t i = 0; i < count; ++i, in += 3, out += 3) {
    std::uint8_t& alpha = alphaBuffer_[i];
    // A pixel matching the transparent colour in all three bytes is fully transparent, whatever
    // alpha the source gave.
    if (key_ && in[0] == (*key_)[0] && in[1] == (*key_)[1] && in[2] == (*key_)[2]) alpha = 0;
    // Alpha-only output replaces the colours with the alpha as a grey level. For example, alpha
    // 200 gives 200, 200, 200.
    if (alphaOnly_) {
      out[0] = out[1] = out[2] = alpha;
    } else if (alpha < hiddenBelow_) {
      out[0] = out[1] = out[2] = 0;
    } else {
      out[0] = in[0], out[1] = in[1], out[2] = in[2];
    }
  }
  // Listeners see the final alpha, key colour included, before the run is returned.
  alpha_ = alphaBuffer_;
  for (ByteSink* listener : listeners_) listener->putBytes(alpha_);
  return {pixels_.data(), run.size()};
}

void ShownAlpha::putBytes(std::span<const std::uint8_t> bytes) {
  // Without the one-bit threshold, the bytes pass through untouched. With it, a level of 128 or
  // more shows as 255, and 127 or less shows as 0.
  if (!oneBit_) return inner_.putBytes(bytes);
  shown_.resize(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) shown_[i] = bytes[i] >= 128 ? 255 : 0;
  inner_.putBytes(shown_);
}

// The queue compacts before it grows, so memory stays near what has not yet been taken.
void AlphaQueue::putBytes(std::span<const std::uint8_t> bytes) {
  // What has been taken goes once it is most of what is held.
  if (front_ > 0 && front_ >= bytes_.size() / 2) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(front_));
    front_ = 0;
  }
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

// Asking for more than is held gives only what is held. The span points into the queue and lasts
// only until the next putBytes, which may move or erase it.
std::span<const std::uint8_t> AlphaQueue::take(std::size_t count) {
  count = std::min(count, size());
  const std::span<const std::uint8_t> taken(bytes_.data() + front_, count);
  front_ += count;
  return taken;
}

// errno is read right after the spool file fails to open, before anything else can change it.
SpoolBytes::SpoolBytes() : fd_(makeSpoolFile()) {
  if (fd_.get() < 0) spoolFailed(errno);
  buffer_.reserve(kSpoolChunk);
}

void SpoolBytes::flushBuffer() {
  if (buffer_.empty()) return;
  if (const int error = writeAll(fd_.get(), std::as_bytes(std::span(buffer_)))) spoolFailed(error);
  written_ += buffer_.size();
  buffer_.clear();
}

// The buffer fills up to one chunk and is written out whenever it is full. 150,000 bytes, for
// example, make two writes of 65,536, and 18,928 bytes stay buffered.
void SpoolBytes::putBytes(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t room = kSpoolChunk - buffer_.size();
    const std::size_t taken = std::min(room, bytes.size());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
    bytes = bytes.subspan(taken);
    if (buffer_.size() == kSpoolChunk) flushBuffer();
  }
}

// The first call writes out what is still buffered and switches to reading. From then on, buffer_
// holds the chunk just read.
std::span<const std::uint8_t> SpoolBytes::next() {
  if (!reading_) {
    flushBuffer();
    reading_ = true;
  }
  if (read_ >= written_) return {};
  // Each read is a full chunk, or whatever is left. read_ tracks the offset, since pread does not
  // move the file position.
  buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kSpoolChunk, written_ - read_)));
  int error = 0;
  const std::size_t got = preadUpTo(fd_.get(), std::as_writable_bytes(std::span(buffer_)), read_, error);
  if (error) spoolFailed(error);
  if (got < buffer_.size()) spoolFailed(EIO);  // the file shrank under us
  read_ += got;
  return buffer_;
}

void SpoolBytes::replay(ByteSink& sink) {
  for (auto bytes = next(); !bytes.empty(); bytes = next()) sink.putBytes(bytes);
}

// The other layouts put the alpha bytes straight into the spool.
AlphaTail::AlphaTail(AlphaLayout layout, int width, int height) {
  // The mask is a mono picture of the alpha: bit 7 of each level, set from
  // 128 up.
  if (layout == AlphaLayout::Mask) mask_.emplace(PixelFormat::Mono, width, height, false, spool_, nullptr, true);
}

void AlphaTail::putBytes(std::span<const std::uint8_t> alpha) {
  if (!mask_) return spool_.putBytes(alpha);
  mask_->packGreys(alpha);
}

// The mask's last partly packed bytes are pushed out before the spool is handed over for reading.
SpoolBytes& AlphaTail::bytes() {
  if (mask_) mask_->flush();
  return spool_;
}

// Layouts with no tail (interleaved, key, none) count as zero bytes.
std::uint64_t AlphaTail::byteCount(AlphaLayout layout, std::int64_t width, std::int64_t height) {
  if (layout == AlphaLayout::Mask) return formatByteCount(PixelFormat::Mono, width, height);
  if (layout == AlphaLayout::Bytes) return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  return 0;
}

// at_ counts bytes of a pixel whose first bytes came in an earlier call. A missing alpha is
// written as 255.
void InterleavedBytes::putBytes(std::span<const std::uint8_t> bytes) {
  // Room is one alpha for each whole pixel, plus margin for a pixel that a partial start
  // completes. With unit 2, at_ 1 and 5 bytes, that is 5 + 3 = 8 of the 9 allotted.
  out_.resize(bytes.size() + bytes.size() / unit_ + 2);
  std::uint8_t* out = out_.data();
  std::size_t i = 0;
  const auto nextAlpha = [this] {
    const auto alpha = queue_.take(1);
    return alpha.empty() ? std::uint8_t{255} : alpha[0];
  };
  // The rest of a pixel the last bytes began, then whole pixels, then the
  // start of the next.
  for (; at_ != 0 && i < bytes.size(); ++i) {
    *out++ = bytes[i];
    if (++at_ == unit_) at_ = 0, *out++ = nextAlpha();
  }
  const std::size_t whole = (bytes.size() - i) / unit_;
  const auto alpha = queue_.take(whole);
  for (std::size_t p = 0; p < whole; ++p, i += unit_) {
    std::memcpy(out, bytes.data() + i, unit_);
    out += unit_;
    *out++ = p < alpha.size() ? alpha[p] : std::uint8_t{255};
  }
  for (; i < bytes.size(); ++i, ++at_) *out++ = bytes[i];
  inner_.putBytes({out_.data(), static_cast<std::size_t>(out - out_.data())});
}

namespace {

// The next `count` bytes of a spool read back, across its chunks.
void takeSpooled(SpoolBytes& spool, std::span<const std::uint8_t>& chunk, std::uint8_t* out, std::size_t count) {
  // chunk carries what is left of the last read across calls, so consecutive calls consume the
  // spool in order.
  while (count > 0) {
    if (chunk.empty()) chunk = spool.next();
    if (chunk.empty()) throw std::system_error(EIO, std::generic_category(), "a temporary file ended early");
    const std::size_t taken = std::min(count, chunk.size());
    std::memcpy(out, chunk.data(), taken);
    chunk = chunk.subspan(taken);
    out += taken;
    count -= taken;
  }
}

// The level a display shows for each 5-6-5 value's channels: blue, green,
// red.
void widen565(unsigned value, std::uint8_t* bgr) {
  bgr[0] = widenLevel(value & 0x1F, 5);
  bgr[1] = widenLevel((value >> 5) & 0x3F, 6);
  bgr[2] = widenLevel(value >> 11, 5);
}

}  // namespace

// The constructor drains the whole reduced picture first. The key colour can only be chosen once
// every visible value is known.
KeyedPixels::KeyedPixels(PixelSource& reduced, AlphaQueue& queue, int hiddenBelow)
    : width_(reduced.Width()), height_(reduced.Height()) {
  // Which 5-6-5 values the drawn pixels have, a bit each. What is written
  // is the 5-6-5 value of each pixel (its channels' top bits), so the
  // spool keeps that, 2 bytes a pixel, and a bit a pixel of whether it is
  // hidden.
  auto used = std::make_unique<std::bitset<65536>>();
  std::vector<std::uint8_t> values;
  std::vector<std::uint8_t> flags;
  unsigned flag = 0;
  int flagBits = 0;
  for (auto run = reduced.NextPixels(4096); !run.empty(); run = reduced.NextPixels(4096)) {
    const std::size_t count = run.size() / 3;
    const auto alpha = queue.take(count);
    values.resize(2 * count);
    flags.clear();
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned value = pixelValue(run.data() + 3 * i, false);
      // A pixel whose alpha was not queued counts as opaque.
      const bool hidden = (i < alpha.size() ? alpha[i] : 255) < hiddenBelow;
      values[2 * i] = static_cast<std::uint8_t>(value);
      values[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
      if (!hidden) used->set(value);
      // Flags are packed eight to a byte, first pixel in the highest bit.
      flag = flag << 1 | (hidden ? 1u : 0u);
      if (++flagBits == 8) {
        flags.push_back(static_cast<std::uint8_t>(flag));
        flag = 0, flagBits = 0;
      }
    }
    spool_.putBytes(values);
    hidden_.putBytes(flags);
    left_ += count;
  }
  if (flagBits > 0) {
    // The last partial byte is shifted up to keep that order. For example, three flags 1, 0, 1 are
    // stored as 10100000.
    const std::uint8_t last = static_cast<std::uint8_t>(flag << (8 - flagBits));
    hidden_.putBytes({&last, 1});
  }
  // The search starts at 0xF81F and steps up, wrapping from 0xFFFF to 0. It takes the first value
  // no visible pixel uses.
  unsigned key = 0xF81F;
  for (unsigned n = 0; n < 65536 && used->test(key); ++n) key = (key + 1) & 0xFFFF;
  if (used->test(key))
    throw ImageError(ImageError::Kind::Unsupported,
                     "every one of the 65536 5-6-5 values is taken by a visible pixel, so no key colour is free for "
                     "the transparent ones; convert it for a library that takes a mask or an alpha channel "
                     "(--for adafruit-gfx or lvgl9)");
  key_ = static_cast<std::uint16_t>(key);
  widen565(key, keyColour_);
}

// Pixels are handed out again from the spool, in the order they were spooled.
std::span<const std::uint8_t> KeyedPixels::NextPixels(std::size_t maxPixels) {
  if (left_ == 0) return {};
  // A run never goes past a row's end.
  const std::uint64_t handed = static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(height_) - left_;
  const auto x = static_cast<std::size_t>(handed % static_cast<std::uint64_t>(width_));
  const std::size_t run = std::min({maxPixels, static_cast<std::size_t>(width_) - x, std::size_t{4096}});
  values_.resize(2 * run);
  takeSpooled(spool_, held_, values_.data(), values_.size());
  pixels_.resize(3 * run);
  for (std::size_t i = 0; i < run; ++i, ++flagAt_) {
    // A new flag byte is read at every multiple of eight pixels. flagAt_ counts across the whole
    // picture, not per run.
    if (flagAt_ % 8 == 0) takeSpooled(hidden_, heldFlags_, &flags_, 1);
    const bool hidden = (flags_ >> (7 - flagAt_ % 8)) & 1;
    std::uint8_t* out = pixels_.data() + 3 * i;
    if (hidden) std::memcpy(out, keyColour_, 3);
    else widen565(values_[2 * i] | unsigned{values_[2 * i + 1]} << 8, out);
  }
  left_ -= run;
  return pixels_;
}

AlphaOutput::AlphaOutput(PixelSource& picture, const Reduction& reduction, ByteSink* preview)
    : layout_(reduction.alpha), pixels_(picture, reduction) {
  // The preview listens first, then the tail or the queue, in the order alpha reaches them for
  // each run.
  if (preview) pixels_.listen(preview_.emplace(layout_, *preview));
  if (layout_ == AlphaLayout::Bytes || layout_ == AlphaLayout::Mask)
    pixels_.listen(tail_.emplace(layout_, picture.Width(), picture.Height()));
  if (layout_ == AlphaLayout::Interleaved || layout_ == AlphaLayout::Key) pixels_.listen(queue_);
}

// Only the key layout wraps the reduced source; every other layout gets it back unchanged.
PixelSource& AlphaOutput::keyed(PixelSource& reduced) {
  if (layout_ != AlphaLayout::Key) return reduced;
  return keyed_.emplace(reduced, queue_, hiddenBelow(layout_));
}

// Only the interleaved layout inserts alpha into the colour bytes. unit is the number of bytes per
// pixel.
ByteSink& AlphaOutput::colourSink(ByteSink& sink, std::size_t unit) {
  if (layout_ != AlphaLayout::Interleaved) return sink;
  return interleaved_.emplace(unit, queue_, sink);
}

}  // namespace bmp565
