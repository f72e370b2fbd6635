// The array text of the byte formats (rgb888, rgb332, gray8, gray4 and the
// mono layouts): the classic text's "// Image" lines, a "// Format:" line
// naming the layout, and an unsigned char array of "0xHH, " values, 14 a
// line like the classic 5-6-5 values, so that the two texts read alike.
#pragma once

#include <cstddef>
#include <string>

#include "read/pixel_source.h"
#include "write/alpha.h"
#include "write/line_sink.h"
#include "write/pixel_format.h"
#include "write/value_kernels.h"

namespace bmp565 {

// Writes the bytes it is given as "0xHH, " value lines, kValuesPerLine to a
// line, formatted straight into the sink's buffer when it offers one. Only
// whole lines are handed over; finish() hands over the last one. Formats
// with the fastest kernel the processor has, or with `kernel` (the tests).
class ByteLineWriter final : public ByteSink {
 public:
  explicit ByteLineWriter(LineSink& sink, ValueKernel kernel = fastestValueKernel())
      : sink_(sink), format_(value_lines_detail::byteFormatterFor(kernel)) {}
  void putBytes(std::span<const std::uint8_t> bytes) override;
  void finish();

 private:
  LineSink& sink_;
  value_lines_detail::FormatRun format_;
  char partial_[kValuesPerLine * kByteValueTextSize];
  std::size_t partialSize_ = 0;
  int column_ = 0;
};

// "// Format: gray4, 4 bits a pixel, ..."; a mono format's `invert` says
// "0 lit and 1 dark (inverted)".
// The layout in words, as the "// Format:" line says it: the format's own,
// its lit value the other way round under --invert.
std::string formatLayout(PixelFormat format, bool invert);
std::string formatLine(PixelFormat format, bool invert = false);

// The whole text of a picture in a byte format, reduced as `reduction`
// says. An empty name gives the classic nameless declaration.
void writeByteArrayText(PixelSource& pixels, LineSink& sink, const Reduction& reduction, const std::string& name);

// After either text, with transparency kept: the alpha, a byte a pixel,
// in a second array NAME_alpha (alpha when the text has no name).
void writeAlphaArrayText(SpoolBytes& alpha, LineSink& sink, const std::string& name);
std::string alphaArrayName(const std::string& name);

}  // namespace bmp565
