#include "picture_to_array.h"

#include <array>
#include <cstring>
#include <exception>

namespace bmp565 {

namespace {

// The value text of every 16-bit value, "0xF800, ", as 8 bytes: one table
// read and one store per pixel. 512 KiB, built on first use.
using ValueTexts = std::array<std::uint64_t, 65536>;

const ValueTexts& valueTexts() {
  static const ValueTexts* const table = [] {
    constexpr char kDigits[] = "0123456789ABCDEF";
    auto* texts = new ValueTexts;
    for (std::size_t v = 0; v < texts->size(); ++v) {
      const char text[kValueTextSize] = {'0', 'x', kDigits[v >> 12], kDigits[v >> 8 & 15],
                                         kDigits[v >> 4 & 15], kDigits[v & 15], ',', ' '};
      std::memcpy(&(*texts)[v], text, kValueTextSize);
    }
    return texts;
  }();
  return *table;
}

template <bool kSwap>
void writeValueLines(const Bitmap& picture, LineSink& sink) {
  const ValueTexts& texts = valueTexts();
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
      std::memcpy(line + pending * kValueTextSize, &texts[value], kValueTextSize);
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
