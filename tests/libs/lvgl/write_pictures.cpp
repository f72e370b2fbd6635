// write_pictures DIR: writes DIR/spots.bmp and DIR/logo.bmp, the pictures
// the LVGL tests give the tool.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "picture_model.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_pictures DIR\n");
    return 64;
  }
  // What "spots" promises: a colour of its own for every pixel, and pixels
  // on both sides of the mono threshold.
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
    return 1;
  }
  for (const char* name : {"spots", "logo"}) {
    const std::string path = std::string(argv[1]) + "/" + name + ".bmp";
    if (!bmp565::lvgl_test::writeBmp(*bmp565::lvgl_test::findPicture(name), path)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
