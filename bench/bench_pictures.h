// Pictures for the benchmarks: repeatable noise, so that value texts vary the
// way a photograph's do.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace bmp565::bench {

inline void writeNoisePicture(const std::string& path, int width, int height) {
  // Each row is padded to a multiple of four bytes, as BMP requires; width 5 gives 15 bytes, and
  // (15 + 3) & ~3 = 16.
  const std::uint32_t stride = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
  // The 54-byte header is a 14-byte file header followed by a 40-byte info header, whose size is
  // written at offset 14.
  const std::uint32_t size = 54 + stride * static_cast<std::uint32_t>(height);
  std::vector<unsigned char> file(size);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  put32(22, static_cast<std::uint32_t>(height));
  // One plane, and 24 bits a pixel at offset 28.
  file[26] = 1;
  file[28] = 24;
  // A fixed-seed xorshift makes every run's bytes identical; padding bytes get noise too.
  std::uint32_t state = 2463534242u;
  for (std::size_t i = 54; i < file.size(); ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    file[i] = static_cast<unsigned char>(state);
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

}  // namespace bmp565::bench
