/*
 * Defines six test pictures as functions that compute each pixel's colour and, for some, its
 * opacity, held in a fixed table that findPicture searches by name. writeBmp turns any picture
 * into a 24-bit BMP file. The other functions model what a format shows: grey levels, the opacity
 * kept per format, the striped background, and the 5-6-5 and RGB888 blends.
 */
#include "picture_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <vector>

namespace bmp565::lvgl_test {
namespace {

// Keeps the low eight bits, so values past the byte range wrap: iconPixel's green y * 13 at y = 36
// is 468, which gives 212.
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
  // Squared distance from (32, 32) avoids a square root: (50, 32) gives 324, within 19 * 19 = 361,
  // so white.
  const int dx = x - 32, dy = y - 32;
  const int distance = dx * dx + dy * dy;
  if (distance <= 19 * 19) return {250, 250, 240};
  if (distance <= 23 * 23) return {255, 200, 0};
  if (x >= 64 && x < 124) {
    const bool letterRow = (y >= 10 && y < 18) || (y >= 24 && y < 32) || (y >= 38 && y < 46);
    // Five lit columns of every seven; a block is dropped where (column + y / 2) % 3 == 0, e.g. x
    // = 64, y = 10 gives (0 + 5) % 3 = 2, so lit.
    if (letterRow && (x - 64) % 7 < 5 && ((x - 64) / 7 + y / 2) % 3 != 0) return {255, 255, 255};
    if (y >= 52 && y < 55) return {220, 30, 30};
  }
  return {byteOf(x / 8), byteOf(y / 4), byteOf(40 + x / 4)};
}

// "icon": which part of the drawing a pixel is in, and its opacity.
constexpr int kIconWidth = 61;
constexpr int kIconHeight = 37;
constexpr int kStepRows = 5;  // 5 * 61 = 305 pixels: the 256 steps, then opaque ones

// Sets distance even when the pixel is outside the disc of radius 14 about (30, 21).
bool inDisc(int x, int y, double& distance) {
  const double dx = x - 30, dy = y - 21;
  distance = std::sqrt(dx * dx + dy * dy);
  return distance < 14;
}

std::uint8_t iconAlpha(int x, int y) {
  // Index y * 61 + x capped at 255: (11, 4) is the first 255, and (12, 4) would be 256, so it
  // stays 255.
  if (y < kStepRows) return byteOf(std::min(y * kIconWidth + x, 255));
  // A fully transparent row separates the steps from the drawing below.
  if (y == kStepRows) return 0;
  if (x >= 52 && y >= 28) return 255;           // an opaque square
  if (x < 3 && y >= 8) return 127;              // just under the mono threshold
  if (x >= 3 && x < 6 && y >= 8) return 128;    // just on it
  double distance = 0;
  if (inDisc(x, y, distance)) {                 // opaque to radius 11, fading out by 14
    if (distance <= 11) return 255;
    // At distance 12.5 this is 1.5 / 3 * 255 = 127.5, rounded to 128.
    return byteOf(static_cast<int>(std::lround((14 - distance) / 3 * 255)));
  }
  return 0;
}

Rgb iconPixel(int x, int y) {
  if (y < kStepRows) return {byteOf(255 - x * 4), byteOf(60 + y * 40), byteOf(10 + x * 4)};
  // Uses iconAlpha, so its checks, square before bars, decide which colour applies.
  if (iconAlpha(x, y) == 0) return {byteOf(x * 7), byteOf(y * 13), 77};  // hidden, of many colours
  if (x >= 52 && y >= 28) return {200, 40, 40};
  if (x < 6) return {250, 250, 210};
  return {byteOf(40 + x * 3), byteOf(220 - (y - kStepRows) * 5), byteOf(90 + x)};
}

// 128 above the level's 16-bit value from 128 up, 128 below it under 128:
// the nearest 8-bit level is the level, while the top byte is one off.
std::uint16_t icon16Alpha(int x, int y) {
  const int level = iconAlpha(x, y);
  // Level 200: 51400 + 128 = 51528, whose top byte is 201; levels 0 and 255 go out of range and
  // are clamped to 0 and 65535.
  const int sample = level * 257 + (level >= 128 ? 128 : -128);
  return static_cast<std::uint16_t>(std::clamp(sample, 0, 65535));
}

// The contract's reduction of a 16-bit alpha sample to 8 bits.
std::uint8_t icon16Rounded(int x, int y) {
  // 65535 * 255 fits in 32 unsigned bits; for 51528 this gives 13172407 / 65535 = 200.
  return byteOf(static_cast<int>((icon16Alpha(x, y) * 255U + 32767U) / 65535U));
}

// "sprite": a diamond with a white rim, a row of near-magentas and a bar
// of FC03FC, on the magenta key.
constexpr Rgb kKey{0xFF, 0x00, 0xFF};

Rgb spritePixel(int x, int y) {
  // Manhattan distance from (14, 9): under 7 is the body, 7 and 8 the rim.
  const int diamond = std::abs(x - 14) + std::abs(y - 9);
  if (diamond < 7) return {byteOf(30 + x * 5), byteOf(200 - y * 4), 90};
  if (diamond < 9) return {250, 250, 250};
  if (y == 1 && x >= 2 && x < 26) return x % 2 ? Rgb{0xFE, 0x00, 0xFF} : Rgb{0xFF, 0x01, 0xFF};
  if (y >= 15 && y < 18 && x >= 20 && x < 27) return {0xFC, 0x03, 0xFC};
  return kKey;
}

// Only an exact match with the key is hidden, so FE00FF, FF01FF and FC03FC keep 255.
std::uint8_t spriteAlpha(int x, int y) { return spritePixel(x, y) == kKey ? 0 : 255; }

// Fields in declaration order: name, size, pixel, alpha, alpha16, transparent, threshold; icon16's
// alpha is the rounded level of its 16-bit samples.
const std::array<Picture, 6> kPictures{{
    {"spots", 37, 21, spotsPixel},
    {"logo", 128, 64, logoPixel},
    {"icon", kIconWidth, kIconHeight, iconPixel, iconAlpha},
    {"icon16", kIconWidth, kIconHeight, iconPixel, icon16Rounded, icon16Alpha},
    {"sprite", 29, 19, spritePixel, spriteAlpha, nullptr, "FF00FF"},
    {"icon_t200", kIconWidth, kIconHeight, iconPixel, iconAlpha, nullptr, nullptr, 200},
}};

void putLittleEndian(std::vector<unsigned char>& bytes, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xFFU));
}

}  // namespace

