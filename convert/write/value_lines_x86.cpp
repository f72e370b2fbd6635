// The vector kernels of the value lines: SSE2, which every x86-64 processor
// has, and AVX2, taken when the processor has it. They write two texts: the
// classic "0xHHHH, " values of BGR pixels, and the byte formats' "0xHH, "
// values of bytes. The algorithm is written once, as templates over a text
// (WordTexts, ByteTexts) on an instruction set (Sse2, Avx2): it works over
// blocks, turning the input into values a register at a time (packing BGR
// pixels into 16-bit values, or just copying bytes), then turning the values
// into text, a line's piece at a time. An instruction set supplies only its
// register steps: how many values a register holds, how to pack that many
// pixels and how to format that many values.
//
// The text of a 16-bit value is 8 bytes, "0x", four digits, ", ". With the
// four digits of value v as two 16-bit words A (first two digits) and B (last
// two), each value's text is the words "0x", A, B, ", ": two unpacks of 16-bit
// lanes and one of 32-bit lanes interleave them. Byte-swapped values only
// exchange A and B.
//
// The text of a byte is 6 bytes, "0x", two digits, ", ", so the texts of
// eight bytes fill three 16-byte pieces exactly. AVX2 places the digits of
// eight bytes into each 128-bit lane's three pieces with three byte shuffles;
// SSE2, which has no byte shuffle, builds each text as an 8-byte word and
// stores the words 6 bytes apart, each overwriting the last one's slack.
//
// The steps take and give memory, not registers: the shared templates are
// compiled without AVX2, and compilers neither inline AVX2 code into such a
// function nor (clang) let a 256-bit register pass between the two. Each
// kernel's entry point is compiled for its instruction set and flattened, so
// that the templates and the steps all inline into it: one function, as if
// the kernel had been written out by hand.
#include "write/value_kernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>

namespace bmp565::value_lines_detail {

namespace {

// ---- What each instruction set supplies ----
//
// kValues: the 16-bit values in a register. pack: the values of kValues BGR
// pixels, reading kPackBytesRead bytes from the first. formatStep: the texts
// of kValues values, 8 bytes each.

struct Sse2 {
  static constexpr std::size_t kValues = 8;
  // The second load of the two reads 4 bytes past the 8 pixels.
  static constexpr std::size_t kPackBytesRead = 28;

  // Four BGR pixels at `pixel`, reading 16 bytes, as 32-bit lanes of values.
  static __m128i packFour(const std::uint8_t* pixel) {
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
  static void pack(const std::uint8_t* pixel, std::uint16_t* values) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values), _mm_packs_epi32(packFour(pixel), packFour(pixel + 12)));
  }

  static __m128i hexDigits(__m128i nibbles) {
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8('A' - '0' - 10));
    return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters);
  }
  template <bool kSwap>
  static void formatStep(const std::uint16_t* values, char* out) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
    const __m128i low = _mm_set1_epi16(0x000F);
    const __m128i high = _mm_set1_epi16(0x0F00);
    // The high byte's two digits: nibble 3 in the low byte, nibble 2 above it.
    const __m128i highByte = _mm_or_si128(_mm_srli_epi16(v, 12), _mm_and_si128(v, high));
    // The low byte's: nibble 1, then nibble 0.
    const __m128i lowByte =
        _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 4), low), _mm_and_si128(_mm_slli_epi16(v, 8), high));
    const __m128i a = hexDigits(kSwap ? lowByte : highByte);
    const __m128i b = hexDigits(kSwap ? highByte : lowByte);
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
  // Bytes: the texts of kByteValues bytes, 6 bytes each, writing 2 bytes
  // past them.
  static constexpr std::size_t kByteValues = 16;
  static void formatByteStep(const std::uint8_t* bytes, char* out) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i low = _mm_set1_epi8(0x0F);
    const __m128i first = hexDigits(_mm_and_si128(_mm_srli_epi16(v, 4), low));
    const __m128i second = hexDigits(_mm_and_si128(v, low));
    const __m128i prefix = _mm_set1_epi16(0x7830);   // "0x"
    const __m128i suffix = _mm_set1_epi32(0x202C);   // ", " and two bytes of slack
    for (int half = 0; half < 2; ++half) {
      // The two digits of each of eight bytes as 16-bit words.
      const __m128i pairs = half == 0 ? _mm_unpacklo_epi8(first, second) : _mm_unpackhi_epi8(first, second);
      const __m128i front0 = _mm_unpacklo_epi16(prefix, pairs);
      const __m128i front1 = _mm_unpackhi_epi16(prefix, pairs);
      const __m128i words[4] = {_mm_unpacklo_epi32(front0, suffix), _mm_unpackhi_epi32(front0, suffix),
                                _mm_unpacklo_epi32(front1, suffix), _mm_unpackhi_epi32(front1, suffix)};
      char* to = out + half * 8 * kByteValueTextSize;
      for (int k = 0; k < 4; ++k) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 2 * k * kByteValueTextSize), words[k]);
        _mm_storeh_pd(reinterpret_cast<double*>(to + (2 * k + 1) * kByteValueTextSize), _mm_castsi128_pd(words[k]));
      }
    }
  }
};

