// Transparency kept rather than flattened: a picture's alpha (a PNG's, or
// made by --transparent's key colour) carried beside its colours to the
// output, laid out as the output's AlphaLayout says.
//
// The colours go through the writers as any picture's do; the alpha takes
// one of these ways, none of which holds the picture:
//   - after the colour (Bytes, Mask): written to an unnamed spool file as
//     the pixels pass, and read back once the colour is written;
//   - between the colours (Interleaved): queued as the pixels pass and put
//     after each pixel's bytes as the packer hands them on, so that the
//     queue holds only what is between the two (a few rows at most);
//   - as the picture (AlphaOnly): the alpha handed out as a grey picture;
//   - as a key colour (Key): the picture reduced once into a spool file, 4
//     bytes a pixel, to find a 5-6-5 value no visible pixel has, then read
//     back with the hidden pixels holding it.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "io/fd.h"
#include "read/pixel_source.h"
#include "write/pixel_format.h"

namespace bmp565 {

// The picture with its transparency settled: the alpha of every pixel
// (LastAlpha, never empty), 0 for --transparent's colour, and the colour of
// every hidden pixel (alpha below `hiddenBelow`) 0, so that no output
// depends on colours nobody sees. With `alphaOnly` the pixels are the alpha
// itself, each channel at its level, for the grey formats to take. Every
// run's alpha also goes to the listeners, in order, as it is handed out.
class AlphaPixels final : public PixelSource {
 public:
  AlphaPixels(PixelSource& inner, const Reduction& reduction);

  int Width() const override { return inner_.Width(); }
  int Height() const override { return inner_.Height(); }
  std::span<const std::uint8_t> NextPixels(std::size_t maxPixels) override;
  std::span<const std::uint8_t> LastAlpha() const override { return alpha_; }

  void listen(ByteSink& listener) { listeners_.push_back(&listener); }

 private:
  PixelSource& inner_;
  std::optional<std::array<std::uint8_t, 3>> key_;
  int hiddenBelow_;
  bool alphaOnly_;
  std::vector<std::uint8_t> pixels_;
  std::vector<std::uint8_t> alphaBuffer_;
  std::span<const std::uint8_t> alpha_;
  std::vector<ByteSink*> listeners_;
};

// Alpha bytes passed on to `inner` as they will be shown: as they are, or
// for a mask or a key 255 from 128 up and 0 below.
class ShownAlpha final : public ByteSink {
 public:
  ShownAlpha(AlphaLayout layout, ByteSink& inner) : oneBit_(hiddenBelow(layout) > 1), inner_(inner) {}
  void putBytes(std::span<const std::uint8_t> bytes) override;

 private:
  bool oneBit_;
  ByteSink& inner_;
  std::vector<std::uint8_t> shown_;
};

// Bytes kept in order, taken from the front.
class AlphaQueue final : public ByteSink {
 public:
  void putBytes(std::span<const std::uint8_t> bytes) override;
  // The next `count` bytes; they must have come.
  std::span<const std::uint8_t> take(std::size_t count);
  std::size_t size() const { return bytes_.size() - front_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t front_ = 0;
};

// Bytes kept in an unnamed file, then read back from the start. Throws
// std::system_error when the file fails.
class SpoolBytes final : public ByteSink {
 public:
  SpoolBytes();
  void putBytes(std::span<const std::uint8_t> bytes) override;
  std::uint64_t size() const { return written_ + buffer_.size(); }
  // The next bytes read back, valid until the next call; empty at the end.
  // The first call ends the writing.
  std::span<const std::uint8_t> next();
  // Every byte into `sink`.
  void replay(ByteSink& sink);

 private:
  void flushBuffer();

  UniqueFd fd_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t written_ = 0;
  std::uint64_t read_ = 0;
  bool reading_ = false;
};

// The alpha after the colour (AlphaLayout Bytes or Mask), packed as the
// pixels pass into a spool, for the writer to read back.
class AlphaTail final : public ByteSink {
 public:
  AlphaTail(AlphaLayout layout, int width, int height);
  void putBytes(std::span<const std::uint8_t> alpha) override;
  // The bytes, once every pixel has passed.
  SpoolBytes& bytes();
  // How many bytes they come to.
  static std::uint64_t byteCount(AlphaLayout layout, std::int64_t width, std::int64_t height);

