// The pixel formats small displays take, and the one packer that lays a
// picture's pixels out as each format's bytes. The packer stores the top
// bits of every channel: of the level tables of a reduction without
// dithering, which it applies as it goes, or of the pixels as they come, a
// dithered picture (write/dither.h) arriving with its channels already at
// the levels the display shows. With neither, bits are dropped, as the
// classic 5-6-5 text always has.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "read/pixel_source.h"

namespace bmp565 {

enum class PixelFormat {
  Rgb565,     // 16 bits, the classic values; bytes low first (--swap-bytes: high first)
  Rgb888,     // 3 bytes: red, green, blue
  Rgb332,     // 1 byte: red in bits 7-5, green 4-2, blue 1-0
  Gray8,      // 1 byte: Y
  Gray4,      // two pixels a byte, the left in the high nibble; rows padded
  Mono,       // 8 pixels a byte, the leftmost in bit 7; rows padded
  MonoLsb,    // the same, the leftmost in bit 0 (XBM)
  MonoPages,  // pages of 8 rows, a byte a column, bit 0 the page's top row
};

struct FormatInfo {
  PixelFormat format;
  std::string_view name;  // as --format takes it
  // The bits of red, green and blue the display keeps; a grey format keeps
  // one channel, Y, in `bits[0]`.
  int bits[3];
  bool grey;
  // What the "// Format:" line says after the name: the layout in words.
  std::string_view layout;
  // Which library calls the layout fits, for --help and the README.
  std::string_view fits;
};

// Every format, rgb565 first.
std::span<const FormatInfo> pixelFormats();
const FormatInfo& formatInfo(PixelFormat format);
std::optional<PixelFormat> pixelFormatNamed(std::string_view name);

// Y, the grey level of a pixel: (299 R + 587 G + 114 B + 500) / 1000, so
// that a grey pixel keeps its level.
constexpr std::uint8_t greyLevel(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return static_cast<std::uint8_t>((299u * red + 587u * green + 114u * blue + 500u) / 1000u);
}

// greyLevel of `count` pixels (3 bytes each: blue, green, red) into `grey`,
// in vectors where the processor has them.
void greyLevels(const std::uint8_t* pixels, std::size_t count, std::uint8_t* grey);

// The 8-bit level a display shows for an n-bit value: its bits repeated
// from the top (a 5-bit 0x1F is 0xFF, a grey nibble n is n * 17, a lit
// mono pixel 255).
constexpr std::uint8_t widenLevel(unsigned value, int bits) {
  unsigned level = 0;
  for (int shift = 8 - bits; shift > -bits; shift -= bits)
    level |= shift >= 0 ? value << shift : value >> -shift;
  return static_cast<std::uint8_t>(level);
}

enum class Dither { None, Ordered, FloydSteinberg };

// How the packer lays a format's bytes out: as the format's table says, or
// the way a display library reads them from memory.
enum class PackLayout {
  Standard,
  // rgb888 as blue, green, red (LVGL 9's RGB888).
  Bgr,
  // gray4 one nibble a byte, in its low bits, no padding (Adafruit_GrayOLED).
  NibbleBytes,
};

// How an output keeps a picture's transparency (write/alpha.h).
enum class AlphaLayout {
  // None: the picture is taken as opaque.
  None,
  // After the colour, a byte a pixel, 0 transparent to 255 opaque (NAME_alpha,
  // the alpha plane of LVGL 9's RGB565A8, --raw).
  Bytes,
  // After the colour, 1 bit a pixel set where alpha >= 128, bit 7 the
  // leftmost, rows padded to a byte (Adafruit GFX's mask).
  Mask,
  // Each pixel's colour bytes followed by its alpha (LVGL 9's ARGB8888,
  // LVGL 8's TRUE_COLOR_ALPHA).
  Interleaved,
  // The alpha alone, laid out as the grey format's levels (LVGL's A8, A4,
  // A1): the colour is the program's to pick.
  AlphaOnly,
  // Hidden pixels hold a 5-6-5 value that no visible one has (TFT_eSPI).
  Key,
};

// How a picture is brought to a format's levels (write/dither.h).
struct Reduction {
  PixelFormat format = PixelFormat::Rgb565;
  // Each channel to the nearest level, (v * max + 127) / 255, instead of
  // its top bits. Dithering always measures to the nearest level.
  bool round = false;
  Dither dither = Dither::None;
  // Mono formats: lit where Y >= threshold; dithering moves about it.
  int threshold = 128;
  // Mono formats: store lit pixels as 0 and dark ones as 1.
  bool invert = false;
  // How the packer lays the bytes out.
  PackLayout layout = PackLayout::Standard;
  // For the packer: the pixels come reduced already (from ReducedPixels, a
  // grey format's grey), at the levels shown, and are stored as they are.
  bool pixelsShown = false;
  // How the output keeps the picture's transparency. A pixel is hidden when
  // its alpha is below hiddenBelow(alpha): it is written as colour 0 (or
  // the key) and takes no part in Floyd-Steinberg's spreading of error.
  AlphaLayout alpha = AlphaLayout::None;
  // --transparent: the pixels of exactly this colour (blue, green, red, as
  // read) are transparent.
  std::optional<std::array<std::uint8_t, 3>> transparent = std::nullopt;
};

// Below which alpha a pixel is hidden: 128 where the output keeps one bit
// of it (a mask, a key colour), 1 (the fully transparent alone) where the
// display blends.
constexpr int hiddenBelow(AlphaLayout alpha) {
  return alpha == AlphaLayout::Mask || alpha == AlphaLayout::Key ? 128 : 1;
}

// Whether the reduction changes anything the packer would not do alone by
// dropping bits: the mono formats always (threshold, inversion), the others
// with rounding or dithering of a channel narrower than 8 bits.
bool reductionChangesPixels(const Reduction& reduction);

// Without dithering, a reduction is a table for each channel (blue, green,
// red; Y alone for grey formats): the level the display shows for every
// level of the picture.
using LevelTables = std::array<std::array<std::uint8_t, 256>, 3>;
LevelTables levelTables(const Reduction& reduction);

// How many bytes a picture takes in the format (laid out as `layout` says).
std::uint64_t formatByteCount(PixelFormat format, std::int64_t width, std::int64_t height,
                              PackLayout layout = PackLayout::Standard);
// The bytes of one row (gray4, mono, mono-lsb) or one page of 8 rows
// (mono-pages); the bytes of one pixel for the others.
std::size_t formatUnitBytes(PixelFormat format, std::size_t width);

// Takes the packed bytes, in order, a span at a time.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void putBytes(std::span<const std::uint8_t> bytes) = 0;
};