// Returns a pointer into the static table, or nullptr for an unknown name.
const Picture* findPicture(std::string_view name) {
  for (const auto& picture : kPictures)
    if (name == picture.name) return &picture;
  return nullptr;
}

std::uint8_t alphaOf(const Picture& picture, int x, int y) { return picture.alpha ? picture.alpha(x, y) : 255; }

bool writeBmp(const Picture& picture, const std::string& path) {
  // Rows pad to four bytes: width 37 needs 111 bytes, padded to 112.
  const auto rowBytes = static_cast<std::uint32_t>((picture.width * 3 + 3) / 4 * 4);
  const auto pixelBytes = rowBytes * static_cast<std::uint32_t>(picture.height);
  std::vector<unsigned char> bytes{'B', 'M'};
  // The file size counts the 14-byte file header and 40-byte info header before the pixels.
  putLittleEndian(bytes, 54 + pixelBytes, 4);
  putLittleEndian(bytes, 0, 4);
  putLittleEndian(bytes, 54, 4);
  putLittleEndian(bytes, 40, 4);
  putLittleEndian(bytes, static_cast<std::uint32_t>(picture.width), 4);
  // A positive height means bottom-up rows, hence the loop from the last row.
  putLittleEndian(bytes, static_cast<std::uint32_t>(picture.height), 4);
  putLittleEndian(bytes, 1, 2);
  putLittleEndian(bytes, 24, 2);
  putLittleEndian(bytes, 0, 4);
  putLittleEndian(bytes, pixelBytes, 4);
  // Resolution in pixels per metre, horizontal then vertical.
  putLittleEndian(bytes, 2835, 4);
  putLittleEndian(bytes, 2835, 4);
  putLittleEndian(bytes, 0, 4);
  putLittleEndian(bytes, 0, 4);
  for (int y = picture.height - 1; y >= 0; --y) {
    for (int x = 0; x < picture.width; ++x) {
      const Rgb pixel = picture.pixel(x, y);
      // BMP stores each pixel as blue, green, red.
      bytes.insert(bytes.end(), {pixel.blue, pixel.green, pixel.red});
    }
    bytes.resize(bytes.size() + rowBytes - static_cast<std::uint32_t>(picture.width * 3), 0);
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose is checked too, so a failed flush also gives false.
  return std::fclose(file) == 0 && written;
}

std::uint8_t greyLevel(Rgb colour) {
  // (255, 0, 0) gives (76245 + 500) / 1000 = 76; the maximum is 255.
  return static_cast<std::uint8_t>((299 * colour.red + 587 * colour.green + 114 * colour.blue + 500) / 1000);
}

bool shownColour(std::string_view format, Rgb source, Rgb& shown) {
  const std::uint8_t grey = greyLevel(source);
  if (format == "rgb565" || format == "rgb888") {
    shown = source;
  } else if (format == "gray8") {
    shown = {grey, grey, grey};
  } else if (format == "gray4") {
    // Grey 200 keeps level 12, shown as 204.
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
  // FF00FF and FC03FC both give 0xF81F, since the low bits are dropped.
  return static_cast<std::uint16_t>((colour.red >> 3) << 11 | (colour.green >> 2) << 5 | colour.blue >> 3);
}

Rgb stripeColour(int stripe) {
  static constexpr std::array<Rgb, 5> kColours{
      {{0xC0, 0x80, 0x40}, {0x40, 0xA0, 0x60}, {0xE8, 0xD0, 0xB8}, {0x20, 0x18, 0x10}, {0x90, 0x40, 0xC8}}};
  return kColours[static_cast<std::size_t>(stripe) % kColours.size()];
}

Rgb background(int x, int y) {
  // Stripes fill x 0 to 142 and y 0 to 47; everything else is the screen colour.
  if (y < kStripeHeight && x >= 0 && x < kStripeWidth * kStripeCount) return stripeColour(x / kStripeWidth);
  return kScreenColour;
}

bool alphaOnly(std::string_view format) { return format == "gray8" || format == "gray4" || format == "mono"; }

std::uint8_t shownAlpha(const Picture& picture, std::string_view format, int x, int y) {
  const std::uint8_t alpha = alphaOf(picture, x, y);
  if (format == "gray4") return static_cast<std::uint8_t>((alpha >> 4) * 17);
  // A threshold of 0 means none, so 128 applies; with 200, alpha 199 gives 0.
  if (format == "mono") return alpha >= (picture.threshold ? picture.threshold : 128) ? 255 : 0;
  return alpha;
}

std::uint16_t mix565(std::uint16_t fg, std::uint16_t bg, std::uint8_t mix) {
  // Mix 128 gives (132) >> 3 = 16 of 32.
  const std::uint32_t weight = (static_cast<std::uint32_t>(mix) + 4) >> 3;  // 0 to 32
  // Copying the value into both halves and masking leaves green in the high half and red and blue
  // in the low one, with spare bits between fields for the products.
  const std::uint32_t back = (bg | static_cast<std::uint32_t>(bg) << 16) & 0x7E0F81FU;
  const std::uint32_t front = (fg | static_cast<std::uint32_t>(fg) << 16) & 0x7E0F81FU;
  const std::uint32_t result = ((((front - back) * weight) >> 5) + back) & 0x7E0F81FU;
  // Folds the green half back onto red and blue.
  return static_cast<std::uint16_t>((result >> 16 | result) & 0xFFFFU);
}

Rgb mix888(Rgb fg, Rgb bg, std::uint8_t mix) {
  if (mix == 0) return bg;
  // From 253 up the foreground is taken whole.
  if (mix >= 253) return fg;
  const auto channel = [mix](std::uint8_t front, std::uint8_t back) {
    // Shifts by 8 rather than dividing by 255, so 255 over 0 at mix 128 gives 127.
    return static_cast<std::uint8_t>((front * mix + back * (255 - mix)) >> 8);
  };
  return {channel(fg.red, bg.red), channel(fg.green, bg.green), channel(fg.blue, bg.blue)};
}

}  // namespace bmp565::lvgl_test
