#include "picture_model.h"

#include <array>
#include <cstdio>
#include <vector>

namespace bmp565::lvgl_test {
namespace {

std::uint8_t byteOf(int value) { return static_cast<std::uint8_t>(value & 0xFF); }

// i * 0x9E3779 is one-to-one modulo 2^24 (the factor is odd), so the 777
// pixels of "spots" all differ; the offset keeps black out of the corner.
Rgb spotsPixel(int x, int y) {
  const auto index = static_cast<std::uint32_t>(y * 37 + x);
  const std::uint32_t colour = (index * 0x9E3779U + 0x2468ACU) & 0xFFFFFFU;
  return {byteOf(static_cast<int>(colour >> 16)), byteOf(static_cast<int>(colour >> 8)),
          byteOf(static_cast<int>(colour))};
}

// A dark gradient behind a ringed disc, three rows of block "letters" and a
// red underline.
Rgb logoPixel(int x, int y) {
  const int dx = x - 32, dy = y - 32;
  const int distance = dx * dx + dy * dy;
  if (distance <= 19 * 19) return {250, 250, 240};
  if (distance <= 23 * 23) return {255, 200, 0};
  if (x >= 64 && x < 124) {
    const bool letterRow = (y >= 10 && y < 18) || (y >= 24 && y < 32) || (y >= 38 && y < 46);
    if (letterRow && (x - 64) % 7 < 5 && ((x - 64) / 7 + y / 2) % 3 != 0) return {255, 255, 255};
    if (y >= 52 && y < 55) return {220, 30, 30};
  }
  return {byteOf(x / 8), byteOf(y / 4), byteOf(40 + x / 4)};
}

const std::array<Picture, 2> kPictures{{{"spots", 37, 21, spotsPixel}, {"logo", 128, 64, logoPixel}}};

void putLittleEndian(std::vector<unsigned char>& bytes, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xFFU));
}

}  // namespace

const Picture* findPicture(std::string_view name) {
  for (const auto& picture : kPictures)
    if (name == picture.name) return &picture;
  return nullptr;
}

bool writeBmp(const Picture& picture, const std::string& path) {
  const auto rowBytes = static_cast<std::uint32_t>((picture.width * 3 + 3) / 4 * 4);
  const auto pixelBytes = rowBytes * static_cast<std::uint32_t>(picture.height);
  std::vector<unsigned char> bytes{'B', 'M'};
  putLittleEndian(bytes, 54 + pixelBytes, 4);
  putLittleEndian(bytes, 0, 4);
  putLittleEndian(bytes, 54, 4);
  putLittleEndian(bytes, 40, 4);
  putLittleEndian(bytes, static_cast<std::uint32_t>(picture.width), 4);
  putLittleEndian(bytes, static_cast<std::uint32_t>(picture.height), 4);
  putLittleEndian(bytes, 1, 2);
  putLittleEndian(bytes, 24, 2);
  putLittleEndian(bytes, 0, 4);
  putLittleEndian(bytes, pixelBytes, 4);
  putLittleEndian(bytes, 2835, 4);
  putLittleEndian(bytes, 2835, 4);
  putLittleEndian(bytes, 0, 4);
  putLittleEndian(bytes, 0, 4);
  for (int y = picture.height - 1; y >= 0; --y) {
    for (int x = 0; x < picture.width; ++x) {
      const Rgb pixel = picture.pixel(x, y);
      bytes.insert(bytes.end(), {pixel.blue, pixel.green, pixel.red});
    }
    bytes.resize(bytes.size() + rowBytes - static_cast<std::uint32_t>(picture.width * 3), 0);
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

std::uint8_t greyLevel(Rgb colour) {
  return static_cast<std::uint8_t>((299 * colour.red + 587 * colour.green + 114 * colour.blue + 500) / 1000);
}

bool shownColour(std::string_view format, Rgb source, Rgb& shown) {
  const std::uint8_t grey = greyLevel(source);
  if (format == "rgb565" || format == "rgb888") {
    shown = source;
  } else if (format == "gray8") {
    shown = {grey, grey, grey};
  } else if (format == "gray4") {
    const auto level = static_cast<std::uint8_t>((grey >> 4) * 17);
    shown = {level, level, level};
  } else if (format == "mono") {
    const std::uint8_t level = grey >= 128 ? 255 : 0;
    shown = {level, level, level};
  } else {
    return false;
  }
  return true;
}

std::uint16_t rgb565(Rgb colour) {
  return static_cast<std::uint16_t>((colour.red >> 3) << 11 | (colour.green >> 2) << 5 | colour.blue >> 3);
}

}  // namespace bmp565::lvgl_test
