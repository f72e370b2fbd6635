#include "write/fs_bands.h"

#include <algorithm>
#include <array>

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
// from the top, as widenLevel does.
bool laneChannel(int bits, FsBands::Channel& channel) {
  switch (bits) {
    case 2:
      channel = {42, 772, 85, 0};
      return true;
    case 3:
      channel = {18, 1801, 73, 1};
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

int laneShown(const FsBands::Channel& channel, int had) {
  const int q = ((had + channel.d) * channel.a) >> 16;
  return (q * channel.m) >> channel.s;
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
[[gnu::target("avx2")]] inline void transpose(const __m256i in[8], __m256i out[8]) {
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
// moved up a lane, the top row's coming with its base. Rows whose column is
// outside the picture (masked) leave no error. Returns the levels shown.
template <bool kMasked>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i step(Lanes& lanes, __m256i base, __m256i valid) {
  const __m256i e = lanes.e1;
  const __m256i up = _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(e, e), e),
                                      _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(lanes.e2, 2), lanes.e2), lanes.e3));
  const __m256i fromAbove = _mm256_alignr_epi8(up, _mm256_permute2x128_si256(up, up, 0x08), 14);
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

// Eight steps from `t0` for every channel: their bases from the planes, the
// levels shown back over them, and the last row's errors into `above`.
template <bool kMasked>
[[gnu::target("avx2"), gnu::always_inline]] inline void block(std::int16_t* const planes[3], std::size_t stride,
                                                             std::int16_t* const above[3], std::ptrdiff_t t0,
                                                             __m256i column, std::ptrdiff_t width, Lanes lanes[3]) {
  constexpr auto kRows = static_cast<std::ptrdiff_t>(FsBands::kRows);
  // Row r's slots for these steps: columns t0 - 2r to t0 - 2r + 7.
  const auto slot = [&](std::size_t c, std::ptrdiff_t row) {
    return planes[c] + row * static_cast<std::ptrdiff_t>(stride) + static_cast<std::ptrdiff_t>(kPad) + t0 - 2 * row;
  };
  __m256i bases[3][8];
  for (std::size_t c = 0; c < 3; ++c) {
    __m256i rows[8];
    for (std::ptrdiff_t i = 0; i < 8; ++i)
      rows[i] = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(slot(c, i + 8)),
                                    reinterpret_cast<const __m128i*>(slot(c, i)));
    transpose(rows, bases[c]);
  }
  __m256i shown[3][8];
  const __m256i minusOne = _mm256_set1_epi16(-1), widthLanes = _mm256_set1_epi16(static_cast<std::int16_t>(width));
  for (std::ptrdiff_t j = 0; j < 8; ++j) {
    __m256i valid = minusOne;
    if constexpr (kMasked) {
      valid = _mm256_and_si256(_mm256_cmpgt_epi16(column, minusOne), _mm256_cmpgt_epi16(widthLanes, column));
      column = _mm256_add_epi16(column, _mm256_set1_epi16(1));
    }
    for (std::size_t c = 0; c < 3; ++c) {
      shown[c][j] = step<kMasked>(lanes[c], bases[c][j], valid);
      above[c][static_cast<std::ptrdiff_t>(kPad) + t0 + j - 2 * (kRows - 1)] =
          static_cast<std::int16_t>(_mm256_extract_epi16(lanes[c].e1, 15));
    }
  }
  for (std::size_t c = 0; c < 3; ++c) {
    __m256i rows[8];
    transpose(shown[c], rows);
    for (std::ptrdiff_t i = 0; i < 8; ++i)
      _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(slot(c, i + 8)), reinterpret_cast<__m128i*>(slot(c, i)), rows[i]);
  }
}

[[gnu::target("avx2")]] void wavefront(std::int16_t* const planes[3], std::size_t stride, std::int16_t* const above[3],
                                       std::size_t width, const FsBands::Channel channels[3]) {
  constexpr std::ptrdiff_t kSkew = 2 * (static_cast<std::ptrdiff_t>(FsBands::kRows) - 1);
  const auto w = static_cast<std::ptrdiff_t>(width);
  Lanes lanes[3];
  for (std::size_t c = 0; c < 3; ++c) {
    lanes[c].e1 = lanes[c].e2 = lanes[c].e3 = _mm256_setzero_si256();
    lanes[c].d = _mm256_set1_epi16(channels[c].d);
    lanes[c].a = _mm256_set1_epi16(channels[c].a);
    lanes[c].m = _mm256_set1_epi16(channels[c].m);
    lanes[c].s = _mm_cvtsi32_si128(channels[c].s);
  }
  // Lane r's column at step 0.
  const __m256i skew = _mm256_setr_epi16(0, -2, -4, -6, -8, -10, -12, -14, -16, -18, -20, -22, -24, -26, -28, -30);
  for (std::ptrdiff_t t0 = 0; t0 < w + kSkew; t0 += 8) {
    const __m256i column = _mm256_add_epi16(skew, _mm256_set1_epi16(static_cast<std::int16_t>(t0)));
    if (t0 >= kSkew && t0 + 8 <= w) {
      block<false>(planes, stride, above, t0, column, w, lanes);
    } else {
      block<true>(planes, stride, above, t0, column, w, lanes);
    }
  }
}

