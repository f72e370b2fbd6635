#include "write/value_lines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "write/value_kernels.h"
#include "write/vectorize.h"

namespace bmp565 {

using value_lines_detail::FormatRun;
using value_lines_detail::kFormatSlack;

namespace {

static_assert(std::endian::native == std::endian::little, "value texts are assembled as little-endian words");

constexpr std::size_t kLineTextSize = std::size_t{kValuesPerLine} * kValueTextSize;

// Two upper-case hex digits for every byte, 512 bytes in all: a value text is
// assembled from two reads that stay in the fastest cache, and stored as one
// 8-byte word, rather than formatted.
constexpr std::array<std::uint16_t, 256> kHexPairs = [] {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<std::uint16_t, 256> pairs{};
  for (std::size_t i = 0; i < pairs.size(); ++i)  // first digit in the low byte: the one stored first
    pairs[i] = static_cast<std::uint16_t>(kDigits[i >> 4] | kDigits[i & 15] << 8);
  return pairs;
}();

// "0x", four digits, ", " as the bytes of a little-endian word.
template <bool kSwap>
std::uint64_t pixelText(const std::uint8_t* pixel) {
  constexpr std::uint64_t kFrame = std::uint64_t{'0'} | std::uint64_t{'x'} << 8 | std::uint64_t{','} << 48 |
                                   std::uint64_t{' '} << 56;
  const std::uint16_t value = pixelValue(pixel, kSwap);
  return kFrame | std::uint64_t{kHexPairs[value >> 8]} << 16 | std::uint64_t{kHexPairs[value & 0xFF]} << 32;
}

// "0x", two digits, ", " and two bytes of slack.
std::uint64_t byteText(const std::uint8_t* byte) {
  constexpr std::uint64_t kFrame = std::uint64_t{'0'} | std::uint64_t{'x'} << 8 | std::uint64_t{','} << 32 |
                                   std::uint64_t{' '} << 40;
  return kFrame | std::uint64_t{kHexPairs[*byte]} << 16;
}

// The plain kernels, for any processor: each text stored as one 8-byte
// word, the next text overwriting what lies past its kTextSize bytes.
template <std::size_t kInputBytes, std::size_t kTextSize, std::uint64_t (*kText)(const std::uint8_t*)>
char* formatTable(const std::uint8_t* input, std::size_t count, char* out, int& column) {
  for (std::size_t i = 0; i < count; ++i, input += kInputBytes) {
    const std::uint64_t text = kText(input);
    std::memcpy(out, &text, sizeof text);
    out += kTextSize;
    if (++column == kValuesPerLine) {
      *out++ = '\n';
      column = 0;
    }
  }
  return out;
}

// Pixels asked of the source at a time.
constexpr std::size_t kRunPixels = std::size_t{1} << 16;
// Pixels formatted at a time: about 33 KB of text, a small part of the
// tool's output buffer, so that its writes stay large.
constexpr std::size_t kChunkPixels = 4096;
// A sink without a buffer of its own gets the lines from one of this size.
constexpr std::size_t kLocalBufferSize = std::size_t{64} << 10;

constexpr std::size_t textRoom(std::size_t pixels) {
  return pixels * kValueTextSize + pixels / kValuesPerLine + 1 + kFormatSlack;
}

// The text being formatted: in the sink's own buffer when it offers one,
// otherwise in a local one handed over by appendLines. Only whole lines are
// handed over; the line being filled moves to the front of the next space.
class LineOutput {
 public:
  explicit LineOutput(LineSink& sink) : sink_(sink) {}

  // Room for `bytes` more bytes at the returned position.
  char* reserve(std::size_t bytes) {
    if (static_cast<std::size_t>(end_ - pos_) >= bytes) return pos_;
    char partial[kLineTextSize];
    const std::size_t partialSize = partialLineSize();
    if (pos_ != nullptr) std::memcpy(partial, pos_ - partialSize, partialSize);
    handOverWholeLines();
    const std::size_t need = bytes + partialSize;
    std::span<char> space = local_ ? std::span<char>{} : sink_.lineSpace(need);
    if (space.size() < need) {  // no room of the sink's own (or too little to use)
      if (!local_ || localSize_ < need) {
        localSize_ = std::max(kLocalBufferSize, need);
        local_ = std::make_unique_for_overwrite<char[]>(localSize_);
      }
      space = {local_.get(), localSize_};
    }
    begin_ = space.data();
    end_ = begin_ + space.size();
    std::memcpy(begin_, partial, partialSize);
    pos_ = begin_ + partialSize;
    return pos_;
  }

  void advance(char* end) { pos_ = end; }

  // Hands over every whole line written so far.
  void handOverWholeLines() {
    if (pos_ == nullptr) return;
    char* const lineStart = pos_ - partialLineSize();
    const auto bytes = static_cast<std::size_t>(lineStart - begin_);
    if (bytes == 0) return;
    // Moved on first: lines a failing sink took in part are not offered again.
    const char* const from = begin_;
    begin_ = lineStart;
    if (local_) {
      sink_.appendLines(std::string_view(from, bytes));
    } else {
      // What is left of the space is the sink's no longer; the next reserve
      // asks again.
      end_ = pos_;
      sink_.commitLines(bytes);
    }
  }

