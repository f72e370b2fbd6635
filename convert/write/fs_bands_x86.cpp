#include "write/fs_bands.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include "write/vectorize.h"
#define BMP565_FS_BANDS 1
#endif

namespace bmp565 {

namespace {

// Slots left and right of each row: the band's skew, 2 (kRows - 1)
// columns, and one block of 8 steps past the last column.
constexpr std::size_t kPad = 40;
static_assert(kPad >= 2 * (FsBands::kRows - 1) + 8);

}  // namespace

#if defined(BMP565_FS_BANDS)

namespace {

// q = ((had + d) * a) >> 16 is (had * max + 127) / 255 for every had from 0
// to 255 (found by trying every d and a), and (q * m) >> s repeats q's bits
// from the top, as widenLevel does. One bit: lit where had reaches the
// threshold, the first level the nearest levels show lit.
bool laneChannel(int bits, const std::array<std::uint8_t, 256>& nearest, FsBands::Channel& channel) {
  switch (bits) {
    case 1: {
      const auto lit = std::find(nearest.begin(), nearest.end(), 255);
      channel = {static_cast<std::int16_t>(256 - (lit - nearest.begin())), 256, 255, 0};
      return true;
    }
    case 2:
      channel = {42, 772, 85, 0};
      return true;
    case 3:
      channel = {18, 1801, 73, 1};
      return true;
    case 4:
      channel = {8, 3856, 17, 0};
      return true;
    case 5:
      channel = {4, 7971, 33, 2};
      return true;
    case 6:
      channel = {2, 16192, 65, 4};
      return true;
    default:
      return false;
  }
}

// What the lanes make of `had`, in their unsigned 16 bits.
int laneShown(const FsBands::Channel& channel, int had) {
  const unsigned q = (static_cast<unsigned>(had + channel.d) * static_cast<std::uint16_t>(channel.a)) >> 16;
  return static_cast<int>((q * static_cast<unsigned>(channel.m)) >> channel.s);
}

using Masks = std::array<std::array<std::array<std::int8_t, 16>, 3>, 3>;

// Byte shuffles between 16 pixels of blue, green, red bytes (48 bytes, in
// three registers) and a register of each channel: kTake[c][k] picks
// channel c's bytes out of register k, kGive[k][c] places them into it.
// Lanes with the top bit set are zero.
constexpr Masks kTake = [] {
  Masks masks{};
  for (std::size_t c = 0; c < 3; ++c)
    for (std::size_t k = 0; k < 3; ++k)
      for (std::size_t i = 0; i < 16; ++i) {
        const std::size_t byte = 3 * i + c;
        masks[c][k][i] = static_cast<std::int8_t>(byte / 16 == k ? byte % 16 : 0x80);
      }
  return masks;
}();
constexpr Masks kGive = [] {
  Masks masks{};
  for (std::size_t k = 0; k < 3; ++k)
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t i = 0; i < 16; ++i) {
        const std::size_t byte = 16 * k + i;
        masks[k][c][i] = static_cast<std::int8_t>(byte % 3 == c ? byte / 3 : 0x80);
      }
  return masks;
}();

[[gnu::target("avx2")]] inline __m128i mask(const std::array<std::int8_t, 16>& bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data()));
}

// The 8 x 8 transpose of 16-bit lanes, in each 128-bit half at once.
[[gnu::target("avx2"), gnu::always_inline]] inline void transpose(const __m256i in[8], __m256i out[8]) {
  const __m256i a0 = _mm256_unpacklo_epi16(in[0], in[1]), a1 = _mm256_unpackhi_epi16(in[0], in[1]);
  const __m256i a2 = _mm256_unpacklo_epi16(in[2], in[3]), a3 = _mm256_unpackhi_epi16(in[2], in[3]);
  const __m256i a4 = _mm256_unpacklo_epi16(in[4], in[5]), a5 = _mm256_unpackhi_epi16(in[4], in[5]);
  const __m256i a6 = _mm256_unpacklo_epi16(in[6], in[7]), a7 = _mm256_unpackhi_epi16(in[6], in[7]);
  const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
  const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
  const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
  const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
  out[0] = _mm256_unpacklo_epi64(b0, b4), out[1] = _mm256_unpackhi_epi64(b0, b4);
  out[2] = _mm256_unpacklo_epi64(b1, b5), out[3] = _mm256_unpackhi_epi64(b1, b5);
  out[4] = _mm256_unpacklo_epi64(b2, b6), out[5] = _mm256_unpackhi_epi64(b2, b6);
  out[6] = _mm256_unpacklo_epi64(b3, b7), out[7] = _mm256_unpackhi_epi64(b3, b7);
}

