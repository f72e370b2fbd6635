// The value-line writer's three kernels, for the tests, the fuzz target and
// the benchmarks that compare them. Everything else calls writeValueLines,
// or ByteLineWriter for the byte formats' "0xHH, " lines, which take the
// fastest one the processor has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "read/pixel_source.h"
#include "write/line_sink.h"
#include "write/rgb565.h"

namespace bmp565 {

enum class ValueKernel {
  Table,  // a pair-of-digits table, any processor
  Sse2,   // 128-bit vectors, every x86-64 processor
  Avx2,   // 256-bit vectors, chosen at run time
};

inline constexpr ValueKernel kValueKernels[] = {ValueKernel::Table, ValueKernel::Sse2, ValueKernel::Avx2};

std::string_view valueKernelName(ValueKernel kernel);

// Whether this build and this processor can run `kernel`.
bool valueKernelAvailable(ValueKernel kernel);

// The kernel writeValueLines runs: the fastest available, unless the
// environment's BMP565_VALUE_PATH names another available one.
ValueKernel fastestValueKernel();

// writeValueLines through the given kernel, which must be available.
std::uint64_t writeValueLinesWith(ValueKernel kernel, PixelSource& pixels, LineSink& sink, bool swap,
                                  std::uint64_t count = std::numeric_limits<std::uint64_t>::max());

namespace value_lines_detail {

// Formats `pixels` BGR pixels as value texts, a '\n' after every
// kValuesPerLine-th value of the line; `column` is the number of values
// already on the current line, and is left so. Returns the end of the text.
// May write up to kFormatSlack bytes past the end it returns.
using FormatRun = char* (*)(const std::uint8_t* bgr, std::size_t pixels, char* out, int& column);

inline constexpr std::size_t kFormatSlack = 256;

// The vector kernels (value_lines_x86.cpp), or nullptr where this build has
// none (not x86-64).
FormatRun sse2Formatter(bool swap);
FormatRun avx2Formatter(bool swap);

// The same over bytes, each a "0xHH, " text: `pixels` counts bytes.
FormatRun sse2ByteFormatter();
FormatRun avx2ByteFormatter();

// The byte formatter of `kernel`, or the plain one where it is unavailable.
FormatRun byteFormatterFor(ValueKernel kernel);

}  // namespace value_lines_detail

}  // namespace bmp565
