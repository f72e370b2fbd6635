// The Convert command: a 24-bit BMP file becomes C source text, a header
// comment and a PROGMEM array of RGB 5-6-5 values, 14 to a line.
//
// The command reaches its window through four operations only (ConvertWindow),
// so the Qt window, the command-line tool and the tests all run the same code.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "write/array_text.h"
#include "write/line_sink.h"

namespace bmp565 {

inline constexpr std::string_view kChooseFileMessage = "Выбери файл для начала";
inline constexpr std::string_view kNot24BitMessage = "Изображение должно быть 24-х битным";
inline constexpr std::string_view kTooLargeMessage =
    "Изображение слишком большое: его текст (больше 2 ГБ) не поместится в окне";

// The largest array text the window takes, in bytes with a '\n' after every
// line: its text area counts positions in int, and a text of 2 GiB already
// asks for as much memory again when it is copied. About 266 million pixels
// (a square of some 16300 pixels a side) fit.
inline constexpr std::uint64_t kMaxTextBytes = std::numeric_limits<std::int32_t>::max();

// The size in bytes of the array text of a width x height picture, a '\n'
// after every line; known from the header before any pixel is read.
std::uint64_t arrayTextBytes(std::int64_t width, std::int64_t height);

// What the Convert command needs of its window.
class ConvertWindow : public LineSink {
 public:
  // The path field's text, as bytes for the file system (UTF-8).
  virtual std::string pathText() = 0;
  // Empties the text area. `textBytes` is the size the text will have once
  // every line is appended, '\n' after each, so the window can make room
  // for it once.
  virtual void clearText(std::uint64_t textBytes) = 0;
  // Shows a modal message box with one OK button and returns when it is closed.
  virtual void showMessage(std::string_view text) = 0;
};

// The Convert command. Reads the path; on an empty path, a picture that is
// not 24-bit uncompressed, or one whose text would pass kMaxTextBytes shows
// the matching message and leaves the text alone; on a name it cannot read
// (missing, not a BMP, not a regular file: a pipe or a device could keep it
// waiting for ever) ends silently, the text untouched; otherwise clears the
// text and appends the array text line by line as the pixels are read.
void convertPicture(ConvertWindow& window);

}  // namespace bmp565
