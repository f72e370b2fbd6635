// The value-line writer's three kernels (table, SSE2, AVX2) against text made
// here with snprintf from the same pixels: every width from 1 to 64 and some
// large ones, runs of any length, lines running on across runs and rows,
// counts that stop mid-run, into a plain sink and into the tool's buffered
// writer. The same kernels write the byte formats' "0xHH, " lines through
// ByteLineWriter: they are held to snprintf's text too, for every count of
// bytes from 1 to 64 and long ones, handed over in pieces of any size.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "output.h"
#include "write/byte_lines.h"
#include "write/value_kernels.h"

namespace bmp565 {

// Names the kernel in GoogleTest's messages.
void PrintTo(ValueKernel kernel, std::ostream* out) { *out << valueKernelName(kernel); }

namespace testing {
namespace {

enum class Pattern {
  Noise,       // random bytes: every digit in every place
  EveryValue,  // pixel i packs to the value i (mod 65536)
};

// A picture handing out runs of at most maxRun pixels, each in a buffer of
// exactly its size so that a read past a run's end is caught under
// AddressSanitizer. Throws once failAfter pixels are out, like a file that
// shrank under the reader.
class TestPixels final : public PixelSource {
 public:
  TestPixels(int width, int height, std::size_t maxRun, Pattern pattern = Pattern::Noise,
             std::size_t failAfter = SIZE_MAX)
      : width_(width), height_(height), maxRun_(maxRun), failAfter_(failAfter) {
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    bytes_.resize(3 * pixels);
    std::mt19937 random(static_cast<unsigned>(width * 7919 + height));
    for (std::size_t i = 0; i < pixels; ++i) {
      std::uint8_t* pixel = &bytes_[3 * i];
      if (pattern == Pattern::Noise) {
        for (int c = 0; c < 3; ++c) pixel[c] = static_cast<std::uint8_t>(random());
      } else {
        const auto value = static_cast<unsigned>(i & 0xFFFF);
        pixel[0] = static_cast<std::uint8_t>((value & 31) << 3 | 7);           // blue, low bits set to be dropped
        pixel[1] = static_cast<std::uint8_t>((value >> 5 & 63) << 2 | 3);      // green
        pixel[2] = static_cast<std::uint8_t>((value >> 11) << 3);              // red
      }
    }
  }

  int Width() const override { return width_; }
  int Height() const override { return height_; }