struct Avx2 {
  static constexpr std::size_t kValues = 16;
  static constexpr std::size_t kPackBytesRead = 48;

  // Sixteen BGR pixels, 48 bytes, as 16-bit values in order.
  [[gnu::target("avx2")]] static void pack(const std::uint8_t* pixel, std::uint16_t* values) {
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
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(values),
                        _mm256_or_si256(_mm256_or_si256(red, green), _mm256_srli_epi16(blue, 3)));
  }

  template <bool kSwap>
  [[gnu::target("avx2")]] static void formatStep(const std::uint16_t* values, char* out) {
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
  // Bytes: the texts of kByteValues bytes, 6 bytes each, exactly.
  static constexpr std::size_t kByteValues = 16;
  [[gnu::target("avx2")]] static void formatByteStep(const std::uint8_t* bytes, char* out) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i low = _mm_set1_epi8(0x0F);
    const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
    const __m128i first = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(v, 4), low));
    const __m128i second = _mm_shuffle_epi8(digits, _mm_and_si128(v, low));
    // Lane 0: the digit pairs of bytes 0-7; lane 1: of bytes 8-15.
    const __m256i pairs = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi8(first, second)),
                                                  _mm_unpackhi_epi8(first, second), 1);
    // A lane's three 16-byte pieces of text: digits shuffled into place, the
    // "0x" and ", " around them. -1 leaves a zero for the frame.
    const __m256i piece0 = _mm256_or_si256(
        _mm256_shuffle_epi8(pairs, _mm256_setr_epi8(-1, -1, 0, 1, -1, -1, -1, -1, 2, 3, -1, -1, -1, -1, 4, 5, -1, -1,
                                                    0, 1, -1, -1, -1, -1, 2, 3, -1, -1, -1, -1, 4, 5)),
        _mm256_setr_epi8('0', 'x', 0, 0, ',', ' ', '0', 'x', 0, 0, ',', ' ', '0', 'x', 0, 0, '0', 'x', 0, 0, ',', ' ',
                         '0', 'x', 0, 0, ',', ' ', '0', 'x', 0, 0));
    const __m256i piece1 = _mm256_or_si256(
        _mm256_shuffle_epi8(pairs, _mm256_setr_epi8(-1, -1, -1, -1, 6, 7, -1, -1, -1, -1, 8, 9, -1, -1, -1, -1, -1, -1,
                                                    -1, -1, 6, 7, -1, -1, -1, -1, 8, 9, -1, -1, -1, -1)),
        _mm256_setr_epi8(',', ' ', '0', 'x', 0, 0, ',', ' ', '0', 'x', 0, 0, ',', ' ', '0', 'x', ',', ' ', '0', 'x', 0,
                         0, ',', ' ', '0', 'x', 0, 0, ',', ' ', '0', 'x'));
    const __m256i piece2 = _mm256_or_si256(
        _mm256_shuffle_epi8(pairs, _mm256_setr_epi8(10, 11, -1, -1, -1, -1, 12, 13, -1, -1, -1, -1, 14, 15, -1, -1, 10,
                                                    11, -1, -1, -1, -1, 12, 13, -1, -1, -1, -1, 14, 15, -1, -1)),
        _mm256_setr_epi8(0, 0, ',', ' ', '0', 'x', 0, 0, ',', ' ', '0', 'x', 0, 0, ',', ' ', 0, 0, ',', ' ', '0', 'x',
                         0, 0, ',', ' ', '0', 'x', 0, 0, ',', ' '));
    // Lane 0's pieces, then lane 1's.
    auto* to = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(to + 0, _mm256_permute2x128_si256(piece0, piece1, 0x20));
    _mm256_storeu_si256(to + 1, _mm256_permute2x128_si256(piece2, piece0, 0x30));
    _mm256_storeu_si256(to + 2, _mm256_permute2x128_si256(piece1, piece2, 0x31));
  }
};

