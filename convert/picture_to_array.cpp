#include "picture_to_array.h"

#include <exception>
#include <string>

#include "value_lines.h"

namespace bmp565 {

void LineSink::appendLines(std::string_view text) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    appendLine(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

void writeArrayText(const Bitmap& picture, LineSink& sink, const ArrayOptions& options) {
  BitmapPixels pixels(picture);
  writeArrayText(pixels, sink, options);
}

void writeArrayText(PixelSource& picture, LineSink& sink, const ArrayOptions& options) {
  sink.appendLine("// Image " + std::to_string(picture.Width()) + "px * " + std::to_string(picture.Height()) + "px.");
  sink.appendLine("// ");
  sink.appendLine("static unsigned int " + options.name + "[] PROGMEM = ");
  sink.appendLine("{");
  writeValueLines(picture, sink, options.swapBytes);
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
