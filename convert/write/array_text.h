// The classic array text: the "// Image" lines, a PROGMEM declaration and the
// value lines, exactly as the window has always written it.
#pragma once

#include <cstdint>
#include <string>

#include "read/bmp_reader.h"
#include "read/pixel_source.h"
#include "write/line_sink.h"

namespace bmp565 {

struct ArrayOptions {
  // Array name on the declaration line; empty gives the classic nameless
  // "static unsigned int [] PROGMEM = ".
  std::string name;
  // Exchange the two bytes of every value, for displays that take the low
  // byte first.
  bool swapBytes = false;
};

// "// Image Wpx * Hpx.", the first line of every text the program writes.
std::string imageSizeLine(std::int64_t width, std::int64_t height);

// Writes the whole array text of a picture: four header lines, the value
// lines (running on across picture rows), and "};". Only the line being
// filled is held, never the whole text.
void writeArrayText(PixelSource& picture, LineSink& sink, const ArrayOptions& options = {});
void writeArrayText(const Bitmap& picture, LineSink& sink, const ArrayOptions& options = {});

}  // namespace bmp565
