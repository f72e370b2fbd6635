// The pictures the TFT_eSPI and u8g2 tests convert, and the check of what
// the libraries drew from bmp565's headers against a model of our own:
//
//   tft_u8g2_check picture small|logo FILE.bmp
//     writes the picture as a 24-bit BMP: "small" is 37x21, every pixel a
//     colour of its own, both sides of the mono threshold, a width that is
//     not a multiple of 8; "logo" is 128x64, a full screen for the page
//     buffers.
//   tft_u8g2_check compare ROW small|logo DUMP
//     compares every pixel of the screen the drawing program wrote to DUMP
//     (draw_tft.cpp, draw_u8g2.c): the picture's area with the model of
//     ROW's format worked out from the picture's own pixels, everything
//     else with what was there before the call.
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

#include "bmp_builder.h"
#include "places.h"

namespace {

using bmp565::testing::Rgb;

struct Picture {
  int width, height;
  Rgb (*pixel)(int x, int y);
};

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

Picture pictureNamed(std::string_view name) {
  if (name == "small") return {37, 21, smallPixel};
  if (name == "logo") return {128, 64, logoPixel};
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
  std::vector<unsigned> pixels;
  unsigned at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

Screen readScreen(const char* path) {
  std::ifstream in(path);
  Screen screen;
  if (!(in >> screen.kind >> screen.width >> screen.height)) {
    std::cerr << path << ": not a screen\n";
    std::exit(2);
  }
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

int writePicture(const Picture& picture, const char* path) {
  bmp565::testing::BmpLayout layout;
  layout.width = picture.width;
  layout.height = picture.height;
  layout.pixel = picture.pixel;
  const auto bytes = bmp565::testing::makeBmp(layout);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out.good() ? 0 : 2;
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
  auto before = [&](int x, int y) -> unsigned { return tft ? TFT_FILL : static_cast<unsigned>((x + y) % 2); };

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
  return wrong == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "picture") return writePicture(pictureNamed(args[1]), argv[3]);
  if (args.size() == 4 && args[0] == "compare") return compare(args[1], pictureNamed(args[2]), readScreen(argv[4]));
  std::cerr << "usage: tft_u8g2_check picture small|logo FILE.bmp\n"
               "       tft_u8g2_check compare ROW small|logo DUMP\n";
  return 2;
}
