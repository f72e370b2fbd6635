// Writes the test pictures, and what the ATmega2560's firmware must send
// for them.
//   make_pictures bmp PICTURE FILE.bmp
//   make_pictures png PICTURE FILE.png
//   make_pictures uart X Y PICTURE >>EXPECTED
// PICTURE: distinct:W:H:SEED, logo, alpha:W:H:SEED or sprite:W:H
// (pictures.h); png writes 8-bit RGBA with the picture's alpha. uart: the pixels that
// drawRGBBitmap(X, Y, ...) draws, in its order (rows from the top, each from
// the left), each as the firmware sends it: eight hex digits, x, y and the
// 5-6-5 value, 16 a line.
#include <cstdio>
#include <cstring>

#include "pictures.h"
#include "rgba_png.h"

namespace {

// An 8-bit RGBA PNG file of the picture.
bool writePng(const gfx_test::Picture& p, const char* path) {
  return rgba_png::write(path, p.width, p.height, [&p](int x, int y) {
    const gfx_test::Rgb c = p.colour(x, y);
    return rgba_png::Rgba{c.r, c.g, c.b, p.alpha(x, y)};
  });
}

}  // namespace

int main(int argc, char** argv) {
  using namespace gfx_test;
  if (argc == 4 && std::strcmp(argv[1], "bmp") == 0) return writeBmp(parsePicture(argv[2]), argv[3]) ? 0 : 1;
  if (argc == 4 && std::strcmp(argv[1], "png") == 0) return writePng(parsePicture(argv[2]), argv[3]) ? 0 : 1;
  if (argc == 5 && std::strcmp(argv[1], "uart") == 0) {
    const int x0 = std::atoi(argv[2]), y0 = std::atoi(argv[3]);
    const Picture p = parsePicture(argv[4]);
    int n = 0;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        std::printf("%02X%02X%04X", x0 + x, y0 + y, rgb565(p.colour(x, y)));
        if (++n % 16 == 0) std::putchar('\n');
      }
    if (n % 16 != 0) std::putchar('\n');
    return 0;
  }
  std::fputs("usage: make_pictures bmp|png PICTURE FILE | uart X Y PICTURE\n", stderr);
  return 64;
}
