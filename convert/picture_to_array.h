// The Convert command: a 24-bit BMP file becomes C source text, a header
// comment and a PROGMEM array of RGB 5-6-5 values, 14 to a line.
//
// The command reaches its window through four operations only (ConvertWindow),
// so the Qt window, the command-line tool and the tests all run the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bmp_reader.h"
#include "pixel_source.h"

namespace bmp565 {

inline constexpr std::string_view kChooseFileMessage = "Выбери файл для начала";
inline constexpr std::string_view kNot24BitMessage = "Изображение должно быть 24-х битным";

inline constexpr int kValuesPerLine = 14;
inline constexpr int kValueTextSize = 8;  // "0xF800, "

// Takes the array text one line at a time, without its line break.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void appendLine(std::string_view line) = 0;

  // Many whole lines at once, each followed by '\n' (the value lines come
  // this way). By default each line goes to appendLine.
  virtual void appendLines(std::string_view text);
  // Room for at least minBytes bytes in the sink's own buffer, where the
  // value lines are formatted in place, then handed over by commitLines (the
  // first `bytes` bytes: whole lines, each followed by '\n'). A sink without
  // such a buffer returns an empty span, the default, and gets appendLines.
  virtual std::span<char> lineSpace(std::size_t /*minBytes*/) { return {}; }
  virtual void commitLines(std::size_t /*bytes*/) {}
};

// What the Convert command needs of its window.
class ConvertWindow : public LineSink {
 public:
  // The path field's text, as bytes for the file system (UTF-8).
  virtual std::string pathText() = 0;
  // Empties the text area.
  virtual void clearText() = 0;
  // Shows a modal message box with one OK button and returns when it is closed.
  virtual void showMessage(std::string_view text) = 0;
};

struct ArrayOptions {
  // Array name on the declaration line; empty gives the classic nameless
  // "static unsigned int [] PROGMEM = ".
  std::string name;
  // Exchange the two bytes of every value, for displays that take the low
  // byte first.
  bool swapBytes = false;
};

// Top 5 bits of red, top 6 of green, top 5 of blue; the low bits are dropped.
constexpr std::uint16_t packRgb565(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return static_cast<std::uint16_t>((red >> 3) << 11 | (green >> 2) << 5 | blue >> 3);
}

constexpr std::uint16_t swapBytes(std::uint16_t value) {
  return static_cast<std::uint16_t>(value << 8 | value >> 8);
}

// The 16-bit value of pixel (x, y) of a pf24bit picture, y = 0 the top row.
inline std::uint16_t packedPixel(const Bitmap& picture, int x, int y, bool swap) {
  const std::uint8_t* pixel = picture.ScanLine(y) + 3 * static_cast<std::size_t>(x);
  const std::uint16_t value = packRgb565(pixel[2], pixel[1], pixel[0]);
  return swap ? swapBytes(value) : value;
}

// Writes the whole array text of a pf24bit picture: four header lines, the
// value lines (running on across picture rows), and "};". Only the line
// being filled is held, never the whole text.
void writeArrayText(PixelSource& picture, LineSink& sink, const ArrayOptions& options = {});
void writeArrayText(const Bitmap& picture, LineSink& sink, const ArrayOptions& options = {});

// The Convert command. Reads the path; on an empty path or a picture that is
// not 24-bit uncompressed shows the matching message and leaves the text
// alone; on a file it cannot read ends silently, the text untouched;
// otherwise clears the text and appends the array text line by line.
void convertPicture(ConvertWindow& window);

}  // namespace bmp565
