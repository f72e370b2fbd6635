// The value-line writer's three ways of formatting, for the tests, the fuzz
// target and the benchmarks that compare them. Everything else calls
// writeValueLines, which takes the fastest one the processor has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "write/line_sink.h"
#include "write/rgb565.h"
#include "read/pixel_source.h"

namespace bmp565 {

enum class ValuePath {
  Table,  // a pair-of-digits table, any processor
  Sse2,   // 128-bit vectors, every x86-64 processor
  Avx2,   // 256-bit vectors, chosen at run time
};

inline constexpr ValuePath kValuePaths[] = {ValuePath::Table, ValuePath::Sse2, ValuePath::Avx2};

std::string_view valuePathName(ValuePath path);

// Whether this build and this processor can take `path`.
bool valuePathAvailable(ValuePath path);

// The path writeValueLines takes: the fastest available, unless the
// environment's BMP565_VALUE_PATH names another available one.
ValuePath fastestValuePath();

// writeValueLines through the given path, which must be available.
std::uint64_t writeValueLinesWith(ValuePath path, PixelSource& pixels, LineSink& sink, bool swap,
                                  std::uint64_t count = std::numeric_limits<std::uint64_t>::max());

namespace value_lines_detail {

// Formats `pixels` BGR pixels as value texts, a '\n' after every
// kValuesPerLine-th value of the line; `column` is the number of values
// already on the current line, and is left so. Returns the end of the text.
// May write up to kFormatSlack bytes past the end it returns.
using FormatRun = char* (*)(const std::uint8_t* bgr, std::size_t pixels, char* out, int& column);

inline constexpr std::size_t kFormatSlack = 256;

// The vector formatters, or nullptr where this build has none (not x86-64).
FormatRun sse2Formatter(bool swap);
FormatRun avx2Formatter(bool swap);

}  // namespace value_lines_detail

}  // namespace bmp565
