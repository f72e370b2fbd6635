// Feeds arbitrary bytes to the BMP reader and, when they load as a 24-bit
// picture, to the array text, checking more than "no crash":
//   - reading the bytes from memory, from a file, and from a file row by row
//     on demand gives the same picture;
//   - the text has four header lines, value lines of 14 values (the last one
//     1 to 14), "};", and exactly width x height values;
//   - the values read back are the pixels packed to RGB 5-6-5;
//   - the value-line writer's paths (table, SSE2, AVX2) give the same text.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "array_check.h"
#include "bmp_reader.h"
#include "picture_to_array.h"
#include "value_lines_paths.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

void require(bool ok, const char* what) {
  if (!ok) fail(what);
}

struct TextSink : bmp565::LineSink {
  std::string text;
  std::vector<std::size_t> lineSizes;
  void appendLine(std::string_view line) override {
    text += line;
    text += '\n';
    lineSizes.push_back(line.size());
  }
};

// The same bytes as a file, through LoadFromDescriptor's read path.
std::optional<bmp565::LoadFailure> loadThroughFile(bmp565::Bitmap& picture, const std::uint8_t* data, std::size_t size,
                                                   bmp565::PixelLoading loading) {
  const int fd = ::memfd_create("bmp", MFD_CLOEXEC);
  if (fd < 0) return bmp565::LoadFailure{bmp565::LoadError::CannotOpen, errno};
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  auto result = picture.LoadFromDescriptor(fd, loading);
  ::close(fd);
  return result;
}

// The value lines of `picture` through `path`, in writer calls of `count`
// values (the last byte of the input picks it, so calls stop mid-row).
std::string valueLinesThrough(bmp565::ValuePath path, const bmp565::Bitmap& picture, bool swap, std::uint64_t count) {
  bmp565::BitmapPixels pixels(picture);
  TextSink sink;
  while (bmp565::writeValueLinesWith(path, pixels, sink, swap, count) != 0) {
  }
  return sink.text;
}

void requireSamePaths(const bmp565::Bitmap& picture, std::uint8_t seed) {
  const bool swap = (seed & 1) != 0;
  const std::uint64_t count = seed < 128 ? UINT64_MAX : seed;
  const std::string table = valueLinesThrough(bmp565::ValuePath::Table, picture, swap, count);
  for (const auto path : bmp565::kValuePaths)
    if (path != bmp565::ValuePath::Table && bmp565::valuePathAvailable(path))
      require(valueLinesThrough(path, picture, swap, count) == table, "the value-line paths disagree");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly `size` bytes, so that a read past the end is caught.
  std::vector<std::byte> bytes(size);
  if (size != 0) std::memcpy(bytes.data(), data, size);

  bmp565::Bitmap fromMemory;
  const auto memoryFailure = fromMemory.LoadFromBuffer(std::move(bytes));
  bmp565::Bitmap fromFile;
  const auto fileFailure = loadThroughFile(fromFile, data, size, bmp565::PixelLoading::Whole);
  bmp565::Bitmap onDemand;
  const auto onDemandFailure = loadThroughFile(onDemand, data, size, bmp565::PixelLoading::OnDemand);
  require(fileFailure.has_value() == onDemandFailure.has_value(), "whole and on-demand loads disagree");

  require(memoryFailure.has_value() == fileFailure.has_value(), "memory and file loads disagree on failure");
  if (memoryFailure) {
    require(memoryFailure->error == fileFailure->error, "memory and file loads give different errors");
    return 0;
  }
  require(fromMemory.PixelFormat() == fromFile.PixelFormat(), "memory and file loads give different formats");
  require(fromMemory.Width() == fromFile.Width() && fromMemory.Height() == fromFile.Height(),
          "memory and file loads give different sizes");
  if (fromMemory.PixelFormat() != bmp565::pf24bit) return 0;

  const int width = fromMemory.Width();
  const int height = fromMemory.Height();
  for (int y = 0; y < height && width > 0; ++y) {
    require(std::memcmp(fromMemory.ScanLine(y), fromFile.ScanLine(y), 3 * static_cast<std::size_t>(width)) == 0,
            "memory and file loads give different pixels");
    require(std::memcmp(fromMemory.ScanLine(y), onDemand.ScanLine(y), 3 * static_cast<std::size_t>(width)) == 0,
            "whole and on-demand loads give different pixels");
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

  requireSamePaths(fromMemory, size == 0 ? 0 : data[size - 1]);
  return 0;
}
