// The test pictures of tests/libs/gfx and what each pixel must look like
// once drawn, worked out here from the source colours alone (never from a
// header the tool wrote): shared by the program that writes the BMP files
// (make_pictures.cpp) and the programs that check what the libraries drew.
//
// - distinct W H SEED: every pixel its own colour, and its own RGB565 value
//   too (up to 65,536 pixels), on both sides of the mono threshold;
// - logo: 128 x 64, the shapes and lettering of a boot screen, for the
//   full-screen page buffers;
// - alpha W H SEED: the colours of distinct, each pixel with an alpha of
//   its own (an RGBA PNG): fully transparent, fully opaque and partly,
//   right on both sides of the 1-bit mask's 128, whole rows and columns
//   hidden and runs of each kind across the mask's bytes;
// - sprite W H: a keyed sprite, a 24-bit BMP of a shape on magenta FF00FF
//   (the colour converted with --transparent FF00FF, alpha 0), the shape
//   holding colours next to magenta that stay (FF00FE is magenta in 5-6-5)
//   and a hole of FF00FF.
#ifndef BMP565_GFX_PICTURES_H
#define BMP565_GFX_PICTURES_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace gfx_test {

struct Rgb {
  unsigned r, g, b;
};

// The alpha levels the alpha picture holds: both ends, and both sides of
// 128, where a 1-bit mask or a key colour divides them.
constexpr unsigned alphaLevels[] = {0, 255, 127, 128, 1, 254, 126, 129, 64, 192};

// Seen by a 1-bit mask or a key colour (bmp565's threshold).
inline bool visible(unsigned alpha) { return alpha >= 128; }

struct Picture {
  std::string kind;  // distinct, logo, alpha or sprite
  int width = 0, height = 0;
  unsigned seed = 0;

  bool hasAlpha() const { return kind == "alpha" || kind == "sprite"; }

  // 0 transparent to 255 opaque; the sprite's FF00FF as --transparent
  // FF00FF makes it.
  unsigned alpha(int x, int y) const {
    if (kind == "sprite") {
      const Rgb c = sprite(x, y);
      return c.r == 255 && c.g == 0 && c.b == 255 ? 0 : 255;
    }
    if (kind != "alpha") return 255;
    if (x == 0 || y == 1) return 0;  // a hidden column at the left, a hidden row
    if (x == width - 1 || y == 2) return 255;
    // Runs of one to three pixels of a level.
    unsigned run = (static_cast<unsigned>(x / (1 + (y % 3)) + y * 131) + seed) * 0x9E3779B1u;
    run = (run ^ run >> 15) * 0x85EBCA6Bu;
    return alphaLevels[(run >> 16) % (sizeof alphaLevels / sizeof alphaLevels[0])];
  }

  Rgb colour(int x, int y) const {
    if (kind == "logo") return logo(x, y);
    if (kind == "sprite") return sprite(x, y);
    return distinct(x, y);
  }

 private:
  Rgb distinct(int x, int y) const {
    // A bijection of the pixel's index on 16 bits gives the 5-6-5 part; the
    // bits below it come from the index too.
    const unsigned i = static_cast<unsigned>(y * width + x);
    unsigned v = (i * 0x9E37u + seed * 0x3B1Du + 0x1234u) & 0xFFFFu;
    v ^= v >> 7;
    v = (v * 0x2F09u) & 0xFFFFu;
    v ^= v >> 9;
    const unsigned low = (i * 0x45D9F3Bu) >> 3;
    return {(v >> 11) << 3 | (low & 7), ((v >> 5) & 63) << 2 | (low >> 3 & 3), (v & 31) << 3 | (low >> 5 & 7)};
  }

