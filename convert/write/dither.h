// Reducing a picture to the levels a format's display shows: dropping low
// bits, rounding to nearest, ordered (8 x 8 Bayer) or Floyd-Steinberg
// dithering, and the threshold of the mono formats. The result is a picture
// again, every channel at the 8-bit level the display shows for the value
// stored (write/pixel_format.h widenLevel), so the packer, the classic text
// and the preview all take it as they take any picture.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "read/pixel_source.h"
#include "write/alpha.h"
#include "write/fs_bands.h"
#include "write/pixel_format.h"

namespace bmp565 {

// "none", "ordered" or "fs".
std::optional<Dither> ditherNamed(std::string_view name);

// The ordered dither's 8 x 8 index matrix (0 to 63), row y, column x: each
// 2 x 2 block of the 4 x 4 matrix spread over the 8 x 8 one, so that
// thresholds close in value lie far apart on the screen.
inline constexpr std::uint8_t kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

// A picture reduced as it is read. Ordered dithering needs only a pixel's
// place. Floyd-Steinberg reduces two rows at a time, the lower a chunk of
// columns behind the upper in the same loop, so that the two rows' chains
// of error (each pixel waits for its left neighbour's) overlap: it holds
// those two rows, their errors and the errors of the row above them, about
// 30 bytes a column; a picture one row high is reduced a run at a time,
// with nothing held. Where the processor has AVX2 and the picture is at
// most FsBands::kMaxWidth wide, Floyd-Steinberg goes 16 rows at a time
// instead (write/fs_bands.h), holding those rows' levels, about 20 bytes a
// column for each channel; BMP565_FS_PATH=pairs in the environment keeps
// it to two rows, as on other processors.
//
// Floyd-Steinberg, the same on every machine: rows left to right; the
// error of a pixel (the level it had, error included and clamped to 0-255,
// less the level the display shows) goes 7/16 to the right, 3/16 below
// left, 5/16 below and 1/16 below right, kept exactly in sixteenths; a
// pixel takes floor((sum + 8) / 16) of what reached it. Error pushed past
// the picture's edge is dropped. With transparency kept, a hidden pixel
// (write/alpha.h) takes no part: it passes no error on.
class ReducedPixels final : public PixelSource {
 public:
  ReducedPixels(PixelSource& inner, const Reduction& reduction);

  int Width() const override { return inner_.Width(); }
  int Height() const override { return inner_.Height(); }
  std::span<const std::uint8_t> NextPixels(std::size_t maxPixels) override;
  // The inner picture's alpha of the pixels handed out last.
  std::span<const std::uint8_t> LastAlpha() const override { return masked_ ? lastAlpha_ : inner_.LastAlpha(); }

  // Whether NextGreys serves: a grey format dithered by Floyd-Steinberg
  // over rows (a picture more than one row high).
  bool handsOutGreys() const { return grey_ && !rows_.empty(); }
  // Where handsOutGreys: the next pixels as their grey levels, one byte
  // each, for a packer that needs nothing else (PixelPacker::packGreys),
  // rather than each level three times. Not to be mixed with NextPixels.
  std::span<const std::uint8_t> NextGreys(std::size_t maxPixels);

  // Columns the lower row of a Floyd-Steinberg pair runs behind the upper
  // one, less one: the chunk both rows take between two passes over the
  // errors. For the tests, which make pictures narrower and wider.
  static constexpr std::size_t kFsLag = 64;
  // Entries of a channel's Floyd-Steinberg table: one for every sum of
  // sixteenths that may reach a pixel, for levels -256 to 511.
  static constexpr std::size_t kFsSums = 16 * 768;