 private:
  SpoolBytes spool_;
  std::optional<PixelPacker> mask_;
  std::vector<std::uint8_t> levels_;
};

// Packed colour bytes handed on with each pixel's alpha after its `unit`
// bytes (AlphaLayout Interleaved); the alpha from `queue`.
class InterleavedBytes final : public ByteSink {
 public:
  InterleavedBytes(std::size_t unit, AlphaQueue& queue, ByteSink& inner) : unit_(unit), queue_(queue), inner_(inner) {}
  void putBytes(std::span<const std::uint8_t> bytes) override;

 private:
  std::size_t unit_;
  AlphaQueue& queue_;
  ByteSink& inner_;
  std::size_t at_ = 0;  // bytes of the current pixel passed
  std::vector<std::uint8_t> out_;
};

// The reduced picture with its hidden pixels holding a 5-6-5 key colour
// that none of its visible pixels has (AlphaLayout Key): 0xF81F (magenta)
// when it is free, else the first free value above it (wrapping round). The
// constructor reads the whole picture (its alpha from `queue`, which gets
// it from AlphaPixels) into spools: each pixel's 5-6-5 value, all the
// 16-bit writer keeps of it (2 bytes), and whether it is hidden (a bit).
// The pixels handed out are those values' levels. Throws ImageError when
// every 5-6-5 value is visible somewhere.
class KeyedPixels final : public PixelSource {
 public:
  KeyedPixels(PixelSource& reduced, AlphaQueue& queue, int hiddenBelow);

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  std::span<const std::uint8_t> NextPixels(std::size_t maxPixels) override;
  std::uint16_t key() const { return key_; }

 private:
  int width_;
  int height_;
  SpoolBytes spool_;   // the values, low byte first
  SpoolBytes hidden_;  // a bit a pixel, the first in bit 7
  std::uint16_t key_ = 0xF81F;
  std::uint8_t keyColour_[3] = {};  // blue, green, red
  std::span<const std::uint8_t> held_, heldFlags_;  // what was read back and not yet taken
  std::vector<std::uint8_t> values_;
  std::uint8_t flags_ = 0;
  std::uint64_t flagAt_ = 0;
  std::vector<std::uint8_t> pixels_;
  std::uint64_t left_ = 0;  // pixels not yet handed out
};

// The transparency of one output, set up the same way for the writers and
// for --check: the pixels to take (`pixels`, then `keyed` once reduced),
// the sink the packed colour goes through (`colourSink`) and the bytes
// after it (`tail`).
class AlphaOutput {
 public:
  // `reduction.alpha` is not None. `preview`: the alpha as the display
  // shows it goes there too.
  AlphaOutput(PixelSource& picture, const Reduction& reduction, ByteSink* preview = nullptr);
  AlphaOutput(const AlphaOutput&) = delete;
  AlphaOutput& operator=(const AlphaOutput&) = delete;

  AlphaLayout layout() const { return layout_; }
  PixelSource& pixels() { return pixels_; }
  // Key: the reduced picture with the key colour in (its constructor reads
  // it all); the rest: `reduced` itself.
  PixelSource& keyed(PixelSource& reduced);
  std::uint16_t key() const { return keyed_ ? keyed_->key() : 0; }
  // Interleaved: `sink` with the alpha put after each `unit` bytes; the
  // rest: `sink` itself.
  ByteSink& colourSink(ByteSink& sink, std::size_t unit);
  // Bytes and Mask: the bytes after the colour, once it has all passed.
  SpoolBytes* tail() { return tail_ ? &tail_->bytes() : nullptr; }

 private:
  AlphaLayout layout_;
  AlphaPixels pixels_;
  std::optional<ShownAlpha> preview_;
  std::optional<AlphaTail> tail_;
  AlphaQueue queue_;
  std::optional<InterleavedBytes> interleaved_;
  std::optional<KeyedPixels> keyed_;
};

}  // namespace bmp565