// ---- The texts ----
//
// Input: what the run is made of, kInputBytes bytes a value. Value,
// kValues: the values a register step formats. kInPlace: the input is the
// values already. prepare: turns `count` inputs into values. kTextSize,
// step: the texts of kValues values.

template <class Isa, bool kSwap>
struct WordTexts {
  using Value = std::uint16_t;
  static constexpr std::size_t kInputBytes = 3;
  static constexpr bool kInPlace = false;
  static constexpr std::size_t kValues = Isa::kValues;
  static constexpr std::size_t kTextSize = kValueTextSize;

  [[gnu::always_inline]] static void prepare(const std::uint8_t* pixel, std::size_t pixels, Value* values) {
    std::size_t i = 0;
    // A step's loads may read past its pixels: only while the bytes are
    // still the run's.
    for (; 3 * i + Isa::kPackBytesRead <= 3 * pixels; i += Isa::kValues) Isa::pack(pixel + 3 * i, values + i);
    for (; i < pixels; ++i) values[i] = pixelValue(pixel + 3 * i, false);
  }
  [[gnu::always_inline]] static void step(const Value* values, char* out) {
    Isa::template formatStep<kSwap>(values, out);
  }
};

template <class Isa>
struct ByteTexts {
  using Value = std::uint8_t;
  static constexpr std::size_t kInputBytes = 1;
  static constexpr bool kInPlace = true;
  static constexpr std::size_t kValues = Isa::kByteValues;
  static constexpr std::size_t kTextSize = kByteValueTextSize;

  // Copied (the run's last few), so that the steps may read past its end.
  [[gnu::always_inline]] static void prepare(const std::uint8_t* bytes, std::size_t count, Value* values) {
    std::copy_n(bytes, count, values);
  }
  [[gnu::always_inline]] static void step(const Value* values, char* out) { Isa::formatByteStep(values, out); }
};

// ---- The algorithm, over any ----

// Values prepared, then formatted, at a time.
constexpr std::size_t kBlock = 512;
// The formatters read up to 16 values past a block's end.
constexpr std::size_t kBlockPadding = 16;

// Register steps a line's piece (at most kValuesPerLine values) takes.
template <class Text>
constexpr std::size_t kPieceSteps = (std::size_t{kValuesPerLine} + Text::kValues - 1) / Text::kValues;

// The texts of a line's piece, `count` values, in whole steps: a step past
// the first only when the piece reaches into it (never, with AVX2).
template <class Text>
[[gnu::always_inline]] inline void formatPiece(const typename Text::Value* values, std::size_t count, char* out) {
  Text::step(values, out);
  for (std::size_t step = 1; step < kPieceSteps<Text> && step * Text::kValues < count; ++step)
    Text::step(values + step * Text::kValues, out + step * Text::kValues * Text::kTextSize);
}

