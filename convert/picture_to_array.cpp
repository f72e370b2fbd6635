#include "picture_to_array.h"

#include <array>
#include <cstring>
#include <exception>

namespace bmp565 {

namespace {

// "00" ... "FF": two upper-case digits per byte, so a value text is two
// table reads instead of a formatting call per pixel.
constexpr std::array<std::array<char, 2>, 256> kHexPairs = [] {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<std::array<char, 2>, 256> table{};
  for (std::size_t i = 0; i < 256; ++i) table[i] = {kDigits[i >> 4], kDigits[i & 15]};
  return table;
}();

void putValueText(char* out, std::uint16_t value) {
  out[0] = '0';
  out[1] = 'x';
  std::memcpy(out + 2, kHexPairs[value >> 8].data(), 2);
  std::memcpy(out + 4, kHexPairs[value & 0xFF].data(), 2);
  out[6] = ',';
  out[7] = ' ';
}

}  // namespace

void writeArrayText(const Bitmap& picture, LineSink& sink, const ArrayOptions& options) {
  const int width = picture.Width();
  const int height = picture.Height();
  sink.appendLine("// Image " + std::to_string(width) + "px * " + std::to_string(height) + "px.");
  sink.appendLine("// ");
  sink.appendLine("static unsigned int " + options.name + "[] PROGMEM = ");
  sink.appendLine("{");

  char line[kValuesPerLine * kValueTextSize];
  int pending = 0;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* pixel = picture.ScanLine(y);
    for (int x = 0; x < width; ++x, pixel += 3) {
      std::uint16_t value = packRgb565(pixel[2], pixel[1], pixel[0]);
      if (options.swapBytes) value = swapBytes(value);
      putValueText(line + pending * kValueTextSize, value);
      if (++pending == kValuesPerLine) {
        sink.appendLine(std::string_view(line, sizeof line));
        pending = 0;
      }
    }
  }
  if (pending > 0) sink.appendLine(std::string_view(line, static_cast<std::size_t>(pending * kValueTextSize)));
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
