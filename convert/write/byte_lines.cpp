#include "write/byte_lines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "write/array_text.h"
#include "write/dither.h"

namespace bmp565 {

namespace {

static_assert(std::endian::native == std::endian::little, "value texts are assembled as little-endian words");

// "0xHH, " and two bytes of slack for every byte value, stored as one 8-byte
// word and overwritten by the next value's.
constexpr std::array<std::uint64_t, 256> kByteTexts = [] {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<std::uint64_t, 256> texts{};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const char text[6] = {'0', 'x', kDigits[i >> 4], kDigits[i & 15], ',', ' '};
    for (std::size_t k = 0; k < 6; ++k) texts[i] |= std::uint64_t{static_cast<unsigned char>(text[k])} << (8 * k);
  }
  return texts;
}();

// Bytes formatted at a time: about 25 KB of text.
constexpr std::size_t kChunkBytes = 4096;
constexpr std::size_t kLineValues = kValuesPerLine;
constexpr std::size_t kLineSize = kLineValues * kByteValueTextSize;

}  // namespace

void ByteLineWriter::putBytes(std::span<const std::uint8_t> bytes) {
  std::vector<char> local;
  while (!bytes.empty()) {
    const std::size_t count = std::min(bytes.size(), kChunkBytes);
    // The line carried over, the values, their line breaks, and room for
    // the last 8-byte store.
    const std::size_t room = partialSize_ + count * kByteValueTextSize + count / kValuesPerLine + 1 + 2;
    std::span<char> space = sink_.lineSpace(room);
    const bool inSink = space.size() >= room;
    if (!inSink) {
      local.resize(room);
      space = local;
    }
    char* out = space.data();
    std::memcpy(out, partial_, partialSize_);
    out += partialSize_;
    char* wholeEnd = space.data();
    std::size_t i = 0;
    // Each value stored as 8 bytes, the last 2 overwritten by the next.
    for (; i < count && column_ != 0; ++i) {
      std::memcpy(out, &kByteTexts[bytes[i]], sizeof(std::uint64_t));
      out += kByteValueTextSize;
      if (++column_ == kValuesPerLine) {
        *out++ = '\n';
        column_ = 0;
        wholeEnd = out;
      }
    }
    for (; i + kLineValues <= count; i += kLineValues) {
      for (std::size_t k = 0; k < kLineValues; ++k)
        std::memcpy(out + k * kByteValueTextSize, &kByteTexts[bytes[i + k]], sizeof(std::uint64_t));
      out += kLineSize;
      *out++ = '\n';
      wholeEnd = out;
    }
    for (; i < count; ++i, ++column_) {
      std::memcpy(out, &kByteTexts[bytes[i]], sizeof(std::uint64_t));
      out += kByteValueTextSize;
    }
    const std::size_t whole = static_cast<std::size_t>(wholeEnd - space.data());
    partialSize_ = static_cast<std::size_t>(out - wholeEnd);
    std::memcpy(partial_, wholeEnd, partialSize_);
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

std::string formatLine(PixelFormat format) {
  const FormatInfo& info = formatInfo(format);
  return "// Format: " + std::string(info.name) + ", " + std::string(info.layout) + ".";
}

void writeByteArrayText(PixelSource& pixels, LineSink& sink, const Reduction& reduction, const std::string& name) {
  const PixelFormat format = reduction.format;
  sink.appendLine(imageSizeLine(pixels.Width(), pixels.Height()));
  sink.appendLine("// ");
  sink.appendLine(formatLine(format));
  sink.appendLine("static const unsigned char " + name + "[] PROGMEM = ");
  sink.appendLine("{");
  ByteLineWriter lines(sink);
  packPicture(pixels, reduction, false, lines);
  lines.finish();
  sink.appendLine("};");
}

}  // namespace bmp565
