// Floyd-Steinberg 16 rows at a time in AVX2.
//
// A pixel waits for its left neighbour's error and for the errors of the
// three pixels above it, so a row can start only two columns behind the one
// above. FsBands runs 16 rows that way at once, a wavefront: at step t, row
// r of the band takes its column t - 2r, and one 16-bit lane of a vector
// holds each row, so a channel's whole band moves one step in one chain of
// vector operations. The errors from above come from the neighbouring lane
// of the steps before; the band's top row takes those of the last row of
// the band before it, kept from one band to the next.
//
// A band's levels are held as bytes, a plane for each channel (blue, green,
// red, or the grey level alone), turned over into the lanes eight steps at
// a time by 8 x 8 transposes; the levels shown go back the same way, over
// the levels they came from. The level shown is worked out in the lanes,
// not looked up: q = ((had + d) * a) >> 16 is the nearest of the channel's
// levels for every `had` from 0 to 255 (or, for one bit, whether `had`
// reaches the threshold), and (q * m) >> s widens it back; FsBands::make
// accepts a format only when these agree with the nearest levels it is
// handed, for all 256 levels.
//
// The result is the same, bit for bit, as ReducedPixels's two rows at a
// time: the same sums of sixteenths, the same clamp, the same nearest level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "write/pixel_format.h"

namespace bmp565 {

class FsBands {
 public:
  static constexpr std::size_t kRows = 16;
  // Widest picture taken: the band's columns are counted in 16-bit lanes,
  // and it holds about 20 bytes a column for each channel.
  static constexpr std::size_t kMaxWidth = 16384;

  // Bands for a picture `width` wide of `channels` channels (3: blue,
  // green, red; 1: the grey level) whose channels have these bits and these
  // nearest levels; none where the processor has no AVX2, the picture is
  // wider than kMaxWidth, or a channel's levels are not those the lanes
  // work out.
  static std::unique_ptr<FsBands> make(std::size_t width, std::size_t channels, const int bits[3],
                                       const LevelTables& nearest);

  // Levels `x` to `x + count` - 1 of row `row` of the next band: pixels of
  // three bytes (blue, green, red), or grey levels.
  void putLevels(std::size_t row, std::size_t x, const std::uint8_t* levels, std::size_t count);
  // Reduces the band from the levels put: rows not put this time (the last
  // band of a picture) hold the band before's, and reach no row above them.
  // The band's last row gives the next band its errors from above.
  void reduce();
  // The levels shown of row `row` of the band reduced, as they were put,
  // each byte xor `flip`.
  void shownRow(std::size_t row, std::uint8_t flip, std::uint8_t* out) const;

  struct Channel {
    std::int16_t d, a, m, s;
  };

 private:
  FsBands(std::size_t width, std::size_t channels, const Channel lanes[3]);

  std::size_t width_;
  std::size_t channels_;
  std::size_t stride_;
  Channel lanes_[3];
  // Per channel, kRows rows of stride_ bytes, column x at kPad + x: the
  // band's levels, then, in place, the levels shown.
  std::vector<std::uint8_t> planes_[3];
  // Per channel, the errors of the last row reduced, and the sixteenths
  // they give the row below, column x at kPad + x; zero past the edges.
  std::vector<std::int16_t> errors_[3];
  std::vector<std::int16_t> fromAbove_[3];
};

}  // namespace bmp565