// One channel of the band as it moves along: the errors of the last three
// steps, newest first, and the channel's constants in lanes.
struct Lanes {
  __m256i e1, e2, e3;
  __m256i d, a, m;
  __m128i s;
};

// One step of one channel: each row's level and error from its 16 v + 8
// (`base`), its left neighbour's error (the same lane a step before: 7/16)
// and those above (the lane before: 3/16 of the last step's, above right;
// 5/16 of the one before, above; 1/16 of the one before that, above left),
// moved up a lane, the top row taking `top`'s from the band before. Rows
// whose column is outside the picture (masked) leave no error. Returns the
// levels shown.
template <bool kMasked>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i step(Lanes& lanes, __m256i base, __m256i top,
                                                                __m256i valid) {
  const __m256i e = lanes.e1;
  const __m256i up = _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(e, e), e),
                                      _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(lanes.e2, 2), lanes.e2), lanes.e3));
  const __m256i fromAbove = _mm256_alignr_epi8(up, _mm256_permute2x128_si256(top, up, 0x20), 14);
  const __m256i fromLeft = _mm256_sub_epi16(_mm256_slli_epi16(e, 3), e);
  const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(base, fromLeft), fromAbove);
  const __m256i had = _mm256_min_epi16(_mm256_max_epi16(_mm256_srai_epi16(sum, 4), _mm256_setzero_si256()),
                                       _mm256_set1_epi16(255));
  const __m256i q = _mm256_mulhi_epu16(_mm256_add_epi16(had, lanes.d), lanes.a);
  const __m256i shown = _mm256_srl_epi16(_mm256_mullo_epi16(q, lanes.m), lanes.s);
  __m256i error = _mm256_sub_epi16(had, shown);
  if constexpr (kMasked) error = _mm256_and_si256(error, valid);
  lanes.e3 = lanes.e2;
  lanes.e2 = lanes.e1;
  lanes.e1 = error;
  return shown;
}

// The planes of a band, and what the steps read and write beside them.
struct Band {
  std::uint8_t* planes[3];
  std::size_t stride;
  const std::int16_t* fromAbove[3];  // for the top row, at kPad + column
  std::int16_t* errors[3];           // of the last row, at kPad + column
};

// Eight steps from `t0` for every channel: their levels from the planes,
// the levels shown back over them, and the last row's errors.
// `rows[c][r]`: row r's slot for step 0 in channel c's plane, so that row r
// takes the slots t0 - 2r to t0 - 2r + 7 at steps t0 to t0 + 7. Kept in a
// local array: the stores of bytes could alias anything the band's own
// fields were read from again.
template <std::size_t kChannels, bool kMasked>
[[gnu::target("avx2"), gnu::always_inline]] inline void block(std::uint8_t* const (&rows)[kChannels][FsBands::kRows],
                                                             const Band& band, std::ptrdiff_t t0, __m256i column,
                                                             __m256i width, Lanes lanes[kChannels]) {
  constexpr auto kRows = static_cast<std::ptrdiff_t>(FsBands::kRows);
  const auto slot = [&](std::size_t c, std::ptrdiff_t row) { return rows[c][row] + t0; };
  const __m256i eight = _mm256_set1_epi16(8);
  __m256i bases[kChannels][8];
  for (std::size_t c = 0; c < kChannels; ++c) {
    __m256i halves[8];
    for (std::ptrdiff_t i = 0; i < 8; ++i) {
      const __m128i levels = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(slot(c, i))),
                                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(slot(c, i + 8))));
      halves[i] = _mm256_add_epi16(_mm256_slli_epi16(_mm256_cvtepu8_epi16(levels), 4), eight);
    }
    transpose(halves, bases[c]);
  }
  __m256i shown[kChannels][8];
  const __m256i minusOne = _mm256_set1_epi16(-1);
  for (std::ptrdiff_t j = 0; j < 8; ++j) {
    __m256i valid = minusOne;
    if constexpr (kMasked) {
      valid = _mm256_and_si256(_mm256_cmpgt_epi16(column, minusOne), _mm256_cmpgt_epi16(width, column));
      column = _mm256_add_epi16(column, _mm256_set1_epi16(1));
    }
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(kPad) + t0 + j;
    for (std::size_t c = 0; c < kChannels; ++c) {
      shown[c][j] = step<kMasked>(lanes[c], bases[c][j], _mm256_set1_epi16(band.fromAbove[c][at]), valid);
      band.errors[c][at - 2 * (kRows - 1)] = static_cast<std::int16_t>(_mm256_extract_epi16(lanes[c].e1, 15));
    }
  }
  for (std::size_t c = 0; c < kChannels; ++c) {
    __m256i halves[8];
    transpose(shown[c], halves);
    for (std::ptrdiff_t i = 0; i < 8; ++i) {
      const __m256i levels = _mm256_packus_epi16(halves[i], halves[i]);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(slot(c, i)), _mm256_castsi256_si128(levels));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(slot(c, i + 8)), _mm256_extracti128_si256(levels, 1));
    }
  }
}

