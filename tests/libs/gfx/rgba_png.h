// Writes an 8-bit RGBA PNG (colour type 6, no interlace) of a picture given
// pixel by pixel: the signature, IHDR, one IDAT of zlib's deflate of the
// rows (each with filter byte 0) and IEND, every chunk with its CRC. For
// the tests of pictures with transparency: the tool reads the file as any
// user's PNG. Shared by tests/libs/gfx and tests/libs/tft_u8g2 (link
// zlib).
#ifndef BMP565_LIBS_RGBA_PNG_H
#define BMP565_LIBS_RGBA_PNG_H

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace rgba_png {

struct Rgba {
  unsigned r, g, b, a;  // 0-255 each
};

inline bool write(const char* path, int width, int height, const std::function<Rgba(int x, int y)>& pixel) {
  std::vector<unsigned char> rows;
  rows.reserve(static_cast<std::size_t>((width * 4 + 1) * height));
  for (int y = 0; y < height; ++y) {
    rows.push_back(0);  // filter: none
    for (int x = 0; x < width; ++x) {
      const Rgba c = pixel(x, y);
      for (unsigned v : {c.r, c.g, c.b, c.a}) rows.push_back(static_cast<unsigned char>(v));
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
  std::vector<unsigned char> packed(packedSize);
  if (compress2(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()), 9) != Z_OK) return false;
  packed.resize(packedSize);

  std::string file("\x89PNG\r\n\x1a\n", 8);
  auto put32 = [](std::string& to, unsigned long v) {
    for (int shift = 24; shift >= 0; shift -= 8) to.push_back(static_cast<char>(v >> shift & 0xFF));
  };
  auto chunk = [&](const char* type, const std::string& data) {
    put32(file, data.size());
    std::string body(type, 4);
    body += data;
    file += body;
    const auto* bytes = reinterpret_cast<const Bytef*>(body.data());
    put32(file, crc32(crc32(0, nullptr, 0), bytes, static_cast<uInt>(body.size())));
  };
  std::string header;
  put32(header, static_cast<unsigned long>(width));
  put32(header, static_cast<unsigned long>(height));
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits a sample, RGBA, deflate, filter 0, no interlace
  chunk("IHDR", header);
  chunk("IDAT", std::string(packed.begin(), packed.end()));
  chunk("IEND", "");

  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  return std::fclose(f) == 0 && written;
}

}  // namespace rgba_png

#endif
