// The two test pictures and what each --format must show of them, worked out
// here from the pictures' own pixels, not from anything the tool writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bmp565::lvgl_test {

struct Rgb {
  std::uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(Rgb, Rgb) = default;
};

struct Picture {
  const char* name;
  int width;
  int height;
  Rgb (*pixel)(int x, int y);
};

// "spots": 37x21, every pixel a colour of its own, grey levels on both
// sides of the mono threshold, a width that leaves 3 bits and a nibble of
// padding. "logo": 128x64, a logo-like picture of flat shapes.
const Picture* findPicture(std::string_view name);

// Writes the picture as a 24-bit bottom-up BMP file; false when it cannot.
bool writeBmp(const Picture& picture, const std::string& path);

// The grey level of a colour: (299 R + 587 G + 114 B + 500) / 1000.
std::uint8_t greyLevel(Rgb colour);

// The colour a format means a source pixel to show: the pixel itself for
// rgb565 and rgb888; its grey for gray8; level Y >> 4 of 15 (grey n * 17)
// for gray4; white where Y >= 128, else black, for mono. Empty format names
// and unknown ones give false.
bool shownColour(std::string_view format, Rgb source, Rgb& shown);

// The RGB 5-6-5 value of a colour: each channel's top bits.
std::uint16_t rgb565(Rgb colour);

}  // namespace bmp565::lvgl_test
