// The pictures the TFT_eSPI and u8g2 tests convert, and the check of what
// the libraries drew from bmp565's headers against a model of our own:
//
//   tft_u8g2_check picture PICTURE STEM
//     writes the picture to STEM.bmp, a 24-bit BMP, or, for a picture with
//     transparency, STEM.png, an 8-bit RGBA PNG, and prints the file's
//     name. "small" is 37x21, every pixel a colour of its own, both sides
//     of the mono threshold, a width that is not a multiple of 8; "logo" is
//     128x64, a full screen for the page buffers; "alpha" is small's
//     colours, each pixel with an alpha of its own (0, 255, both sides of
//     128, whole hidden rows and columns, runs of each); "alpha_magenta"
//     the same with pixels of magenta (FF00FF and FA02FC, 0xF81F in 5-6-5)
//     among them, hidden and shown; "sprite" a BMP of small's colours in
//     an ellipse on FF00FF, with colours next to magenta in it (for
//     --transparent FF00FF); "crowded", 224x293, every 5-6-5 value shown
//     but two, the only keys there are.
//   tft_u8g2_check compare ROW PICTURE DUMP
//     compares every pixel of the screen the drawing program wrote to DUMP
//     (draw_tft.cpp, draw_u8g2.c): the picture's area with the model of
//     ROW's format worked out from the picture's own pixels, everything
//     else with what was there before the call. tft-key (pushImage with
//     a transparent colour): pixels of alpha 128 and more show their 5-6-5
//     colour, the others keep the fill; DUMP's first line also names the
//     header's key, which no shown pixel may have, and which is 0xF81F
//     unless a shown pixel is 0xF81F.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "../gfx/rgba_png.h"
#include "bmp_builder.h"
#include "places.h"

