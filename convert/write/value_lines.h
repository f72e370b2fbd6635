// The one writer of value lines: every text the program makes (the window's
// array, the tool's headers for every target) gets its "0xHHHH, " lines here.
#pragma once

#include <cstdint>
#include <limits>

#include "read/pixel_source.h"
#include "write/line_sink.h"
#include "write/rgb565.h"

namespace bmp565 {

// Takes `count` pixels from `pixels` (or all that are left, whichever is
// fewer) and appends their values, kValuesPerLine to a line, running on from
// one picture row to the next; the last line holds the rest. Each value is
// the pixel's packRgb565, byte-swapped when `swap` is set. Returns how many
// values were written. Formats with vector instructions where the processor
// has them (value_kernels.h); every kernel gives the same bytes.
std::uint64_t writeValueLines(PixelSource& pixels, LineSink& sink, bool swap,
                              std::uint64_t count = std::numeric_limits<std::uint64_t>::max());

}  // namespace bmp565
