#include "picture_to_array.h"

#include <array>
#include <bit>
#include <cstring>
#include <exception>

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

template <bool kSwap>
void writeValueLines(const Bitmap& picture, LineSink& sink) {
  char line[kValuesPerLine * kValueTextSize];
  int pending = 0;
  const int width = picture.Width();
  // A picture 0 pixels wide may still claim two billion rows; there is
  // nothing in them to visit.
  if (width == 0) return;
  for (int y = 0; y < picture.Height(); ++y) {
    const std::uint8_t* pixel = picture.ScanLine(y);
    for (int x = 0; x < width; ++x, pixel += 3) {
      std::uint16_t value = packRgb565(pixel[2], pixel[1], pixel[0]);
      if constexpr (kSwap) value = swapBytes(value);
      const std::uint64_t text = valueTextWord(value);
      std::memcpy(line + pending * kValueTextSize, &text, kValueTextSize);
      if (++pending == kValuesPerLine) {
        sink.appendLine(std::string_view(line, sizeof line));
        pending = 0;
      }
    }
  }
  if (pending > 0) sink.appendLine(std::string_view(line, static_cast<std::size_t>(pending * kValueTextSize)));
}

}  // namespace

void writeArrayText(const Bitmap& picture, LineSink& sink, const ArrayOptions& options) {
  sink.appendLine("// Image " + std::to_string(picture.Width()) + "px * " + std::to_string(picture.Height()) + "px.");
  sink.appendLine("// ");
  sink.appendLine("static unsigned int " + options.name + "[] PROGMEM = ");
  sink.appendLine("{");
  if (options.swapBytes) {
    writeValueLines<true>(picture, sink);
  } else {
    writeValueLines<false>(picture, sink);
  }
  sink.appendLine("};");
}

void convertPicture(ConvertWindow& window) {
  // One guard around the whole command: whatever fails (a read error,
  // exhausted memory) ends the command quietly. The text area is cleared only
  // once the picture has loaded, so a load failure leaves it as it was; lines
  // appended before a later failure stay.
  try {
    const std::string path = window.pathText();
    if (path.empty()) {
      window.showMessage(kChooseFileMessage);
      return;
    }
    Bitmap picture;
    if (picture.LoadFromFile(path)) return;
    if (picture.PixelFormat() != pf24bit) {
      window.showMessage(kNot24BitMessage);
      return;
    }
    window.clearText();
    writeArrayText(picture, window);
  } catch (const std::exception&) {
  }
}

}  // namespace bmp565
