#include "value_lines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace bmp565 {

namespace {

static_assert(std::endian::native == std::endian::little, "value texts are assembled as little-endian words");

// Two upper-case hex digits for every byte, 512 bytes in all: a value text is
// assembled from two reads that stay in the fastest cache, and stored as one
// 8-byte word, rather than formatted.
constexpr std::array<std::uint16_t, 256> kHexPairs = [] {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<std::uint16_t, 256> pairs{};
  for (std::size_t i = 0; i < pairs.size(); ++i)  // first digit in the low byte: the one stored first
    pairs[i] = static_cast<std::uint16_t>(kDigits[i >> 4] | kDigits[i & 15] << 8);
  return pairs;
}();

// "0x", four digits, ", " as the bytes of a little-endian word.
inline std::uint64_t valueTextWord(std::uint16_t value) {
  constexpr std::uint64_t kFrame = std::uint64_t{'0'} | std::uint64_t{'x'} << 8 | std::uint64_t{','} << 48 |
                                   std::uint64_t{' '} << 56;
  return kFrame | std::uint64_t{kHexPairs[value >> 8]} << 16 | std::uint64_t{kHexPairs[value & 0xFF]} << 32;
}

// Pixels asked of the source at a time.
constexpr std::size_t kRunPixels = std::size_t{1} << 16;

template <bool kSwap>
std::uint64_t writeLines(PixelSource& pixels, LineSink& sink, std::uint64_t count) {
  char line[kValuesPerLine * kValueTextSize];
  int pending = 0;
  std::uint64_t written = 0;
  while (written < count) {
    const auto run = pixels.NextPixels(static_cast<std::size_t>(std::min<std::uint64_t>(count - written, kRunPixels)));
    if (run.empty()) break;
    const std::uint8_t* pixel = run.data();
    const std::size_t runPixels = run.size() / 3;
    for (std::size_t i = 0; i < runPixels; ++i, pixel += 3) {
      std::uint16_t value = packRgb565(pixel[2], pixel[1], pixel[0]);
      if constexpr (kSwap) value = swapBytes(value);
      const std::uint64_t text = valueTextWord(value);
      std::memcpy(line + pending * kValueTextSize, &text, kValueTextSize);
      if (++pending == kValuesPerLine) {
        sink.appendLine(std::string_view(line, sizeof line));
        pending = 0;
      }
    }
    written += runPixels;
  }
  if (pending > 0) sink.appendLine(std::string_view(line, static_cast<std::size_t>(pending * kValueTextSize)));
  return written;
}

}  // namespace

std::uint64_t writeValueLines(PixelSource& pixels, LineSink& sink, bool swap, std::uint64_t count) {
  return swap ? writeLines<true>(pixels, sink, count) : writeLines<false>(pixels, sink, count);
}

}  // namespace bmp565