// Turns `count` values into text, line by line: each line's piece (the rest
// of the current line, or less at the end) is made whole by formatPiece,
// which writes past it; the line break and the next piece overwrite that.
template <class Text>
[[gnu::always_inline]] inline char* formatValues(const typename Text::Value* values, std::size_t count, char* out,
                                                 int& column) {
  std::size_t i = 0;
  while (i < count) {
    const std::size_t piece = std::min(count - i, static_cast<std::size_t>(kValuesPerLine - column));
    formatPiece<Text>(values + i, piece, out);
    out += piece * Text::kTextSize;
    i += piece;
    column += static_cast<int>(piece);
    if (column == kValuesPerLine) {
      *out++ = '\n';
      column = 0;
    }
  }
  return out;
}

template <class Text>
[[gnu::always_inline]] inline char* formatRun(const std::uint8_t* input, std::size_t count, char* out,
                                              int& lineColumn) {
  static_assert(kFormatSlack >= kPieceSteps<Text> * Text::kValues * Text::kTextSize + 2, "a piece writes whole steps");
  static_assert(kBlockPadding + 1 >= kPieceSteps<Text> * Text::kValues, "a block's last piece reads whole steps");
  // In a register: the stores of text through a char pointer would
  // otherwise write it back and read it again at every piece.
  int column = lineColumn;
  std::size_t i = 0;
  if constexpr (Text::kInPlace) {
    // Straight from the input, up to where a piece's steps would read past
    // its end.
    if (count > kBlockPadding) {
      i = count - kBlockPadding;
      out = formatValues<Text>(input, i, out, column);
    }
  }
  alignas(32) typename Text::Value values[kBlock + kBlockPadding];
  for (; i < count; i += kBlock) {
    const std::size_t block = std::min(kBlock, count - i);
    Text::prepare(input + Text::kInputBytes * i, block, values);
    std::fill_n(values + block, kBlockPadding, typename Text::Value{0});
    out = formatValues<Text>(values, block, out, column);
  }
  lineColumn = column;
  return out;
}

// ---- The kernels ----

template <bool kSwap>
[[gnu::flatten]] char* formatSse2(const std::uint8_t* bgr, std::size_t pixels, char* out, int& column) {
  return formatRun<WordTexts<Sse2, kSwap>>(bgr, pixels, out, column);
}

template <bool kSwap>
[[gnu::target("avx2"), gnu::flatten]] char* formatAvx2(const std::uint8_t* bgr, std::size_t pixels, char* out,
                                                        int& column) {
  return formatRun<WordTexts<Avx2, kSwap>>(bgr, pixels, out, column);
}

[[gnu::flatten]] char* formatBytesSse2(const std::uint8_t* bytes, std::size_t count, char* out, int& column) {
  return formatRun<ByteTexts<Sse2>>(bytes, count, out, column);
}

[[gnu::target("avx2"), gnu::flatten]] char* formatBytesAvx2(const std::uint8_t* bytes, std::size_t count, char* out,
                                                             int& column) {
  return formatRun<ByteTexts<Avx2>>(bytes, count, out, column);
}

}  // namespace

FormatRun sse2Formatter(bool swap) { return swap ? &formatSse2<true> : &formatSse2<false>; }
FormatRun avx2Formatter(bool swap) { return swap ? &formatAvx2<true> : &formatAvx2<false>; }
FormatRun sse2ByteFormatter() { return &formatBytesSse2; }
FormatRun avx2ByteFormatter() { return &formatBytesAvx2; }

}  // namespace bmp565::value_lines_detail

#else

namespace bmp565::value_lines_detail {

FormatRun sse2Formatter(bool) { return nullptr; }
FormatRun avx2Formatter(bool) { return nullptr; }
FormatRun sse2ByteFormatter() { return nullptr; }
FormatRun avx2ByteFormatter() { return nullptr; }

}  // namespace bmp565::value_lines_detail

#endif
