// The Convert command: a 24-bit BMP file becomes C source text, a header
// comment and a PROGMEM array of RGB 5-6-5 values, 14 to a line.
//
// The command reaches its window through four operations only (ConvertWindow),
// so the Qt window, the command-line tool and the tests all run the same code.
#pragma once

#include <string>
#include <string_view>

#include "write/array_text.h"
#include "write/line_sink.h"

namespace bmp565 {

inline constexpr std::string_view kChooseFileMessage = "Выбери файл для начала";
inline constexpr std::string_view kNot24BitMessage = "Изображение должно быть 24-х битным";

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

// The Convert command. Reads the path; on an empty path or a picture that is
// not 24-bit uncompressed shows the matching message and leaves the text
// alone; on a file it cannot read ends silently, the text untouched;
// otherwise clears the text and appends the array text line by line.
void convertPicture(ConvertWindow& window);

}  // namespace bmp565
