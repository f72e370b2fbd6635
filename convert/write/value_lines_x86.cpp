// The vector formatters of the value lines: SSE2, which every x86-64
// processor has, and AVX2, taken when the processor has it. Both work in two
// steps over a block of pixels: pack the BGR bytes into 16-bit values, then
// turn the values into text, 8 or 16 at a time, a line's piece at a time.
//
// The text of a value is 8 bytes, "0x", four digits, ", ". With the four
// digits of value v as two 16-bit words A (first two digits) and B (last
// two), each value's text is the words "0x", A, B, ", ": two unpacks of 16-bit
// lanes and one of 32-bit lanes interleave them. Byte-swapped values only
// exchange A and B.
#include "write/value_lines_paths.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>

namespace bmp565::value_lines_detail {

namespace {

static_assert(kFormatSlack >= 128, "a line's piece writes up to 128 bytes");

// Values packed, then formatted, at a time.
constexpr std::size_t kBlock = 512;
// The formatters read up to 16 values past a block's end.
constexpr std::size_t kBlockPadding = 16;

inline std::uint16_t packPixel(const std::uint8_t* pixel) { return pixelValue(pixel, false); }

// ---- SSE2 ----

// Four BGR pixels at `pixel`, reading 16 bytes, as 32-bit lanes of values.
inline __m128i packFourSse2(const std::uint8_t* pixel) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel));
  // Lane i: the 4 bytes from pixel i on: blue, green, red, and one more.
  const __m128i p01 = _mm_unpacklo_epi32(bytes, _mm_srli_si128(bytes, 3));
  const __m128i p23 = _mm_unpacklo_epi32(_mm_srli_si128(bytes, 6), _mm_srli_si128(bytes, 9));
  const __m128i bgr = _mm_unpacklo_epi64(p01, p23);
  const __m128i red = _mm_and_si128(_mm_srli_epi32(bgr, 8), _mm_set1_epi32(0xF800));
  const __m128i green = _mm_and_si128(_mm_srli_epi32(bgr, 5), _mm_set1_epi32(0x07E0));
  const __m128i blue = _mm_and_si128(_mm_srli_epi32(bgr, 3), _mm_set1_epi32(0x001F));
  const __m128i value = _mm_or_si128(_mm_or_si128(red, green), blue);
  // Sign-extended from 16 bits, so that the saturating pack keeps it.
  return _mm_srai_epi32(_mm_slli_epi32(value, 16), 16);
}

void packSse2(const std::uint8_t* pixel, std::size_t pixels, std::uint16_t* values) {
  std::size_t i = 0;
  // The second load of a group reads 4 bytes past its 8 pixels: only while
  // they are still the run's.
  for (; i + 10 <= pixels; i += 8) {
    const __m128i packed = _mm_packs_epi32(packFourSse2(pixel + 3 * i), packFourSse2(pixel + 3 * i + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i), packed);
  }
  for (; i < pixels; ++i) values[i] = packPixel(pixel + 3 * i);
}

inline __m128i hexDigitsSse2(__m128i nibbles) {
  const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8('A' - '0' - 10));
  return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters);
}

// The texts of the 8 values at `values`: 64 bytes.
template <bool kSwap>
inline void format8Sse2(const std::uint16_t* values, char* out) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
  const __m128i low = _mm_set1_epi16(0x000F);
  const __m128i high = _mm_set1_epi16(0x0F00);
  // The high byte's two digits: nibble 3 in the low byte, nibble 2 above it.
  const __m128i highByte = _mm_or_si128(_mm_srli_epi16(v, 12), _mm_and_si128(v, high));
  // The low byte's: nibble 1, then nibble 0.
  const __m128i lowByte =
      _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 4), low), _mm_and_si128(_mm_slli_epi16(v, 8), high));
  const __m128i a = hexDigitsSse2(kSwap ? lowByte : highByte);
  const __m128i b = hexDigitsSse2(kSwap ? highByte : lowByte);
  const __m128i prefix = _mm_set1_epi16(0x7830);  // "0x"
  const __m128i suffix = _mm_set1_epi16(0x202C);  // ", "
  const __m128i front0 = _mm_unpacklo_epi16(prefix, a);
  const __m128i front1 = _mm_unpackhi_epi16(prefix, a);
  const __m128i back0 = _mm_unpacklo_epi16(b, suffix);
  const __m128i back1 = _mm_unpackhi_epi16(b, suffix);
  auto* to = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(to + 0, _mm_unpacklo_epi32(front0, back0));
  _mm_storeu_si128(to + 1, _mm_unpackhi_epi32(front0, back0));
  _mm_storeu_si128(to + 2, _mm_unpacklo_epi32(front1, back1));
  _mm_storeu_si128(to + 3, _mm_unpackhi_epi32(front1, back1));
}