  // Dark ground, a white frame, a filled ring, a wedge, a grey ramp across
  // the threshold and block letters.
  static Rgb logo(int x, int y) {
    const int dx = x - 32, dy = y - 32, d2 = dx * dx + dy * dy;
    if (x == 0 || y == 0 || x == 127 || y == 63) return {255, 255, 255};
    if (d2 <= 22 * 22 && d2 >= 12 * 12) return {250, 200, 40};
    if (d2 < 6 * 6) return {40, 90, 230};
    if (x >= 64 && x < 124 && y >= 6 && y < 12) {
      const unsigned level = static_cast<unsigned>((x - 64) * 255 / 59);
      return {level, level, level};
    }
    if (y >= 16 && y < 30 && x >= 64 && x < 124) {
      // Letters: vertical strokes of three widths and two bars.
      const int c = (x - 64) % 12;
      if (c < 2 || (c >= 5 && c < 6 && y % 4 < 2) || y == 16 || y == 29) return {230, 230, 230};
      return {10, 20, 30};
    }
    if (y >= 36 && y < 58 && x >= 64 && x < 124 && (x - 64) + (y - 36) * 2 < 60 && (x + y) % 3 != 0)
      return {230, 120, 230};
    return {static_cast<unsigned>(x * 3) & 0x3F, static_cast<unsigned>(y * 5) & 0x3F, 20};
  }

  // Magenta around an ellipse of distinct colours; in it a few pixels next
  // to magenta and a small hole of magenta itself.
  Rgb sprite(int x, int y) const {
    const int dx = 2 * x - (width - 1), dy = 2 * y - (height - 1);
    const long rx = width - 2, ry = height - 2;
    const bool in = dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry;  // the ellipse
    if (!in || (std::abs(dx) <= 2 && std::abs(dy) <= 2)) return {255, 0, 255};
    static constexpr Rgb nearMagenta[] = {{255, 0, 254}, {254, 0, 255}, {255, 1, 255}, {248, 0, 248}, {255, 3, 255}};
    if ((x + 2 * y) % 9 == 0) return nearMagenta[static_cast<unsigned>(x + y) % 5];
    return distinct(x, y);
  }
};

// "distinct:37:21:1", "logo", "alpha:37:21:2" or "sprite:37:21".
inline Picture parsePicture(const std::string& text) {
  Picture p;
  if (text == "logo") {
    p.kind = "logo";
    p.width = 128;
    p.height = 64;
    return p;
  }
  unsigned w = 0, h = 0, seed = 0;
  char kind[16] = "";
  const int fields = std::sscanf(text.c_str(), "%15[a-z]:%u:%u:%u", kind, &w, &h, &seed);
  p.kind = kind;
  if (!(fields == 4 && (p.kind == "distinct" || p.kind == "alpha")) && !(fields == 3 && p.kind == "sprite")) {
    std::fprintf(stderr, "unknown picture %s\n", text.c_str());
    std::exit(64);
  }
  p.width = static_cast<int>(w);
  p.height = static_cast<int>(h);
  p.seed = seed;
  return p;
}

// The pixel formats, as bmp565 converts without --round, --dither,
// --threshold or --invert.
inline unsigned rgb565(Rgb c) { return (c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3; }
inline unsigned grey(Rgb c) { return (299 * c.r + 587 * c.g + 114 * c.b + 500) / 1000; }
inline unsigned grey4(Rgb c) { return grey(c) >> 4; }
inline bool lit(Rgb c) { return grey(c) >= 128; }

// A 24-bit bottom-up BMP file of the picture.
inline bool writeBmp(const Picture& p, const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const unsigned stride = (static_cast<unsigned>(p.width) * 3 + 3) / 4 * 4;
  auto put16 = [f](unsigned v) {
    std::fputc(static_cast<int>(v & 0xFF), f);
    std::fputc(static_cast<int>(v >> 8 & 0xFF), f);
  };
  auto put32 = [&put16](unsigned v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  std::fputs("BM", f);
  put32(54 + stride * static_cast<unsigned>(p.height));
  put32(0);
  put32(54);
  put32(40);
  put32(static_cast<unsigned>(p.width));
  put32(static_cast<unsigned>(p.height));
  put16(1);
  put16(24);
  for (int i = 0; i < 6; ++i) put32(0);
  for (int y = p.height - 1; y >= 0; --y) {
    for (int x = 0; x < p.width; ++x) {
      const Rgb c = p.colour(x, y);
      std::fputc(static_cast<int>(c.b), f);
      std::fputc(static_cast<int>(c.g), f);
      std::fputc(static_cast<int>(c.r), f);
    }
    for (unsigned pad = static_cast<unsigned>(p.width) * 3; pad < stride; ++pad) std::fputc(0, f);
  }
  return std::fclose(f) == 0;
}

}  // namespace gfx_test

#endif
