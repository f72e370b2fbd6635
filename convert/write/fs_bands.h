// Floyd-Steinberg for the colour formats, 16 rows at a time in AVX2.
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
// Pixels come in as the picture's rows (blue, green, red bytes), are held a
// band at a time as 16 v + 8 per channel, planar, and are turned over into
// the lanes eight steps at a time by 8 x 8 transposes; the levels shown go
// back the same way, over the pixels they came from. The level shown is
// worked out in the lanes, not looked up: q = ((had + d) * a) >> 16 is the
// nearest of the channel's 2^bits levels for every `had` from 0 to 255, and
// (q * m) >> s widens it back; FsBands::make accepts a format only when
// these agree with the nearest levels it is handed, for all 256 levels.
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
  // and it holds about 150 bytes a column (2.4 MB at this width).
  static constexpr std::size_t kMaxWidth = 16384;

  // Bands for a picture `width` wide whose channels (blue, green, red) have
  // these bits and these nearest levels; none where the processor has no
  // AVX2, the picture is wider than kMaxWidth, or a channel's levels are
  // not those the lanes work out.
  static std::unique_ptr<FsBands> make(std::size_t width, const int bits[3], const LevelTables& nearest);

  // Pixels `x` to `x + count` - 1 of row `row` of the next band.
  void putPixels(std::size_t row, std::size_t x, const std::uint8_t* pixels, std::size_t count);
  // Reduces the band's first `rows` rows, whose pixels are all in, into
  // `out` (rows x width pixels, blue, green, red, the levels shown); the
  // last of them gives the next band its errors from above.
  void reduce(std::size_t rows, std::uint8_t* out);

  struct Channel {
    std::int16_t d, a, m, s;
  };

 private:
  FsBands(std::size_t width, const Channel channels[3]);

  std::size_t width_;
  std::size_t stride_;
  Channel channels_[3];
  // Per channel, kRows rows of stride_ slots, column x at kPad + x: the
  // pixels' 16 v + 8 (the top row's with the errors from above), then, in
  // place, the levels shown.
  std::vector<std::int16_t> planes_[3];
  // Per channel, the errors of the band before's last row, column x at
  // kPad + x; zero past the edges.
  std::vector<std::int16_t> above_[3];
};

}  // namespace bmp565