template <std::size_t kChannels>
[[gnu::target("avx2")]] void wavefront(const Band& band, std::size_t width, const FsBands::Channel channels[3]) {
  constexpr std::ptrdiff_t kSkew = 2 * (static_cast<std::ptrdiff_t>(FsBands::kRows) - 1);
  const auto w = static_cast<std::ptrdiff_t>(width);
  Lanes lanes[kChannels];
  for (std::size_t c = 0; c < kChannels; ++c) {
    lanes[c].e1 = lanes[c].e2 = lanes[c].e3 = _mm256_setzero_si256();
    lanes[c].d = _mm256_set1_epi16(channels[c].d);
    lanes[c].a = _mm256_set1_epi16(channels[c].a);
    lanes[c].m = _mm256_set1_epi16(channels[c].m);
    lanes[c].s = _mm_cvtsi32_si128(channels[c].s);
  }
  // Lane r's column at step 0.
  const __m256i skew = _mm256_setr_epi16(0, -2, -4, -6, -8, -10, -12, -14, -16, -18, -20, -22, -24, -26, -28, -30);
  const __m256i widthLanes = _mm256_set1_epi16(static_cast<std::int16_t>(width));
  std::uint8_t* rows[kChannels][FsBands::kRows];
  for (std::size_t c = 0; c < kChannels; ++c)
    for (std::size_t r = 0; r < FsBands::kRows; ++r) rows[c][r] = band.planes[c] + r * band.stride + kPad - 2 * r;
  for (std::ptrdiff_t t0 = 0; t0 < w + kSkew; t0 += 8) {
    const __m256i column = _mm256_add_epi16(skew, _mm256_set1_epi16(static_cast<std::int16_t>(t0)));
    if (t0 >= kSkew && t0 + 8 <= w) {
      block<kChannels, false>(rows, band, t0, column, widthLanes, lanes);
    } else {
      block<kChannels, true>(rows, band, t0, column, widthLanes, lanes);
    }
  }
}

[[gnu::target("avx2")]] void deinterleave(const std::uint8_t* pixels, std::size_t count, std::uint8_t* const out[3]) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const std::uint8_t* p = pixels + 3 * i;
    const __m128i in[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32))};
    for (std::size_t c = 0; c < 3; ++c) {
      const __m128i bytes = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(in[0], mask(kTake[c][0])),
                                                      _mm_shuffle_epi8(in[1], mask(kTake[c][1]))),
                                         _mm_shuffle_epi8(in[2], mask(kTake[c][2])));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[c] + i), bytes);
    }
  }
  for (; i < count; ++i)
    for (std::size_t c = 0; c < 3; ++c) out[c][i] = pixels[3 * i + c];
}

[[gnu::target("avx2")]] void interleave(const std::uint8_t* const in[3], std::size_t count, std::uint8_t flip,
                                        std::uint8_t* pixels) {
  std::size_t i = 0;
  const __m128i flips = _mm_set1_epi8(static_cast<char>(flip));
  for (; i + 16 <= count; i += 16) {
    __m128i bytes[3];
    for (std::size_t c = 0; c < 3; ++c) bytes[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[c] + i));
    for (std::size_t k = 0; k < 3; ++k) {
      const __m128i out = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(bytes[0], mask(kGive[k][0])),
                                                    _mm_shuffle_epi8(bytes[1], mask(kGive[k][1]))),
                                       _mm_shuffle_epi8(bytes[2], mask(kGive[k][2])));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 3 * i + 16 * k), _mm_xor_si128(out, flips));
    }
  }
  for (; i < count; ++i)
    for (std::size_t c = 0; c < 3; ++c) pixels[3 * i + c] = static_cast<std::uint8_t>(in[c][i] ^ flip);
}

