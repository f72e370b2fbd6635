// Feeds arbitrary bytes to the BMP reader and, when they load as a 24-bit
// picture, to the array text, checking more than "no crash":
//   - reading the bytes from memory and from a file gives the same picture,
//     and so do the pixels read row by row as the tool reads them, from the
//     file and from a pipe (top-down rows streamed, bottom-up ones spooled);
//   - the text has four header lines, value lines of 14 values (the last one
//     1 to 14), "};", and exactly width x height values;
//   - the values read back are the pixels packed to RGB 5-6-5;
//   - the value-line writer's kernels (table, SSE2, AVX2) give the same text.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_property.h"
#include "check/array_check.h"
#include "read/bmp_pixels.h"
#include "read/bmp_reader.h"
#include "picture_to_array.h"
#include "write/value_kernels.h"

namespace {

using bmp565::fuzzing::fail;
using bmp565::fuzzing::require;

struct TextSink : bmp565::LineSink {
  std::string text;
  std::vector<std::size_t> lineSizes;
  void appendLine(std::string_view line) override {
    text += line;
    text += '\n';
    lineSizes.push_back(line.size());
  }
};

// The same bytes in a memory file, or -1.
int memoryFile(const std::uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("bmp", MFD_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);  // the tool reads a file from where it stands
  return fd;
}

// The same bytes on a pipe (they fit in its buffer: inputs are at most a few
// KiB), the writing end closed; or -1.
int pipeOf(const std::uint8_t* data, std::size_t size) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fds[1], data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fds[1]);
  return fds[0];
}

// Every pixel of `source` against the loaded picture, in runs of an odd
// length so that runs end inside rows as well as at their ends.
bool samePixels(bmp565::PixelSource& source, const bmp565::Bitmap& picture) {
  const auto width = static_cast<std::size_t>(picture.Width());
  std::size_t x = 0;
  int y = 0;
  for (auto run = source.NextPixels(7); !run.empty(); run = source.NextPixels(7)) {
    if (y >= picture.Height() || run.size() % 3 != 0 || x + run.size() / 3 > width) return false;
    if (std::memcmp(run.data(), picture.ScanLine(y) + 3 * x, run.size()) != 0) return false;
    x += run.size() / 3;
    if (x == width) {
      x = 0;
      ++y;
    }
  }
  return width == 0 || y == picture.Height();
}

// The value lines of `picture` through `kernel`, in writer calls of `count`
// values (the last byte of the input picks it, so calls stop mid-row).
std::string valueLinesThrough(bmp565::ValueKernel kernel, const bmp565::Bitmap& picture, bool swap,
                              std::uint64_t count) {
  bmp565::BitmapPixels pixels(picture);
  TextSink sink;
  while (bmp565::writeValueLinesWith(kernel, pixels, sink, swap, count) != 0) {
  }
  return sink.text;
}

void requireSameKernels(const bmp565::Bitmap& picture, std::uint8_t seed) {
  const bool swap = (seed & 1) != 0;
  const std::uint64_t count = seed < 128 ? UINT64_MAX : seed;
  const std::string table = valueLinesThrough(bmp565::ValueKernel::Table, picture, swap, count);
  for (const auto kernel : bmp565::kValueKernels)
    if (kernel != bmp565::ValueKernel::Table && bmp565::valueKernelAvailable(kernel))
      require(valueLinesThrough(kernel, picture, swap, count) == table, "the value-line kernels disagree");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly `size` bytes, so that a read past the end is caught.
  std::vector<std::byte> bytes(size);
  if (size != 0) std::memcpy(bytes.data(), data, size);

  bmp565::Bitmap fromMemory;
  const auto memoryFailure = fromMemory.LoadFromBuffer(std::move(bytes));
  const int file = memoryFile(data, size);
  if (file < 0) return 0;
  bmp565::Bitmap fromFile;
  const auto fileFailure = fromFile.LoadFromDescriptor(file);
  bmp565::BmpPixels rows;
  const auto rowsFailure = bmp565::openBmpPixels(file, rows);
  ::close(file);
  require(fileFailure.has_value() == rowsFailure.has_value(), "whole and row-by-row loads disagree");

  require(memoryFailure.has_value() == fileFailure.has_value(), "memory and file loads disagree on failure");
  if (memoryFailure) {
    require(memoryFailure->error == fileFailure->error, "memory and file loads give different errors");
    return 0;
  }
  require(fromMemory.PixelFormat() == fromFile.PixelFormat(), "memory and file loads give different formats");
  require(fromMemory.Width() == fromFile.Width() && fromMemory.Height() == fromFile.Height(),
          "memory and file loads give different sizes");
  require(rows.format == fromMemory.PixelFormat(), "whole and row-by-row loads give different formats");
  if (fromMemory.PixelFormat() != bmp565::pf24bit) return 0;

  const int width = fromMemory.Width();
  const int height = fromMemory.Height();
  for (int y = 0; y < height && width > 0; ++y) {
    require(std::memcmp(fromMemory.ScanLine(y), fromFile.ScanLine(y), 3 * static_cast<std::size_t>(width)) == 0,
            "memory and file loads give different pixels");
  }
  require(rows.format == bmp565::pf24bit && rows.width == width && rows.height == height,
          "row-by-row load gives another format or size");
  require(samePixels(*rows.pixels, fromMemory), "whole and row-by-row loads give different pixels");
  // From a pipe: the same pixels. (A pipe's length is not known up front, so
  // it may take a file cut short for a longer one; only a good file is held
  // to this.)
  const int pipe = pipeOf(data, size);
  if (pipe >= 0) {
    bmp565::BmpPixels streamed;
    require(!bmp565::openBmpPixels(pipe, streamed), "a good file fails from a pipe");
    require(streamed.width == width && streamed.height == height, "a pipe gives another size");
    require(samePixels(*streamed.pixels, fromMemory), "a pipe gives different pixels");
    ::close(pipe);
  }

  TextSink sink;
  bmp565::writeArrayText(fromMemory, sink);
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  const std::uint64_t valueLines = (pixels + 13) / 14;
  require(sink.lineSizes.size() == 5 + valueLines, "wrong number of lines");
  require(sink.text.rfind("// Image " + std::to_string(width) + "px * " + std::to_string(height) + "px.\n// \n", 0) == 0,
          "wrong header");
  std::uint64_t values = 0;
  for (std::size_t i = 4; i < sink.lineSizes.size() - 1; ++i) {
    const std::size_t n = sink.lineSizes[i];
    require(n % 8 == 0 && n >= 8 && n <= 112, "a value line of the wrong length");
    require(n == 112 || i == sink.lineSizes.size() - 2, "a short value line before the last");
    values += n / 8;
  }
  require(values == pixels, "value count differs from width x height");

  const auto check = bmp565::checkArrayText(fromMemory, sink.text);
  if (!check.match) fail(check.explanation.c_str());

  requireSameKernels(fromMemory, size == 0 ? 0 : data[size - 1]);
  return 0;
}
