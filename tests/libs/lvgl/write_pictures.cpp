// write_pictures DIR: writes DIR/spots.bmp, DIR/logo.bmp, DIR/icon.png (8-bit
// RGBA), DIR/icon16.png (16-bit RGBA), DIR/sprite.bmp with
// DIR/sprite.transparent (its key colour, RRGGBB, for --transparent) and
// DIR/icon_t200.png with DIR/icon_t200.threshold (200, for --threshold),
// the pictures the LVGL tests give the tool. The PNG files are written here byte by byte (signature, IHDR,
// one IDAT deflated by zlib, IEND, each chunk with its CRC), unfiltered.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "picture_model.h"

namespace {

using bmp565::lvgl_test::Picture;

void putBigEndian(std::vector<unsigned char>& bytes, std::uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) bytes.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xFFU));
}

void putChunk(std::vector<unsigned char>& file, std::string_view type, const std::vector<unsigned char>& data) {
  putBigEndian(file, static_cast<std::uint32_t>(data.size()), 4);
  const std::size_t start = file.size();
  file.insert(file.end(), type.begin(), type.end());
  file.insert(file.end(), data.begin(), data.end());
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), file.data() + start, static_cast<uInt>(file.size() - start));
  putBigEndian(file, static_cast<std::uint32_t>(crc), 4);
}

// An RGBA PNG of the picture: colour type 6, 8 bits a sample, or 16 where
// the picture has 16-bit alpha samples (its colours then each 8-bit
// channel times 257).
bool writePng(const Picture& picture, const std::string& path) {
  const bool sixteen = picture.alpha16 != nullptr;
  std::vector<unsigned char> rows;
  for (int y = 0; y < picture.height; ++y) {
    rows.push_back(0);  // filter type None
    for (int x = 0; x < picture.width; ++x) {
      const auto pixel = picture.pixel(x, y);
      if (sixteen) {
        for (const std::uint8_t channel : {pixel.red, pixel.green, pixel.blue})
          putBigEndian(rows, channel * 257U, 2);
        putBigEndian(rows, picture.alpha16(x, y), 2);
      } else {
        rows.insert(rows.end(), {pixel.red, pixel.green, pixel.blue, picture.alpha(x, y)});
      }
    }
  }
  uLongf deflatedSize = compressBound(static_cast<uLong>(rows.size()));
  std::vector<unsigned char> deflated(deflatedSize);
  if (compress2(deflated.data(), &deflatedSize, rows.data(), static_cast<uLong>(rows.size()), 9) != Z_OK)
    return false;
  deflated.resize(deflatedSize);

  std::vector<unsigned char> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> header;
  putBigEndian(header, static_cast<std::uint32_t>(picture.width), 4);
  putBigEndian(header, static_cast<std::uint32_t>(picture.height), 4);
  header.insert(header.end(), {static_cast<unsigned char>(sixteen ? 16 : 8), 6, 0, 0, 0});
  putChunk(file, "IHDR", header);
  putChunk(file, "IDAT", deflated);
  putChunk(file, "IEND", {});
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  return std::fclose(out) == 0 && written;
}

bool writeText(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return false;
  const bool written = std::fputs(text.c_str(), file) >= 0;
  return std::fclose(file) == 0 && written;
}

// What "spots" promises: a colour of its own for every pixel, and pixels
// on both sides of the mono threshold.
bool spotsAsPromised() {
  const auto& spots = *bmp565::lvgl_test::findPicture("spots");
  std::set<std::uint32_t> colours;
  int lit = 0;
  for (int y = 0; y < spots.height; ++y)
    for (int x = 0; x < spots.width; ++x) {
      const auto pixel = spots.pixel(x, y);
      colours.insert(static_cast<std::uint32_t>(pixel.red << 16 | pixel.green << 8 | pixel.blue));
      lit += bmp565::lvgl_test::greyLevel(pixel) >= 128;
    }
  if (colours.size() != static_cast<std::size_t>(spots.width * spots.height) || lit == 0 ||
      lit == spots.width * spots.height) {
    std::fprintf(stderr, "spots: %zu colours, %d pixels lit\n", colours.size(), lit);
    return false;
  }
  return true;
}

// What "icon" and "icon16" promise: every opacity 0 to 255, the hidden
// pixels of more than one colour, the same opacities in both; in icon16 the
// top byte of the alpha sample one off the level wherever it is neither 0
// nor 255.
bool iconsAsPromised() {
  const auto& icon = *bmp565::lvgl_test::findPicture("icon");
  const auto& icon16 = *bmp565::lvgl_test::findPicture("icon16");
  std::set<int> levels;
  std::set<std::uint32_t> hidden;
  bool topByteOff = true;
  for (int y = 0; y < icon.height; ++y)
    for (int x = 0; x < icon.width; ++x) {
      const int level = icon.alpha(x, y);
      levels.insert(level);
      const auto pixel = icon.pixel(x, y);
      if (level == 0) hidden.insert(static_cast<std::uint32_t>(pixel.red << 16 | pixel.green << 8 | pixel.blue));
      if (icon16.alpha(x, y) != level) {
        std::fprintf(stderr, "icon16 (%d, %d): alpha %d, icon's %d\n", x, y, icon16.alpha(x, y), level);
        return false;
      }
      if (level > 0 && level < 255) topByteOff = topByteOff && (icon16.alpha16(x, y) >> 8) != level;
    }
  if (levels.size() != 256 || hidden.size() < 2 || !topByteOff) {
    std::fprintf(stderr, "icon: %zu opacities, %zu hidden colours; icon16: %s\n", levels.size(), hidden.size(),
                 topByteOff ? "as promised" : "a top byte that gives the level");
    return false;
  }
  return true;
}

// What "sprite" promises: the key, pixels kept, among them some whose 5-6-5
// value is the key's.
bool spriteAsPromised() {
  const auto& sprite = *bmp565::lvgl_test::findPicture("sprite");
  const std::uint16_t key = bmp565::lvgl_test::rgb565({0xFF, 0x00, 0xFF});
  int hidden = 0, keyLike = 0;
  for (int y = 0; y < sprite.height; ++y)
    for (int x = 0; x < sprite.width; ++x) {
      const bool kept = sprite.alpha(x, y) == 255;
      hidden += !kept;
      keyLike += kept && bmp565::lvgl_test::rgb565(sprite.pixel(x, y)) == key;
    }
  if (hidden == 0 || hidden == sprite.width * sprite.height || keyLike == 0) {
    std::fprintf(stderr, "sprite: %d pixels hidden, %d kept with the key's 5-6-5 value\n", hidden, keyLike);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_pictures DIR\n");
    return 64;
  }
  if (!spotsAsPromised() || !iconsAsPromised() || !spriteAsPromised()) return 1;
  for (const char* name : {"spots", "logo", "icon", "icon16", "sprite", "icon_t200"}) {
    const Picture& picture = *bmp565::lvgl_test::findPicture(name);
    const bool png = picture.alpha && !picture.transparent;
    const std::string path = std::string(argv[1]) + "/" + name;
    bool written = png ? writePng(picture, path + ".png") : bmp565::lvgl_test::writeBmp(picture, path + ".bmp");
    if (written && picture.transparent) written = writeText(path + ".transparent", picture.transparent);
    if (written && picture.threshold) written = writeText(path + ".threshold", std::to_string(picture.threshold));
    if (!written) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