// Packs a picture's pixels, as they come, into the format's bytes for a
// sink. Holds a row's partial byte; mono-pages holds a page, a byte a
// column, until its eighth row (or the picture's last) has come.
class PixelPacker {
 public:
  // `swapBytes`: the 5-6-5 value with its bytes exchanged (the high byte
  // first); ignored by the other formats. With `reduction` (not dithered),
  // every channel goes through its level tables first; without, the
  // pixels are taken as the levels to show. `shownPixels`: the pixels come
  // from ReducedPixels, a grey format's already grey (a `reduction` then
  // says only whether mono-pages' padding is inverted, and the layout).
  // `layout`: how the bytes are laid out (the reduction's, when one is
  // given).
  PixelPacker(PixelFormat format, int width, int height, bool swapBytes, ByteSink& sink,
              const Reduction* reduction = nullptr, bool shownPixels = false,
              PackLayout layout = PackLayout::Standard);
  PixelPacker(const PixelPacker&) = delete;
  PixelPacker& operator=(const PixelPacker&) = delete;

  // The next pixels in reading order, 3 bytes each (blue, green, red); a run
  // may end mid-row but never goes past a row's end.
  void pack(std::span<const std::uint8_t> pixels);

  // Grey formats: the next pixels as their grey levels, one byte each,
  // taken as the levels to show (ReducedPixels::NextGreys).
  void packGreys(std::span<const std::uint8_t> greys);

  // Hands the bytes packed so far to the sink now rather than a buffer's
  // worth at a time (mono-pages still holds its unfinished page): for a
  // reader that takes the bytes a few at a time.
  void flush();

 private:
  template <bool kTables>
  std::uint8_t* packColourRun(const std::uint8_t* pixels, std::size_t count, std::uint8_t* out);
  // The grey formats, from the Y of each pixel.
  std::uint8_t* packGreyRun(const std::uint8_t* grey, std::size_t count, std::uint8_t* out);
  // The Y of a run's pixels, through the level table: in `out` for gray8,
  // which stores them as they are, otherwise in greys_.
  const std::uint8_t* greysOf(const std::uint8_t* pixels, std::size_t count, std::uint8_t* out);
  // `bytes` more packed for `pixels` more pixels.
  void advance(std::size_t bytes, std::size_t pixels);
  void rowDone();
  // Whether mono-pages holds the page of row y_: not when that page is the
  // picture's last row alone.
  bool pageHeld() const { return !(y_ % 8 == 0 && y_ == height_ - 1); }

  PixelFormat format_;
  PackLayout layout_;
  std::size_t width_;
  int height_;
  bool swap_;
  bool grey_;
  bool greyPixels_;
  ByteSink& sink_;
  std::optional<LevelTables> tables_;
  // Mono formats reduced through tables_: lit where Y reaches the
  // threshold, then xor the flip (255 with --invert), compared in vectors
  // rather than looked up a byte at a time.
  int threshold_ = -1;
  std::uint8_t flip_ = 0;
  std::vector<std::uint8_t> out_;  // bytes waiting for the sink
  std::size_t used_ = 0;
  std::size_t x_ = 0;
  int y_ = 0;
  unsigned partial_ = 0;           // gray4 and mono: the row's unfinished byte
  std::vector<std::uint8_t> page_;  // mono-pages
  std::uint8_t darkPad_ = 0;        // mono-pages: the bits of rows past the picture (0xFF under --invert)
  std::vector<std::uint8_t> greys_;  // grey formats: a run's Y
};

// Packs every pixel of `pixels`, taken as the levels to show, into `sink`.
void packPicture(PixelSource& pixels, PixelFormat format, bool swapBytes, ByteSink& sink);

// A picture handed on unchanged while its pixels are also packed for a
// second sink (the preview, beside the text), so that one reading of the
// input serves both.
class PackingTap final : public PixelSource {
 public:
  PackingTap(PixelSource& inner, PixelFormat format, bool swapBytes, ByteSink& sink,
             const Reduction* reduction = nullptr)
      : inner_(inner),
        packer_(format, inner.Width(), inner.Height(), swapBytes, sink, reduction, false,
                reduction ? reduction->layout : PackLayout::Standard) {}
  int Width() const override { return inner_.Width(); }
  int Height() const override { return inner_.Height(); }
  std::span<const std::uint8_t> NextPixels(std::size_t maxPixels) override {
    const auto run = inner_.NextPixels(maxPixels);
    packer_.pack(run);
    return run;
  }
  std::span<const std::uint8_t> LastAlpha() const override { return inner_.LastAlpha(); }

 private:
  PixelSource& inner_;
  PixelPacker packer_;
};

}  // namespace bmp565
