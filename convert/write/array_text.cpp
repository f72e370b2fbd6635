/*
 * Writes the classic 5-6-5 array text to a LineSink, from a whole Bitmap (read through BitmapRows)
 * or from any PixelSource, streaming the header lines, the value lines and the closing brace.
 */
#include "write/array_text.h"

#include "write/value_lines.h"

namespace bmp565 {

std::string imageSizeLine(std::int64_t width, std::int64_t height) {
  return "// Image " + std::to_string(width) + "px * " + std::to_string(height) + "px.";
}

void writeArrayText(const Bitmap& picture, LineSink& sink, const ArrayOptions& options) {
  BitmapRows pixels(picture);
  writeArrayText(pixels, sink, options);
}

void writeArrayText(PixelSource& picture, LineSink& sink, const ArrayOptions& options) {
  sink.appendLine(imageSizeLine(picture.Width(), picture.Height()));
  sink.appendLine("// ");
  sink.appendLine("static unsigned int " + options.name + "[] PROGMEM = ");
  sink.appendLine("{");
  writeValueLines(picture, sink, options.swapBytes);
  sink.appendLine("};");
}

}  // namespace bmp565
