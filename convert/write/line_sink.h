// Where array text goes: the window's text area, a file, a test's string.
// Every writer of text hands it over a line, or many whole lines, at a time.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace bmp565 {

inline constexpr int kValuesPerLine = 14;
inline constexpr int kValueTextSize = 8;      // "0xF800, "
inline constexpr int kByteValueTextSize = 6;  // "0xA5, " (the byte formats)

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

}  // namespace bmp565
