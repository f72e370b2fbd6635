// Small helpers the tool's tests share: a noise picture as a BMP file, a
// file's bytes, and a sink that keeps packed bytes.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bmp_builder.h"
#include "write/pixel_format.h"

namespace bmp565::testing {

inline std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A width x height BMP of noisePixel, in the test's own folder.
inline std::filesystem::path noiseBmp(const std::string& name, int width, int height) {
  BmpLayout layout;
  layout.width = width;
  layout.height = height;
  layout.pixel = noisePixel;
  return writeTempFile(name, makeBmp(layout));
}

class ByteString final : public ByteSink {
 public:
  void putBytes(std::span<const std::uint8_t> bytes) override { text_.append(bytes.begin(), bytes.end()); }
  std::string text_;
};

}  // namespace bmp565::testing