namespace {

using bmp565::testing::Rgb;

struct Picture {
  int width, height;
  Rgb (*pixel)(int x, int y);
  // 0 transparent to 255 opaque; nullptr: every pixel opaque.
  unsigned (*alpha)(int x, int y) = nullptr;
  bool png = false;           // written as an RGBA PNG, or a 24-bit BMP
  bool magentaShown = false;  // some pixel shown is 0xF81F in 5-6-5
  unsigned alphaAt(int x, int y) const { return alpha ? alpha(x, y) : 255; }
};

// Shown by a key colour: alpha 128 and more (bmp565's threshold).
bool shown(unsigned alpha) { return alpha >= 128; }

Rgb smallPixel(int x, int y) {
  // Red alone tells the columns apart and green, for each column, the rows:
  // no two pixels alike. Blue runs through its bits in a scramble.
  return Rgb{static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>((y * 12 + x * 5) % 256),
             static_cast<std::uint8_t>((x * 29 + y * 53 + x * y * 3) % 256)};
}

Rgb logoPixel(int x, int y) {
  const int dx = x - 30, dy = y - 30, d2 = dx * dx + dy * dy;
  if (d2 <= 22 * 22 && d2 >= 15 * 15) return Rgb{255, 200, 40};                    // a yellow ring, lit
  if (d2 <= 8 * 8) return Rgb{230, 230, 255};                                      // a pale dot, lit
  if (x >= 60 && x < 124 && y >= 10 && y < 38 && ((x - 60) % 9 < 6) && ((x - 60) % 9 != 3 || y < 14 || y > 33))
    return Rgb{static_cast<std::uint8_t>(200 - (y - 10) * 2), 200, 220};            // letters, lit
  if (x >= 60 && x < 124 && y >= 42 && y < 46) return Rgb{200, 40, 40};            // a red rule, dark (Y 88)
  if (y >= 54) return Rgb{static_cast<std::uint8_t>(x * 2), static_cast<std::uint8_t>(x * 2),
                          static_cast<std::uint8_t>(x * 2)};                       // grey ramp across 128
  return Rgb{0, static_cast<std::uint8_t>(x / 2), static_cast<std::uint8_t>(64 + y)};  // dark blue ground
}

// The alpha levels of the alpha pictures: both ends and both sides of 128.
constexpr unsigned alphaLevels[] = {0, 255, 127, 128, 1, 254, 126, 129, 64, 192};

unsigned alphaPixel(int x, int y) {
  if (x == 0 || x == 36 || y == 1) return 0;  // hidden columns at both ends, a hidden row
  if (y == 2) return 255;
  // Runs of one to three pixels of a level.
  unsigned run = static_cast<unsigned>(x / (1 + y % 3) + y * 131) * 0x9E3779B1u;
  run = (run ^ run >> 15) * 0x85EBCA6Bu;
  return alphaLevels[(run >> 16) % std::size(alphaLevels)];
}

Rgb magentaPixel(int x, int y) {
  if ((x + 2 * y) % 5 == 0) return (x + y) % 2 ? Rgb{255, 0, 255} : Rgb{250, 2, 252};
  return smallPixel(x, y);
}

bool isMagenta(Rgb c) { return c.red == 255 && c.green == 0 && c.blue == 255; }

// small's colours in an ellipse on FF00FF, some next to magenta (FF00FE,
// F800F8: 0xF81F in 5-6-5) but not it, and a hole of FF00FF in the middle.
Rgb spritePixel(int x, int y) {
  const int dx = 2 * x - 36, dy = 2 * y - 20;
  if (dx * dx * 19 * 19 + dy * dy * 35 * 35 > 35 * 35 * 19 * 19 || (std::abs(dx) <= 2 && std::abs(dy) <= 2))
    return Rgb{255, 0, 255};
  if ((x + 2 * y) % 9 == 0) return (x + y) % 2 ? Rgb{255, 0, 254} : Rgb{248, 0, 248};
  return smallPixel(x, y);
}

// As --transparent FF00FF makes it.
unsigned spriteAlpha(int x, int y) { return isMagenta(spritePixel(x, y)) ? 0 : 255; }

// crowded: 224x293 pixels, the first 65,536 of them every 5-6-5 value once
// in a scramble, all shown but TFT_FILL and TFT_FILL_OTHER, the two the key
// may be; the rest hidden.
constexpr int crowdedWidth = 224;

unsigned crowdedValue(int x, int y) {
  return (static_cast<unsigned>(y * crowdedWidth + x) * 0x9E37u + 0x4C1Du) & 0xFFFFu;  // a bijection
}

Rgb crowdedPixel(int x, int y) {
  const unsigned v = crowdedValue(x, y), r = v >> 11, g = v >> 5 & 63, b = v & 31;
  // The 5-6-5 value in the top bits, the bits below from the value too.
  return Rgb{static_cast<std::uint8_t>(r << 3 | r >> 2), static_cast<std::uint8_t>(g << 2 | g >> 4),
             static_cast<std::uint8_t>(b << 3 | b >> 2)};
}

unsigned crowdedAlpha(int x, int y) {
  const unsigned v = crowdedValue(x, y), level = static_cast<unsigned>(x + y) % 5;
  const bool hidden = y * crowdedWidth + x >= 65536 || v == TFT_FILL || v == TFT_FILL_OTHER;
  return hidden ? std::array{0u, 1u, 64u, 126u, 127u}[level] : std::array{128u, 129u, 192u, 254u, 255u}[level];
}

Picture pictureNamed(std::string_view name) {
  if (name == "small") return {37, 21, smallPixel};
  if (name == "logo") return {128, 64, logoPixel};
  if (name == "alpha") return {37, 21, smallPixel, alphaPixel, true};
  if (name == "alpha_magenta") return {37, 21, magentaPixel, alphaPixel, true, true};
  if (name == "sprite") return {37, 21, spritePixel, spriteAlpha, false, true};
  if (name == "crowded") return {crowdedWidth, 293, crowdedPixel, crowdedAlpha, true, true};
  std::cerr << "no picture named " << name << "\n";
  std::exit(2);
}

// The models, from the picture's 8-bit channels.
unsigned grey(Rgb c) { return (299u * c.red + 587u * c.green + 114u * c.blue + 500u) / 1000u; }
bool lit(Rgb c) { return grey(c) >= 128; }
unsigned rgb565(unsigned r, unsigned g, unsigned b) { return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3; }
// An n-bit level widened to m bits, rounded to the nearest.
unsigned widen(unsigned level, unsigned bits, unsigned to) {
  return (level * ((1u << to) - 1) + ((1u << bits) - 1) / 2) / ((1u << bits) - 1);
}

struct Screen {
  std::string kind;
  int width = 0, height = 0;
  unsigned fill = TFT_FILL;  // what TFT_eSPI's panel held before the call
  long key = -1;             // the header's transparent colour, when the call takes one
  std::vector<unsigned> pixels;
  unsigned at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

Screen readScreen(const char* path) {
  std::ifstream in(path);
  Screen screen;
  std::string first;
  std::getline(in, first);
  std::istringstream head(first);
  if (!(head >> screen.kind >> screen.width >> screen.height)) {
    std::cerr << path << ": not a screen\n";
    std::exit(2);
  }
  unsigned value = 0;
  if (head >> std::hex >> value) screen.fill = value;
  if (head >> value) screen.key = value;
  screen.pixels.resize(static_cast<std::size_t>(screen.width * screen.height));
  for (auto& p : screen.pixels)
    if (!(in >> std::hex >> p)) {
      std::cerr << path << ": the screen ends early\n";
      std::exit(2);
    }
  return screen;
}

std::string hex(unsigned v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

int writePicture(const Picture& picture, const std::string& stem) {
  const std::string path = stem + (picture.png ? ".png" : ".bmp");
  std::cout << path << "\n";
  if (picture.png)
    return rgba_png::write(path.c_str(), picture.width, picture.height, [&](int x, int y) {
             const Rgb c = picture.pixel(x, y);
             return rgba_png::Rgba{c.red, c.green, c.blue, picture.alpha(x, y)};
           })
               ? 0
               : 2;
  bmp565::testing::BmpLayout layout;
  layout.width = picture.width;
  layout.height = picture.height;
  layout.pixel = picture.pixel;
  const auto bytes = bmp565::testing::makeBmp(layout);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out.good() ? 0 : 2;
}

// The pictures with transparency hold what the key rows rely on: every
// alpha level, and the magenta ones shown pixels of 0xF81F. The key (from
// the header) is no shown pixel's colour, 0xF81F when it can be, and not
// the fill, which skipped pixels keep. The fill is no shown pixel's
// colour either, or a skipped pixel could not be told from a drawn one.
bool checkKey(const Picture& picture, const Screen& screen) {
  bool good = true;
  auto fail = [&](const std::string& why) {
    std::cout << "tft-key: " << why << "\n";
    good = false;
  };
  if (screen.key < 0) fail("the drawing program names no key");
  bool levels[256] = {}, magentaShown = false;
  long keyShown = 0;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const Rgb c = picture.pixel(x, y);
      const unsigned alpha = picture.alphaAt(x, y), colour = rgb565(c.red, c.green, c.blue);
      levels[alpha] = true;
      if (!shown(alpha)) continue;
      magentaShown = magentaShown || colour == 0xF81F;
      if (static_cast<long>(colour) == screen.key && ++keyShown <= 5)
        fail("the key " + hex(colour) + " is the colour of the shown pixel (" + std::to_string(x) + ", " +
             std::to_string(y) + ")");
      if (colour == screen.fill) fail("the fill " + hex(screen.fill) + " is a shown pixel's colour: pick another");
    }
  if (picture.png)
    for (unsigned level : alphaLevels)
      if (!levels[level]) fail("the picture holds no pixel of alpha " + std::to_string(level));
  if (picture.alpha && !levels[0]) fail("the picture holds no hidden pixel");
  if (picture.magentaShown != magentaShown)
    fail(std::string("the picture is meant to show ") + (picture.magentaShown ? "" : "no ") + "pixel of 0xF81F");
  if (!magentaShown && screen.key != 0xF81F)
    fail("the key is " + hex(static_cast<unsigned>(screen.key)) + ", where no shown pixel is 0xF81F");
  if (screen.key == screen.fill)
    fail("the key is the fill " + hex(screen.fill) + ": a drawn key would pass for a skipped pixel");
  if (good)
    std::cout << "tft-key: the key " << hex(static_cast<unsigned>(screen.key)) << " is no shown pixel's colour"
              << (magentaShown ? " (0xF81F is one)" : "") << "\n";
  return good;
}

int compare(std::string_view row, const Picture& picture, const Screen& screen) {
  const bool tft = row.starts_with("tft-");
  if (screen.kind != (tft ? "tft" : "u8g2")) {
    std::cerr << "a screen of " << screen.kind << " for " << row << "\n";
    return 2;
  }
  int atX = tft ? TFT_AT_X : U8G2_AT_X, atY = tft ? TFT_AT_Y : U8G2_AT_Y;
  int areaWidth = picture.width;
  if (row == "u8g2-pages") atX = atY = 0;
  // drawBitmap draws whole bytes: the row's padding too, as dark pixels.
  if (row == "u8g2-bitmap") areaWidth = (picture.width + 7) / 8 * 8;

  // What the screen should show at (x, y) inside the area, and whether a
  // pixel read matches it.
  auto matches = [&](int x, int y, unsigned got, std::string& want) {
    if (x >= picture.width) {  // u8g2-bitmap's padding
      want = "0 (padding)";
      return got == 0;
    }
    const Rgb c = picture.pixel(x, y);
    if (row == "tft-key") {
      const unsigned colour = rgb565(c.red, c.green, c.blue);
      if (!shown(picture.alphaAt(x, y))) {
        want = hex(screen.fill) + " (hidden, alpha " + std::to_string(picture.alphaAt(x, y)) + ")";
        return got == screen.fill;
      }
      want = hex(colour);
      return got == colour;
    }
    if (row == "tft-rgb565") {
      want = hex(rgb565(c.red, c.green, c.blue));
      return got == rgb565(c.red, c.green, c.blue);
    }
    if (row == "tft-rgb332") {
      // The top 3, 3 and 2 bits, each widened to 5, 6 and 5 bits. TFT_eSPI
      // widens blue 1 to 11 where 10 is nearer: blue may be one off.
      const unsigned r = widen(c.red >> 5, 3, 5), g = widen(c.green >> 5, 3, 6), b = widen(c.blue >> 6, 2, 5);
      want = hex(r << 11 | g << 5 | b) + " (blue +-1)";
      const unsigned gotBlue = got & 0x1F;
      return (got >> 5) == (r << 6 | g) && gotBlue + 1 >= b && gotBlue <= b + 1;
    }
    if (row == "tft-gray4") {
      const unsigned level = (grey(c) >> 4) * 17;
      want = hex(rgb565(level, level, level));
      return got == rgb565(level, level, level);
    }
    if (row == "tft-mono") {
      want = hex(lit(c) ? TFT_MONO_FG : TFT_MONO_BG);
      return got == (lit(c) ? TFT_MONO_FG : TFT_MONO_BG);
    }
    want = lit(c) ? "1" : "0";
    return got == (lit(c) ? 1u : 0u);
  };
  auto before = [&](int x, int y) -> unsigned { return tft ? screen.fill : static_cast<unsigned>((x + y) % 2); };
  const bool keyGood = row != "tft-key" || checkKey(picture, screen);

  long inside = 0, outside = 0, wrong = 0;
  for (int y = 0; y < screen.height; ++y)
    for (int x = 0; x < screen.width; ++x) {
      const unsigned got = screen.at(x, y);
      const int px = x - atX, py = y - atY;
      std::string want;
      bool good;
      if (px >= 0 && px < areaWidth && py >= 0 && py < picture.height) {
        ++inside;
        good = matches(px, py, got, want);
      } else {
        ++outside;
        want = tft ? hex(before(x, y)) : std::to_string(before(x, y));
        good = got == before(x, y);
      }
      if (!good && ++wrong <= 12)
        std::cout << row << ": screen (" << x << ", " << y << ") picture (" << px << ", " << py << "): "
                  << (tft ? hex(got) : std::to_string(got)) << ", want " << want << "\n";
    }
  std::cout << row << ": " << inside << " pixels of the picture and " << outside << " around it compared, " << wrong
            << " wrong\n";
  return wrong == 0 && keyGood ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "picture") return writePicture(pictureNamed(args[1]), argv[3]);
  if (args.size() == 4 && args[0] == "compare") return compare(args[1], pictureNamed(args[2]), readScreen(argv[4]));
  std::cerr << "usage: tft_u8g2_check picture PICTURE STEM\n"
               "       tft_u8g2_check compare ROW PICTURE DUMP\n";
  return 2;
}
