/*
 * Writes byte-format pictures and their kept alpha as array text. ByteLineWriter is the sink for
 * packPicture's packed bytes and for a replayed alpha spool: it formats them in chunks, hands over
 * only whole lines, and carries the unfinished line in partial_ until finish(). Both text writers
 * frame it with header lines and call finish() before "};".
 */
#include "write/byte_lines.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "write/array_text.h"
#include "write/dither.h"

namespace bmp565 {

namespace {

// Bytes formatted at a time: about 25 KB of text.
constexpr std::size_t kChunkBytes = 4096;

}  // namespace

void ByteLineWriter::putBytes(std::span<const std::uint8_t> bytes) {
  std::vector<char> local;
  while (!bytes.empty()) {
    const std::size_t count = std::min(bytes.size(), kChunkBytes);
    // The line carried over, the values, their line breaks, and the room
    // the formatter may write past its end.
    const std::size_t room =
        partialSize_ + count * kByteValueTextSize + count / kValuesPerLine + 1 + value_lines_detail::kFormatSlack;
    // The sink may offer less room than asked; then the chunk is formatted into a local buffer and
    // appended as a copy.
    std::span<char> space = sink_.lineSpace(room);
    const bool inSink = space.size() >= room;
    if (!inSink) {
      local.resize(room);
      space = local;
    }
    // The carried line goes first, so that the formatter, given column_, continues it rather than
    // starting a new line.
    std::memcpy(space.data(), partial_, partialSize_);
    char* const end = format_(bytes.data(), count, space.data() + partialSize_, column_);
    // column_ now counts the values on the unfinished last line; with 3 of them, its text is the
    // last 3 * kByteValueTextSize bytes.
    partialSize_ = static_cast<std::size_t>(column_) * kByteValueTextSize;
    const std::size_t whole = static_cast<std::size_t>(end - space.data()) - partialSize_;
    // That unfinished text is kept aside and left uncommitted, to be written again in front of the
    // next chunk or by finish().
    std::memcpy(partial_, end - partialSize_, partialSize_);
    if (whole > 0) {
      if (inSink) {
        sink_.commitLines(whole);
      } else {
        sink_.appendLines(std::string_view(space.data(), whole));
      }
    }
    bytes = bytes.subspan(count);
  }
}

void ByteLineWriter::finish() {
  if (partialSize_ > 0) sink_.appendLine(std::string_view(partial_, partialSize_));
  partialSize_ = 0;
  column_ = 0;
}

std::string formatLayout(PixelFormat format, bool invert) {
  std::string layout(formatInfo(format).layout);
  // A mono format under --invert stores its lit pixels as 0.
  constexpr std::string_view kLit = ", 1 lit,";
  // Only an inverted format whose layout holds ", 1 lit," changes; every other layout keeps its
  // text.
  if (const auto at = layout.find(kLit); invert && at != std::string::npos)
    layout.replace(at, kLit.size(), ", 0 lit and 1 dark (inverted),");
  return layout;
}

std::string formatLine(PixelFormat format, bool invert) {
  return "// Format: " + std::string(formatInfo(format).name) + ", " + formatLayout(format, invert) + ".";
}

void writeByteArrayText(PixelSource& pixels, LineSink& sink, const Reduction& reduction, const std::string& name) {
  const PixelFormat format = reduction.format;
  sink.appendLine(imageSizeLine(pixels.Width(), pixels.Height()));
  sink.appendLine("// ");
  sink.appendLine(formatLine(format, reduction.invert));
  sink.appendLine("static const unsigned char " + name + "[] PROGMEM = ");
  sink.appendLine("{");
  ByteLineWriter lines(sink);
  packPicture(pixels, reduction, false, lines);
  lines.finish();
  sink.appendLine("};");
}

std::string alphaArrayName(const std::string& name) { return name.empty() ? "alpha" : name + "_alpha"; }

void writeAlphaArrayText(SpoolBytes& alpha, LineSink& sink, const std::string& name) {
  sink.appendLine("");
  sink.appendLine("// Alpha: a byte a pixel, 0 transparent to 255 opaque.");
  sink.appendLine("static const unsigned char " + alphaArrayName(name) + "[] PROGMEM = ");
  sink.appendLine("{");
  ByteLineWriter lines(sink);
  alpha.replay(lines);
  lines.finish();
  sink.appendLine("};");
}

}  // namespace bmp565