// Up to kValuesPerLine values: 128 bytes written, 8 a value kept.
template <bool kSwap>
inline void formatPieceSse2(const std::uint16_t* values, std::size_t count, char* out) {
  format8Sse2<kSwap>(values, out);
  if (count > 8) format8Sse2<kSwap>(values + 8, out + 64);
}

// Turns `count` packed values into text, line by line: each line's piece
// (the rest of the current line, or less at the end) is made whole by
// formatPieceSse2, which writes past it; the line break and the next piece
// overwrite that.
template <bool kSwap>
inline char* formatValuesSse2(const std::uint16_t* values, std::size_t count, char* out, int& column) {
  std::size_t i = 0;
  while (i < count) {
    const std::size_t piece = std::min(count - i, static_cast<std::size_t>(kValuesPerLine - column));
    formatPieceSse2<kSwap>(values + i, piece, out);
    out += piece * kValueTextSize;
    i += piece;
    column += static_cast<int>(piece);
    if (column == kValuesPerLine) {
      *out++ = '\n';
      column = 0;
    }
  }
  return out;
}

template <bool kSwap>
char* formatSse2(const std::uint8_t* bgr, std::size_t pixels, char* out, int& column) {
  alignas(32) std::uint16_t values[kBlock + kBlockPadding];
  for (std::size_t i = 0; i < pixels; i += kBlock) {
    const std::size_t block = std::min(kBlock, pixels - i);
    packSse2(bgr + 3 * i, block, values);
    std::fill_n(values + block, kBlockPadding, std::uint16_t{0});
    out = formatValuesSse2<kSwap>(values, block, out, column);
  }
  return out;
}

// ---- AVX2 ----

// Sixteen BGR pixels, 48 bytes, as 16-bit values in order.
__attribute__((target("avx2"))) inline __m256i pack16Avx2(const std::uint8_t* pixel) {
  // Each 128-bit lane takes 8 pixels, 24 bytes, from two overlapping loads.
  const auto load = [](const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  const __m256i first = _mm256_inserti128_si256(_mm256_castsi128_si256(load(pixel)), load(pixel + 24), 1);
  const __m256i second = _mm256_inserti128_si256(_mm256_castsi128_si256(load(pixel + 8)), load(pixel + 32), 1);
  // 16-bit lanes of green (low byte) and red (high byte), and of blue.
  const __m256i greenRed = _mm256_or_si256(
      _mm256_shuffle_epi8(first, _mm256_setr_epi8(1, 2, 4, 5, 7, 8, 10, 11, 13, 14, -1, -1, -1, -1, -1, -1, 1, 2, 4,
                                                  5, 7, 8, 10, 11, 13, 14, -1, -1, -1, -1, -1, -1)),
      _mm256_shuffle_epi8(second, _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 8, 9, 11, 12, 14, 15, -1,
                                                   -1, -1, -1, -1, -1, -1, -1, -1, -1, 8, 9, 11, 12, 14, 15)));
  const __m256i blue = _mm256_or_si256(
      _mm256_shuffle_epi8(first, _mm256_setr_epi8(0, -1, 3, -1, 6, -1, 9, -1, 12, -1, 15, -1, -1, -1, -1, -1, 0, -1,
                                                   3, -1, 6, -1, 9, -1, 12, -1, 15, -1, -1, -1, -1, -1)),
      _mm256_shuffle_epi8(second, _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 10, -1, 13, -1,
                                                   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 10, -1, 13, -1)));
  const __m256i red = _mm256_and_si256(greenRed, _mm256_set1_epi16(static_cast<short>(0xF800)));
  const __m256i green = _mm256_slli_epi16(_mm256_and_si256(greenRed, _mm256_set1_epi16(0x00FC)), 3);
  return _mm256_or_si256(_mm256_or_si256(red, green), _mm256_srli_epi16(blue, 3));
}