 private:
  template <std::size_t kChannels>
  void plain(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const;
  template <std::size_t kChannels>
  void ordered(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const;
  // A picture one row high: the run in `in`.
  template <std::size_t kChannels>
  void floydSteinbergRun(const std::uint8_t* in, std::uint8_t* out, std::size_t count);
  // The next `rows` (1 or 2) rows of the picture, reduced into rows_; a
  // grey format's only into greys_ unless `spread`. False if the picture
  // ended first.
  template <std::size_t kChannels>
  bool floydSteinbergRows(int rows, bool spread);
  // The next band's rows (at most FsBands::kRows), read and reduced; the
  // rows the picture had, fewer if it ended first.
  int floydSteinbergBand(int rows);
  // The next run of the rows held, reduced (greys_ or rows_), reducing the
  // next rows first when all have been handed out.
  std::span<const std::uint8_t> nextHeld(std::size_t maxPixels, bool greys);
  // Reads the next `count` pixels, of row `row` (0 or 1) of those held from
  // column `first` on, and finds their bases from them (and from `above`,
  // the steps of the row above, or none); false if the picture ended first.
  template <std::size_t kChannels>
  bool readBases(std::size_t row, std::size_t first, std::size_t count, const std::int16_t* above);

  // Floyd-Steinberg over a picture with hidden pixels (Reduction::alpha): a
  // row at a time, in plain code; a hidden pixel is shown as colour 0 is
  // and passes no error on, so what reached it is dropped.
  template <std::size_t kChannels>
  void maskedRow();
  std::span<const std::uint8_t> nextMasked(std::size_t maxPixels);

  PixelSource& inner_;
  Reduction reduction_;
  bool masked_ = false;
  std::vector<std::uint8_t> maskedPixels_;  // the row: read, then reduced in place
  std::vector<std::uint8_t> maskedAlpha_;
  std::vector<std::int32_t> maskedErrors_[2];  // sixteenths reaching this row's and the next row's columns
  std::vector<std::int16_t> maskedTables_;     // per channel and level: the level shown, the error
  std::size_t maskedAt_ = 0;                   // pixels of the row handed out
  std::span<const std::uint8_t> lastAlpha_;
  bool grey_;
  bool mono_;
  int max_[3];           // per channel, in pixel order: blue, green, red (grey: [0])
  LevelTables shown_;    // without dithering: the level shown for every level
  LevelTables nearest_;  // the nearest level shown (mono: by the threshold, before --invert)
  LevelTables widened_;  // the level shown for every value of the channel's bits
  // Floyd-Steinberg: for every sum of sixteenths that may reach a pixel,
  // -16 kFsOffset to 16 (kFsLevels - kFsOffset) - 1, unclamped, 14 times
  // the error of the level it wants: the step, in bytes, from the next
  // pixel's base to its sum; channel after channel. The error itself is
  // found after the chain in vectors, times the inverse of 7 modulo 2^16,
  // and the level shown the clamped level less the error.
  static constexpr int kFsOffset = 256;
  static constexpr int kFsLevels = static_cast<int>(kFsSums / 16);
  std::vector<std::int16_t> fsSteps_;
  int flip_;  // mono --invert: 255
  std::vector<std::uint8_t> out_;
  std::size_t x_ = 0;
  int y_ = 0;
  // Floyd-Steinberg over rows: the pixels of the rows held, reduced (the
  // picture's own are read as the bases need them, not kept); their Y
  // (grey formats), reduced in place; 16 v + 8 + what comes from above, a
  // channel a slot; and, for the two rows in turn, the steps (14 x the
  // errors) of each column x in slot x + 1 (slots 0 and width + 1 stay 0
  // for the columns past the edges), the lower row's left for the next
  // pair's upper row.
  std::vector<std::uint8_t> rows_;
  std::unique_ptr<FsBands> bands_;
  bool ended_ = false;  // bands: the picture ended in the last band
  std::vector<std::uint8_t> greys_;
  std::vector<std::int16_t> bases_;
  std::vector<std::int16_t> carries_[2];
  std::size_t lower_ = 0;      // which carries_ the last row reduced wrote
  bool fromAbove_ = false;     // whether carries_[lower_] holds a row's
  std::size_t heldBytes_ = 0;  // of rows_, reduced and not yet handed out
  std::size_t handedBytes_ = 0;
  // A picture one row high: the carries of the run, after those of the
  // pixel before it.
  std::vector<std::int16_t> runCarries_;
  std::ptrdiff_t carry_[3] = {};  // to the right neighbour
};

// Packs `pixels` reduced for the format into `sink`: dithered through
// ReducedPixels, otherwise through the packer's level tables.
void packPicture(PixelSource& pixels, const Reduction& reduction, bool swapBytes, ByteSink& sink);

// The same bytes as packPicture's, taken a few at a time by a reader that
// asks for more as it goes (--check, comparing them with a text as the text
// comes): a run of pixels is read and packed only when the last is used up.
class PackedBytes final : private ByteSink {
 public:
  // `alpha`: the alpha put between the colours as it says (its colourSink),
  // after every `unit` bytes.
  PackedBytes(PixelSource& pixels, const Reduction& reduction, bool swapBytes, AlphaOutput* alpha = nullptr,
              std::size_t unit = 1);
  PackedBytes(const PackedBytes&) = delete;
  PackedBytes& operator=(const PackedBytes&) = delete;

  // The next bytes, valid until the next call; empty once the picture has
  // been packed.
  std::span<const std::uint8_t> next();

 private:
  void putBytes(std::span<const std::uint8_t> bytes) override;

  std::optional<ReducedPixels> reduced_;
  PixelSource* pixels_;  // the picture, or reduced_
  bool greys_ = false;   // reduced_ hands out grey levels
  PixelPacker packer_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace bmp565