  std::span<const std::uint8_t> NextPixels(std::size_t maxPixels) override {
    const std::size_t width = static_cast<std::size_t>(width_);
    if (width == 0 || next_ == bytes_.size() / 3) return {};
    if (next_ >= failAfter_) throw std::runtime_error("the picture went away");
    const std::size_t run = std::min({maxPixels, maxRun_, width - next_ % width, failAfter_ - next_});
    run_.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(3 * next_),
                bytes_.begin() + static_cast<std::ptrdiff_t>(3 * (next_ + run)));
    next_ += run;
    return run_;
  }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  int width_;
  int height_;
  std::size_t maxRun_;
  std::size_t failAfter_;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint8_t> run_;
  std::size_t next_ = 0;
};

// The lines a writer call makes of `pixels` pixels from `first` on.
void appendExpectedLines(const std::vector<std::uint8_t>& bytes, std::size_t first, std::size_t pixels, bool swap,
                         std::vector<std::string>& lines) {
  std::string line;
  for (std::size_t i = first; i < first + pixels; ++i) {
    const std::uint8_t* pixel = &bytes[3 * i];
    const auto value = static_cast<unsigned>((pixel[2] >> 3) << 11 | (pixel[1] >> 2) << 5 | pixel[0] >> 3);
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X, ", swap ? (value << 8 & 0xFF00) | value >> 8 : value);
    line += text;
    if (line.size() == 14 * 8) lines.push_back(std::exchange(line, {}));
  }
  if (!line.empty()) lines.push_back(line);
}

struct LineCollector final : LineSink {
  std::vector<std::string> lines;
  void appendLine(std::string_view line) override { lines.emplace_back(line); }
};

// What writing `source` in calls of `count` pixels (0: one call for all)
// gives through `kernel`, and what it should give.
struct Outcome {
  std::vector<std::string> lines;
  std::vector<std::string> expected;
};

Outcome writeInCalls(ValueKernel kernel, TestPixels& source, bool swap, std::uint64_t count) {
  Outcome outcome;
  LineCollector sink;
  const std::size_t total = source.bytes().size() / 3;
  std::size_t done = 0;
  do {
    const std::uint64_t written =
        count == 0 ? writeValueLinesWith(kernel, source, sink, swap)
                   : writeValueLinesWith(kernel, source, sink, swap, count);
    const std::size_t want = count == 0 ? total - done : std::min<std::size_t>(count, total - done);
    EXPECT_EQ(written, want);
    appendExpectedLines(source.bytes(), done, want, swap, outcome.expected);
    done += want;
  } while (done < total);
  outcome.lines = std::move(sink.lines);
  return outcome;
}

std::string describe(ValueKernel kernel, int width, int height, std::size_t maxRun, bool swap, std::uint64_t count) {
  return std::string(valueKernelName(kernel)) + ": " + std::to_string(width) + " x " + std::to_string(height) +
         ", runs of at most " + std::to_string(maxRun) + (swap ? ", swapped" : "") + ", calls of " +
         (count == 0 ? std::string("all") : std::to_string(count));
}

class ValueLinesKernel : public ::testing::TestWithParam<ValueKernel> {
 protected:
  void SetUp() override {
    if (!valueKernelAvailable(GetParam())) GTEST_SKIP() << "this processor has no " << valueKernelName(GetParam());
  }
};

TEST_P(ValueLinesKernel, EveryWidthFrom1To64) {
  for (int width = 1; width <= 64; ++width) {
    const int height = 3;
    for (const std::size_t maxRun : {std::size_t{1}, std::size_t{5}, std::size_t{17}, SIZE_MAX})
      for (const bool swap : {false, true})
        // 13 and 29 stop calls mid-line and mid-run; 14 at a line's end.
        for (const std::uint64_t count : {0u, 13u, 14u, 29u}) {
          TestPixels source(width, height, maxRun);
          const auto outcome = writeInCalls(GetParam(), source, swap, count);
          ASSERT_EQ(outcome.lines, outcome.expected) << describe(GetParam(), width, height, maxRun, swap, count);
        }
  }
}

TEST_P(ValueLinesKernel, LargePictures) {
  struct Case {
    int width, height;
    std::size_t maxRun;
    std::uint64_t count;
    Pattern pattern;
  };
  // Rows longer than the writer's runs (65536) and chunks (4096) of pixels,
  // uneven runs, a call count that ends mid-run, and all 65536 values.
  const Case cases[] = {
      {1000, 3, SIZE_MAX, 0, Pattern::Noise},      {4097, 2, SIZE_MAX, 0, Pattern::Noise},
      {70001, 2, SIZE_MAX, 0, Pattern::Noise},     {70001, 2, 3001, 65539, Pattern::Noise},
      {4099, 3, 1023, 5000, Pattern::Noise},       {256, 256, SIZE_MAX, 0, Pattern::EveryValue},
  };
  for (const auto& c : cases)
    for (const bool swap : {false, true}) {
      TestPixels source(c.width, c.height, c.maxRun, c.pattern);
      const auto outcome = writeInCalls(GetParam(), source, swap, c.count);
      ASSERT_EQ(outcome.lines, outcome.expected) << describe(GetParam(), c.width, c.height, c.maxRun, swap, c.count);
    }
}

// The text `write` makes between a "{" and a "};" line through the tool's
// writer with a buffer of `bufferSize` bytes, read back from its file.
std::string throughTheToolsBuffer(std::size_t bufferSize, const std::function<void(LineSink&)>& write) {
  const int fd = ::memfd_create("text", MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error("memfd_create failed");
  {
    FdLineWriter out(fd, bufferSize);
    out.appendLine("{");
    write(out);
    out.appendLine("};");
    out.flush();
  }
  std::string text;
  char buffer[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  ::close(fd);
  return text;
}

// The tool's writer takes the value lines into its own buffer: the text is
// the same, in order with the lines around it, whatever its buffer's size.
TEST_P(ValueLinesKernel, StraightIntoTheToolsBuffer) {
  for (const std::size_t bufferSize : {std::size_t{1} << 20, std::size_t{300}, std::size_t{40000}})
    for (const int width : {1, 15, 9999}) {
      TestPixels source(width, 7, 4000);
      std::vector<std::string> expected{"{"};
      appendExpectedLines(source.bytes(), 0, source.bytes().size() / 3, true, expected);
      expected.emplace_back("};");
      std::string expectedText;
      for (const auto& line : expected) expectedText += line + '\n';

      const std::string text =
          throughTheToolsBuffer(bufferSize, [&](LineSink& out) { writeValueLinesWith(GetParam(), source, out, true); });
      ASSERT_EQ(text, expectedText) << valueKernelName(GetParam()) << ", width " << width << ", buffer " << bufferSize;
    }
}

// A source that fails midway leaves the sink every whole line before it, as
// when each line went to the sink on its own, and no part of the next.
TEST_P(ValueLinesKernel, AFailingSourceLeavesTheWholeLinesBeforeIt) {
  for (const std::size_t failAfter : {std::size_t{10}, std::size_t{28}, std::size_t{5000}}) {
    TestPixels source(123, 100, 50, Pattern::Noise, failAfter);
    LineCollector sink;
    EXPECT_THROW(writeValueLinesWith(GetParam(), source, sink, false), std::runtime_error);
    std::vector<std::string> expected;
    appendExpectedLines(source.bytes(), 0, failAfter / 14 * 14, false, expected);
    EXPECT_EQ(sink.lines, expected) << "failing after " << failAfter;
  }
}

// A sink that fails (the window out of memory) ends the writing; the lines it
// took stay as they were, none offered twice.
TEST_P(ValueLinesKernel, ASinkThatFailsIsNotOfferedTheLinesAgain) {
  struct FailingSink final : LineSink {
    std::vector<std::string> lines;
    bool failed = false;
    void appendLine(std::string_view line) override {
      if (lines.size() == 2 && !failed) {
        failed = true;
        throw std::bad_alloc();
      }
      lines.emplace_back(line);
    }
  };
  TestPixels source(100, 100, SIZE_MAX);  // more text than the writer holds before handing it over
  FailingSink sink;
  EXPECT_THROW(writeValueLinesWith(GetParam(), source, sink, false), std::bad_alloc);
  std::vector<std::string> expected;
  appendExpectedLines(source.bytes(), 0, 2 * 14, false, expected);
  EXPECT_EQ(sink.lines, expected);
}

INSTANTIATE_TEST_SUITE_P(, ValueLinesKernel, ::testing::ValuesIn(kValueKernels),
                         [](const ::testing::TestParamInfo<ValueKernel>& param) {
                           return std::string(valueKernelName(param.param));
                         });

// ---- The byte formats' lines ----

// Bytes as snprintf writes them, 14 a line, the last line holding the rest.
std::vector<std::string> expectedByteLines(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (const std::uint8_t byte : bytes) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X, ", byte);
    line += text;
    if (line.size() == 14 * 6) lines.push_back(std::exchange(line, {}));
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Noise, or every byte value in turn from `first` on.
std::vector<std::uint8_t> testBytes(std::size_t count, Pattern pattern, unsigned first = 0) {
  std::vector<std::uint8_t> bytes(count);
  std::mt19937 random(static_cast<unsigned>(count * 31 + first));
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<std::uint8_t>(pattern == Pattern::Noise ? random() : first + i);
  return bytes;
}

// Hands `bytes` to `writer` in pieces of the sizes in `pieces`, in turn,
// each in a buffer of exactly its size, so that a read past a piece's end
// is caught under AddressSanitizer.
void putInPieces(ByteLineWriter& writer, const std::vector<std::uint8_t>& bytes, const std::vector<std::size_t>& pieces) {
  for (std::size_t done = 0, k = 0; done < bytes.size(); ++k) {
    const std::size_t size = std::min(pieces[k % pieces.size()], bytes.size() - done);
    const std::vector<std::uint8_t> piece(bytes.begin() + static_cast<std::ptrdiff_t>(done),
                                          bytes.begin() + static_cast<std::ptrdiff_t>(done + size));
    writer.putBytes(piece);
    done += size;
  }
  writer.finish();
}

std::string describePieces(ValueKernel kernel, std::size_t count, const std::vector<std::size_t>& pieces) {
  std::string text = std::string(valueKernelName(kernel)) + ": " + std::to_string(count) + " bytes in pieces of";
  for (const std::size_t piece : pieces) text += " " + std::to_string(piece);
  return text;
}

using ByteValueLinesKernel = ValueLinesKernel;

// Pieces that end mid-line, at a line's end, past one, and one for all;
// then sizes that change from piece to piece.
const std::vector<std::vector<std::size_t>> kPieceSizes = {
    {SIZE_MAX}, {1}, {5}, {13}, {14}, {15}, {17}, {29}, {3, 11, 1, 20}, {16, 2, 31, 14, 9}};

TEST_P(ByteValueLinesKernel, EveryCountFrom1To64) {
  for (std::size_t count = 1; count <= 64; ++count)
    for (const auto pattern : {Pattern::Noise, Pattern::EveryValue})
      for (const auto& pieces : kPieceSizes) {
        const auto bytes = testBytes(count, pattern, 250);
        LineCollector sink;
        ByteLineWriter writer(sink, GetParam());
        putInPieces(writer, bytes, pieces);
        ASSERT_EQ(sink.lines, expectedByteLines(bytes)) << describePieces(GetParam(), count, pieces);
      }
}

// Longer than the writer's chunks (4096 bytes) and the kernels' blocks
// (512), in pieces that fall anywhere in them; every byte value.
TEST_P(ByteValueLinesKernel, LongRuns) {
  const std::vector<std::vector<std::size_t>> pieces = {{SIZE_MAX}, {4095}, {4097}, {511, 513, 7}, {1000, 3}};
  for (const std::size_t count : {std::size_t{4096}, std::size_t{100003}})
    for (const auto pattern : {Pattern::Noise, Pattern::EveryValue})
      for (const auto& sizes : pieces) {
        const auto bytes = testBytes(count, pattern);
        LineCollector sink;
        ByteLineWriter writer(sink, GetParam());
        putInPieces(writer, bytes, sizes);
        ASSERT_EQ(sink.lines, expectedByteLines(bytes)) << describePieces(GetParam(), count, sizes);
      }
}

// Straight into the tool's buffer, whatever its size: the same text, in
// order with the lines around it.
TEST_P(ByteValueLinesKernel, StraightIntoTheToolsBuffer) {
  for (const std::size_t bufferSize : {std::size_t{1} << 20, std::size_t{300}, std::size_t{40000}})
    for (const std::size_t count : {std::size_t{1}, std::size_t{15}, std::size_t{9999}}) {
      const auto bytes = testBytes(count, Pattern::Noise);
      std::string expectedText = "{\n";
      for (const auto& line : expectedByteLines(bytes)) expectedText += line + '\n';
      expectedText += "};\n";

      const std::string text = throughTheToolsBuffer(bufferSize, [&](LineSink& out) {
        ByteLineWriter writer(out, GetParam());
        putInPieces(writer, bytes, {7, 4096});
      });
      ASSERT_EQ(text, expectedText) << valueKernelName(GetParam()) << ", " << count << " bytes, buffer " << bufferSize;
    }
}

INSTANTIATE_TEST_SUITE_P(, ByteValueLinesKernel, ::testing::ValuesIn(kValueKernels),
                         [](const ::testing::TestParamInfo<ValueKernel>& param) {
                           return std::string(valueKernelName(param.param));
                         });

TEST(ValueLines, TheToolTakesTheFastestKernelThisProcessorHas) {
  if (std::getenv("BMP565_VALUE_PATH") != nullptr) GTEST_SKIP() << "BMP565_VALUE_PATH chooses the kernel";
#if defined(__x86_64__)
  EXPECT_TRUE(valueKernelAvailable(ValueKernel::Sse2));
  EXPECT_EQ(valueKernelAvailable(ValueKernel::Avx2), __builtin_cpu_supports("avx2") != 0);
#endif
  ValueKernel expected = ValueKernel::Table;
  for (const auto kernel : kValueKernels)
    if (valueKernelAvailable(kernel)) expected = kernel;
  EXPECT_EQ(fastestValueKernel(), expected);
}

}  // namespace
}  // namespace testing
}  // namespace bmp565
