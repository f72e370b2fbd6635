// write_pictures DIR: writes DIR/spots.bmp and DIR/logo.bmp, the pictures
// the LVGL tests give the tool.
#include <cstdio>
#include <string>

#include "picture_model.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_pictures DIR\n");
    return 64;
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
