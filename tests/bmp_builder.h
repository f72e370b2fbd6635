// Builds small BMP files in memory for the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bmp565::testing {

struct Rgb {
  std::uint8_t red = 0, green = 0, blue = 0;
};

struct BmpLayout {
  std::int32_t width = 1;
  std::int32_t height = 1;  // the picture's size; topDown stores it negated
  bool topDown = false;
  std::uint16_t bitsPerPixel = 24;
  std::uint32_t compression = 0;
  std::uint32_t infoHeaderSize = 40;  // 12 writes an OS/2 1.x header
  std::uint32_t gapBeforePixels = 0;  // palette or other bytes after the headers
  bool padLastRow = true;
  // Colour of pixel (x, y), y = 0 the top row. Used for 24-bit files.
  std::function<Rgb(int x, int y)> pixel = [](int, int) { return Rgb{}; };
};

std::vector<std::byte> makeBmp(const BmpLayout& layout);

// A pseudo-random but repeatable colour for every pixel.
Rgb noisePixel(int x, int y);

// The value text the array holds for a colour: "0xF800, ".
std::string valueText(Rgb colour);

// A fresh folder of the running test's own under $TMPDIR, created on first
// use; removed when the test passes, kept when it fails.
std::filesystem::path testTempDir();

// Writes bytes to a fresh file in testTempDir().
std::filesystem::path writeTempFile(const std::string& name, const std::vector<std::byte>& bytes);
std::vector<std::byte> bytesOf(std::initializer_list<int> values);
std::string readTextFile(const std::filesystem::path& path);

// Writes all of `bytes` to `fd`, as far as a reader takes them, then closes
// it: the writing end of a pipe, fed from a thread of its own.
void writeAllThenClose(int fd, const std::vector<std::byte>& bytes);

}  // namespace bmp565::testing