[[gnu::target("avx2")]] void deinterleave(const std::uint8_t* pixels, std::size_t count, std::int16_t* const out[3]) {
  std::size_t i = 0;
  const __m256i eight = _mm256_set1_epi16(8);
  for (; i + 16 <= count; i += 16) {
    const std::uint8_t* p = pixels + 3 * i;
    const __m128i in[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32))};
    for (std::size_t c = 0; c < 3; ++c) {
      const __m128i bytes = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(in[0], mask(kTake[c][0])),
                                                      _mm_shuffle_epi8(in[1], mask(kTake[c][1]))),
                                         _mm_shuffle_epi8(in[2], mask(kTake[c][2])));
      const __m256i base = _mm256_add_epi16(_mm256_slli_epi16(_mm256_cvtepu8_epi16(bytes), 4), eight);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[c] + i), base);
    }
  }
  for (; i < count; ++i)
    for (std::size_t c = 0; c < 3; ++c) out[c][i] = static_cast<std::int16_t>(16 * pixels[3 * i + c] + 8);
}

[[gnu::target("avx2")]] void interleave(const std::int16_t* const in[3], std::size_t count, std::uint8_t* pixels) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    __m128i bytes[3];
    for (std::size_t c = 0; c < 3; ++c)
      bytes[c] = _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in[c] + i)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[c] + i + 8)));
    for (std::size_t k = 0; k < 3; ++k) {
      const __m128i out = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(bytes[0], mask(kGive[k][0])),
                                                    _mm_shuffle_epi8(bytes[1], mask(kGive[k][1]))),
                                       _mm_shuffle_epi8(bytes[2], mask(kGive[k][2])));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 3 * i + 16 * k), out);
    }
  }
  for (; i < count; ++i)
    for (std::size_t c = 0; c < 3; ++c) pixels[3 * i + c] = static_cast<std::uint8_t>(in[c][i]);
}

}  // namespace

std::unique_ptr<FsBands> FsBands::make(std::size_t width, const int bits[3], const LevelTables& nearest) {
  if (!cpuHasAvx2() || width == 0 || width > kMaxWidth) return nullptr;
  Channel channels[3];
  for (std::size_t c = 0; c < 3; ++c) {
    if (!laneChannel(bits[c], channels[c])) return nullptr;
    for (int had = 0; had < 256; ++had)
      if (laneShown(channels[c], had) != nearest[c][static_cast<std::size_t>(had)]) return nullptr;
  }
  return std::unique_ptr<FsBands>(new FsBands(width, channels));
}

FsBands::FsBands(std::size_t width, const Channel channels[3]) : width_(width), stride_(width + 2 * kPad) {
  for (std::size_t c = 0; c < 3; ++c) {
    channels_[c] = channels[c];
    planes_[c].assign(kRows * stride_, 0);
    above_[c].assign(stride_, 0);
  }
}

void FsBands::putPixels(std::size_t row, std::size_t x, const std::uint8_t* pixels, std::size_t count) {
  std::int16_t* const out[3] = {planes_[0].data() + row * stride_ + kPad + x, planes_[1].data() + row * stride_ + kPad + x,
                                planes_[2].data() + row * stride_ + kPad + x};
  deinterleave(pixels, count, out);
}

void FsBands::reduce(std::size_t rows, std::uint8_t* out) {
  std::int16_t* planes[3];
  std::int16_t* above[3];
  for (std::size_t c = 0; c < 3; ++c) {
    planes[c] = planes_[c].data();
    above[c] = above_[c].data();
    // The top row's errors from above: 3/16 from above right, 5/16 from
    // above, 1/16 from above left.
    std::int16_t* const top = planes[c] + kPad;
    const std::int16_t* const e = above[c] + kPad;
    const std::int16_t* const left = e - 1;
    for (std::size_t x = 0; x < width_; ++x)
      top[x] = static_cast<std::int16_t>(top[x] + 3 * e[x + 1] + 5 * e[x] + left[x]);
  }
  wavefront(planes, stride_, above, width_, channels_);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::int16_t* const shown[3] = {planes[0] + r * stride_ + kPad, planes[1] + r * stride_ + kPad,
                                          planes[2] + r * stride_ + kPad};
    interleave(shown, width_, out + 3 * width_ * r);
  }
}

#else

std::unique_ptr<FsBands> FsBands::make(std::size_t, const int[3], const LevelTables&) { return nullptr; }
FsBands::FsBands(std::size_t width, const Channel channels[3]) : width_(width), stride_(width + 2 * kPad) {
  for (std::size_t c = 0; c < 3; ++c) channels_[c] = channels[c];
}
void FsBands::putPixels(std::size_t, std::size_t, const std::uint8_t*, std::size_t) {}
void FsBands::reduce(std::size_t, std::uint8_t*) {}

#endif

}  // namespace bmp565