// The count and the levels apart from anything the bytes written might
// alias, so that the loop runs in vectors.
[[gnu::target("avx2"), BMP565_VECTORIZE]] void flipLevels(const std::uint8_t* __restrict levels, std::size_t count,
                                                        std::uint8_t flip, std::uint8_t* __restrict out) {
  for (std::size_t x = 0; x < count; ++x) out[x] = static_cast<std::uint8_t>(levels[x] ^ flip);
}

}  // namespace

std::unique_ptr<FsBands> FsBands::make(std::size_t width, std::size_t channels, const int bits[3],
                                       const LevelTables& nearest) {
  if (!cpuHasAvx2() || width == 0 || width > kMaxWidth || (channels != 1 && channels != 3)) return nullptr;
  Channel lanes[3] = {};
  for (std::size_t c = 0; c < channels; ++c) {
    if (!laneChannel(bits[c], nearest[c], lanes[c])) return nullptr;
    for (int had = 0; had < 256; ++had)
      if (laneShown(lanes[c], had) != nearest[c][static_cast<std::size_t>(had)]) return nullptr;
  }
  return std::unique_ptr<FsBands>(new FsBands(width, channels, lanes));
}

FsBands::FsBands(std::size_t width, std::size_t channels, const Channel lanes[3])
    : width_(width), channels_(channels), stride_(width + 2 * kPad) {
  for (std::size_t c = 0; c < channels_; ++c) {
    lanes_[c] = lanes[c];
    planes_[c].assign(kRows * stride_, 0);
    errors_[c].assign(stride_, 0);
    fromAbove_[c].assign(stride_, 0);
  }
}

void FsBands::putLevels(std::size_t row, std::size_t x, const std::uint8_t* levels, std::size_t count) {
  const std::size_t at = row * stride_ + kPad + x;
  if (channels_ == 1) {
    std::memcpy(planes_[0].data() + at, levels, count);
    return;
  }
  std::uint8_t* const out[3] = {planes_[0].data() + at, planes_[1].data() + at, planes_[2].data() + at};
  deinterleave(levels, count, out);
}

void FsBands::reduce() {
  Band band{};
  band.stride = stride_;
  for (std::size_t c = 0; c < channels_; ++c) {
    // The top row's sixteenths from the band before's last row: 3/16 of the
    // error above right, 5/16 of the one above, 1/16 of the one above left.
    const std::int16_t* const e = errors_[c].data() + kPad;
    const std::int16_t* const left = e - 1;
    std::int16_t* const top = fromAbove_[c].data() + kPad;
    for (std::size_t x = 0; x < width_; ++x) top[x] = static_cast<std::int16_t>(3 * e[x + 1] + 5 * e[x] + left[x]);
    band.planes[c] = planes_[c].data();
    band.fromAbove[c] = fromAbove_[c].data();
    band.errors[c] = errors_[c].data();
  }
  channels_ == 1 ? wavefront<1>(band, width_, lanes_) : wavefront<3>(band, width_, lanes_);
}

void FsBands::shownRow(std::size_t row, std::uint8_t flip, std::uint8_t* out) const {
  const std::size_t at = row * stride_ + kPad;
  if (channels_ == 1) {
    flipLevels(planes_[0].data() + at, width_, flip, out);
    return;
  }
  const std::uint8_t* const in[3] = {planes_[0].data() + at, planes_[1].data() + at, planes_[2].data() + at};
  interleave(in, width_, flip, out);
}

#else

// No bands on other processors: make() makes none, and nothing else here
// is ever called.
std::unique_ptr<FsBands> FsBands::make(std::size_t, std::size_t, const int[3], const LevelTables&) { return nullptr; }
FsBands::FsBands(std::size_t width, std::size_t channels, const Channel lanes[3])
    : width_(width), channels_(channels), stride_(width + 2 * kPad) {
  for (std::size_t c = 0; c < 3; ++c) lanes_[c] = lanes[c];
}
void FsBands::putLevels(std::size_t, std::size_t, const std::uint8_t*, std::size_t) {}
void FsBands::reduce() { static_cast<void>(width_ + channels_ + stride_); }
void FsBands::shownRow(std::size_t, std::uint8_t, std::uint8_t*) const {}

#endif

}  // namespace bmp565
