// Feeds arbitrary bytes, as a file, to the PNG and JPEG decoders (libspng and
// libjpeg-turbo behind our input, chunk filter, error handling and pixel
// conversion), checking more than "no crash":
//   - a decoder either fails with an ImageError or hands out exactly
//     width x height pixels, in runs no longer than asked for that never
//     cross a row's end;
//   - a picture that decodes without a background decodes to the same
//     pixels with one (it has no pixel the background could show through),
//     and one refused for transparency is not refused with a background;
//   - the array text written from the decoder has width x height values
//     (the second decoding goes through writeArrayText);
//   - with the alpha kept, nothing is refused for transparency, every run
//     has its alpha (or none, all opaque), and a picture that decodes
//     without a background decodes to the same colours, all opaque.
// The size limit is lowered to 2^20 pixels so that a picture the limit lets
// through stays within the fuzzer's memory limits.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_property.h"
#include "read/open_picture.h"
#include "picture_to_array.h"

namespace {

using bmp565::fuzzing::fail;
using bmp565::fuzzing::require;

struct CountingSink : bmp565::LineSink {
  std::uint64_t values = 0;
  std::uint64_t lines = 0;
  void appendLine(std::string_view line) override {
    ++lines;
    if (line.rfind("0x", 0) == 0) values += line.size() / bmp565::kValueTextSize;
  }
};

struct Outcome {
  std::optional<bmp565::ImageError::Kind> error;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgr;
  std::vector<std::uint8_t> alpha;  // 255 for a run without alpha
};

class MemoryFile {
 public:
  MemoryFile(const std::uint8_t* data, std::size_t size) : fd_(::memfd_create("image", MFD_CLOEXEC)) {
    if (fd_ < 0) fail("memfd_create");
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd_, data + done, size - done);
      if (n <= 0) fail("write to memfd");
      done += static_cast<std::size_t>(n);
    }
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Positioned after the head, as the tool leaves a file after detecting
  // its format.
  bmp565::ImageInput input(const std::uint8_t* data, std::size_t size) const {
    const std::size_t headSize = std::min(size, bmp565::kSignatureSize);
    if (::lseek(fd_, static_cast<off_t>(headSize), SEEK_SET) < 0) fail("lseek");
    std::vector<std::byte> head(headSize);
    if (headSize != 0) std::memcpy(head.data(), data, headSize);
    return bmp565::ImageInput(fd_, std::move(head), true);
  }

 private:
  int fd_;
};

// Passes a decoder's runs on, checking them and keeping a copy.
class Recorder final : public bmp565::PixelSource {
 public:
  Recorder(bmp565::PixelSource& pixels, Outcome& outcome) : pixels_(pixels), outcome_(outcome) {
    outcome.width = pixels.Width();
    outcome.height = pixels.Height();
    require(outcome.width > 0 && outcome.height > 0, "a decoded picture without pixels");
  }
  int Width() const override { return outcome_.width; }
  int Height() const override { return outcome_.height; }
  std::span<const std::uint8_t> NextPixels(std::size_t maxPixels) override {
    const auto run = pixels_.NextPixels(maxPixels);
    require(run.size() % 3 == 0 && run.size() / 3 <= maxPixels, "a run longer than asked for");
    x_ += run.size() / 3;
    require(x_ <= static_cast<std::size_t>(outcome_.width), "a run across a row's end");
    if (x_ == static_cast<std::size_t>(outcome_.width)) x_ = 0;
    outcome_.bgr.insert(outcome_.bgr.end(), run.begin(), run.end());
    const auto alpha = pixels_.LastAlpha();
    require(alpha.empty() || alpha.size() == run.size() / 3, "a run's alpha of another length");
    if (alpha.empty()) outcome_.alpha.insert(outcome_.alpha.end(), run.size() / 3, std::uint8_t{255});
    else outcome_.alpha.insert(outcome_.alpha.end(), alpha.begin(), alpha.end());
    return run;
  }

 private:
  bmp565::PixelSource& pixels_;
  Outcome& outcome_;
  std::size_t x_ = 0;
};

// Drains the decoder in runs of runSize pixels, or through writeArrayText
// when runSize is 0.
Outcome decode(bmp565::ImageFormat format, bmp565::ImageInput& input, const bmp565::DecodeOptions& options,
               std::size_t runSize) {
  Outcome outcome;
  try {
    const auto pixels = bmp565::openImage(format, input, options);
    Recorder recorder(*pixels, outcome);
    if (runSize == 0) {
      CountingSink sink;
      bmp565::writeArrayText(recorder, sink);
      const std::uint64_t count = static_cast<std::uint64_t>(outcome.width) * static_cast<std::uint64_t>(outcome.height);
      require(sink.values == count, "value count differs from width x height");
      require(sink.lines == 5 + (count + 13) / 14, "wrong number of lines");
    } else {
      while (!recorder.NextPixels(runSize).empty()) {
      }
    }
    require(outcome.bgr.size() == 3 * static_cast<std::size_t>(outcome.width) * static_cast<std::size_t>(outcome.height),
            "pixel count differs from width x height");
  } catch (const bmp565::ImageError& error) {
    outcome.error = error.kind();
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> head(reinterpret_cast<const std::byte*>(data), std::min(size, bmp565::kSignatureSize));
  const bmp565::ImageFormat format = bmp565::detectFormat(head);
  if (format != bmp565::ImageFormat::Png && format != bmp565::ImageFormat::Jpeg) return 0;

  const MemoryFile file(data, size);
  bmp565::DecodeOptions plain;
  plain.maxPixels = 1u << 20;
  bmp565::DecodeOptions withBackground = plain;
  withBackground.background = bmp565::Rgb{0x12, 0x34, 0x56};

  auto input = file.input(data, size);
  const Outcome alone = decode(format, input, plain, 1 + size % 17);
  auto input2 = file.input(data, size);
  const Outcome over = decode(format, input2, withBackground, 0);
  bmp565::DecodeOptions keepAlpha = plain;
  keepAlpha.keepAlpha = true;
  auto input3 = file.input(data, size);
  const Outcome kept = decode(format, input3, keepAlpha, 1 + size % 13);

  require(kept.error != bmp565::ImageError::Kind::NeedsBackground, "refused for transparency with the alpha kept");
  require(kept.error == over.error, "keeping the alpha changes whether the picture decodes");
  if (!kept.error && !alone.error) {
    require(kept.bgr == alone.bgr, "keeping the alpha changes an opaque picture's colours");
    for (const std::uint8_t a : kept.alpha) require(a == 255, "an opaque picture's alpha below 255");
  }

  require(over.error != bmp565::ImageError::Kind::NeedsBackground, "refused for transparency with a background");
  if (alone.error == bmp565::ImageError::Kind::NeedsBackground) {
    require(format == bmp565::ImageFormat::Png, "a JPEG refused for transparency");
  } else {
    require(alone.error == over.error, "a background changes whether the picture decodes");
    if (!alone.error) {
      require(alone.width == over.width && alone.height == over.height, "a background changes the size");
      require(alone.bgr == over.bgr, "a background changes an opaque picture's pixels");
    }
  }
  return 0;
}
