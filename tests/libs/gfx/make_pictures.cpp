// Writes the test pictures, and what the ATmega2560's firmware must send
// for them.
//   make_pictures bmp PICTURE FILE.bmp
//   make_pictures uart X Y PICTURE >>EXPECTED
// PICTURE: distinct:W:H:SEED or logo (pictures.h). uart: the pixels that
// drawRGBBitmap(X, Y, ...) draws, in its order (rows from the top, each from
// the left), each as the firmware sends it: eight hex digits, x, y and the
// 5-6-5 value, 16 a line.
#include <cstdio>
#include <cstring>

#include "pictures.h"

int main(int argc, char** argv) {
  using namespace gfx_test;
  if (argc == 4 && std::strcmp(argv[1], "bmp") == 0) return writeBmp(parsePicture(argv[2]), argv[3]) ? 0 : 1;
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
  std::fputs("usage: make_pictures bmp PICTURE FILE.bmp | uart X Y PICTURE\n", stderr);
  return 64;
}