__attribute__((target("avx2"))) void packAvx2(const std::uint8_t* pixel, std::size_t pixels, std::uint16_t* values) {
  std::size_t i = 0;
  for (; i + 16 <= pixels; i += 16)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + i), pack16Avx2(pixel + 3 * i));
  for (; i < pixels; ++i) values[i] = packPixel(pixel + 3 * i);
}

// The texts of the 16 values at `values`: 128 bytes. Enough for a line's
// piece (at most kValuesPerLine values), so one call makes each.
template <bool kSwap>
__attribute__((target("avx2"))) inline void format16Avx2(const std::uint16_t* values, char* out) {
  // The unpacks work within 128-bit lanes; this order of 32-bit pairs of
  // values makes their results come out in order.
  const __m256i v = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values)),
                                                _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
  const __m256i low = _mm256_set1_epi16(0x000F);
  const __m256i high = _mm256_set1_epi16(0x0F00);
  const __m256i highByte = _mm256_or_si256(_mm256_srli_epi16(v, 12), _mm256_and_si256(v, high));
  const __m256i lowByte = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(v, 4), low),
                                          _mm256_and_si256(_mm256_slli_epi16(v, 8), high));
  const __m256i digits = _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E',
                                          'F', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D',
                                          'E', 'F');
  const __m256i a = _mm256_shuffle_epi8(digits, kSwap ? lowByte : highByte);
  const __m256i b = _mm256_shuffle_epi8(digits, kSwap ? highByte : lowByte);
  const __m256i prefix = _mm256_set1_epi16(0x7830);  // "0x"
  const __m256i suffix = _mm256_set1_epi16(0x202C);  // ", "
  const __m256i front0 = _mm256_unpacklo_epi16(prefix, a);
  const __m256i front1 = _mm256_unpackhi_epi16(prefix, a);
  const __m256i back0 = _mm256_unpacklo_epi16(b, suffix);
  const __m256i back1 = _mm256_unpackhi_epi16(b, suffix);
  auto* to = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(to + 0, _mm256_unpacklo_epi32(front0, back0));
  _mm256_storeu_si256(to + 1, _mm256_unpackhi_epi32(front0, back0));
  _mm256_storeu_si256(to + 2, _mm256_unpacklo_epi32(front1, back1));
  _mm256_storeu_si256(to + 3, _mm256_unpackhi_epi32(front1, back1));
}

// formatValuesSse2's loop, built for AVX2 so that format16Avx2 inlines into
// it: each line's piece in one call.
template <bool kSwap>
__attribute__((target("avx2"))) char* formatValuesAvx2(const std::uint16_t* values, std::size_t count, char* out,
                                                       int& column) {
  std::size_t i = 0;
  while (i < count) {
    const std::size_t piece = std::min(count - i, static_cast<std::size_t>(kValuesPerLine - column));
    format16Avx2<kSwap>(values + i, out);
    out += piece * kValueTextSize;
    i += piece;
    column += static_cast<int>(piece);
    if (column == kValuesPerLine) {
      *out++ = '\n';
      column = 0;
    }
  }
  return out;
}

template <bool kSwap>
__attribute__((target("avx2"))) char* formatAvx2(const std::uint8_t* bgr, std::size_t pixels, char* out,
                                                 int& column) {
  alignas(32) std::uint16_t values[kBlock + kBlockPadding];
  for (std::size_t i = 0; i < pixels; i += kBlock) {
    const std::size_t block = std::min(kBlock, pixels - i);
    packAvx2(bgr + 3 * i, block, values);
    std::fill_n(values + block, kBlockPadding, std::uint16_t{0});
    out = formatValuesAvx2<kSwap>(values, block, out, column);
  }
  return out;
}

}  // namespace

FormatRun sse2Formatter(bool swap) { return swap ? &formatSse2<true> : &formatSse2<false>; }
FormatRun avx2Formatter(bool swap) { return swap ? &formatAvx2<true> : &formatAvx2<false>; }

}  // namespace bmp565::value_lines_detail

#else

namespace bmp565::value_lines_detail {

FormatRun sse2Formatter(bool) { return nullptr; }
FormatRun avx2Formatter(bool) { return nullptr; }

}  // namespace bmp565::value_lines_detail

#endif