  // Hands over the whole lines and the last, shorter one.
  void finish() {
    char partial[kLineTextSize];
    const std::size_t partialSize = partialLineSize();
    if (pos_ != nullptr) std::memcpy(partial, pos_ - partialSize, partialSize);
    handOverWholeLines();
    if (partialSize > 0) sink_.appendLine(std::string_view(partial, partialSize));
    column = 0;
  }

  int column = 0;  // values on the line being filled

 private:
  std::size_t partialLineSize() const { return static_cast<std::size_t>(column) * kValueTextSize; }

  LineSink& sink_;
  std::unique_ptr<char[]> local_;
  std::size_t localSize_ = 0;
  char* begin_ = nullptr;  // first byte not handed over
  char* pos_ = nullptr;    // end of the text
  char* end_ = nullptr;    // end of the space
};

std::uint64_t writeLines(FormatRun format, PixelSource& pixels, LineSink& sink, std::uint64_t count) {
  LineOutput out(sink);
  std::uint64_t written = 0;
  try {
    while (written < count) {
      const auto run = pixels.NextPixels(static_cast<std::size_t>(std::min<std::uint64_t>(count - written, kRunPixels)));
      if (run.empty()) break;
      const std::size_t runPixels = run.size() / 3;
      for (std::size_t done = 0; done < runPixels;) {
        const std::size_t chunk = std::min(runPixels - done, kChunkPixels);
        out.advance(format(run.data() + 3 * done, chunk, out.reserve(textRoom(chunk)), out.column));
        done += chunk;
      }
      written += runPixels;
    }
  } catch (...) {
    // A source that fails midway (a file that shrank) still leaves the whole
    // lines before it with the sink, as when every line went on its own.
    out.handOverWholeLines();
    throw;
  }
  out.finish();
  return written;
}

FormatRun formatterFor(ValueKernel kernel, bool swap) {
  switch (kernel) {
    case ValueKernel::Sse2:
      if (valueKernelAvailable(kernel)) return value_lines_detail::sse2Formatter(swap);
      break;
    case ValueKernel::Avx2:
      if (valueKernelAvailable(kernel)) return value_lines_detail::avx2Formatter(swap);
      break;
    case ValueKernel::Table:
      break;
  }
  return swap ? &formatTable<3, kValueTextSize, &pixelText<true>> : &formatTable<3, kValueTextSize, &pixelText<false>>;
}

}  // namespace

FormatRun value_lines_detail::byteFormatterFor(ValueKernel kernel) {
  if (valueKernelAvailable(kernel)) {
    if (kernel == ValueKernel::Sse2) return sse2ByteFormatter();
    if (kernel == ValueKernel::Avx2) return avx2ByteFormatter();
  }
  return &formatTable<1, kByteValueTextSize, &byteText>;
}

std::string_view valueKernelName(ValueKernel kernel) {
  switch (kernel) {
    case ValueKernel::Table:
      return "table";
    case ValueKernel::Sse2:
      return "sse2";
    case ValueKernel::Avx2:
      return "avx2";
  }
  return "?";
}

bool valueKernelAvailable(ValueKernel kernel) {
  switch (kernel) {
    case ValueKernel::Table:
      return true;
    case ValueKernel::Sse2:
      return value_lines_detail::sse2Formatter(false) != nullptr;
    case ValueKernel::Avx2:
#if defined(__x86_64__)
      if (!cpuHasAvx2()) return false;
#endif
      return value_lines_detail::avx2Formatter(false) != nullptr;
  }
  return false;
}

ValueKernel fastestValueKernel() {
  static const ValueKernel fastest = [] {
    // BMP565_VALUE_PATH=table|sse2|avx2 holds the tool to a slower kernel,
    // for measuring the kernels against each other (bench/run.sh). The
    // variable keeps the name scripts already set.
    if (const char* chosen = std::getenv("BMP565_VALUE_PATH"))
      for (const auto kernel : kValueKernels)
        if (valueKernelName(kernel) == chosen && valueKernelAvailable(kernel)) return kernel;
    return valueKernelAvailable(ValueKernel::Avx2)   ? ValueKernel::Avx2
           : valueKernelAvailable(ValueKernel::Sse2) ? ValueKernel::Sse2
                                                     : ValueKernel::Table;
  }();
  return fastest;
}

std::uint64_t writeValueLinesWith(ValueKernel kernel, PixelSource& pixels, LineSink& sink, bool swap,
                                  std::uint64_t count) {
  return writeLines(formatterFor(kernel, swap), pixels, sink, count);
}

std::uint64_t writeValueLines(PixelSource& pixels, LineSink& sink, bool swap, std::uint64_t count) {
  return writeValueLinesWith(fastestValueKernel(), pixels, sink, swap, count);
}

}  // namespace bmp565
