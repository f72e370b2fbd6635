/*
 * Checks an array text against a picture one value at a time. checkArrayText walks from the first
 * '{' to the next '}'. It skips separators and comments, reads each 0x literal, and compares it
 * with the picture's packed pixel at the same row-major index. It stops at the first mismatch,
 * excess or shortfall. The helpers above it parse the optional size line, read hex digits and name
 * a pixel for messages.
 */
#include "array_check.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

namespace bmp565 {

namespace {

std::string hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isIdentifierChar(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  // Only reached after isHexDigit. OR-ing with 0x20 lowercases a letter, so 'C' and 'c' both give
  // 12.
  return (c | 0x20) - 'a' + 10;
}

// The size a "// Image Wpx * Hpx." line declares, if the text has one.
bool declaredSize(std::string_view head, long long& width, long long& height) {
  const auto at = head.find("// Image ");
  if (at == std::string_view::npos) return false;
  // Skips the nine characters of "// Image ".
  const char* p = head.data() + at + 9;
  const char* end = head.data() + head.size();
  auto r = std::from_chars(p, end, width);
  // For "// Image 320px * 240px." this reads 320 and then 240. Any other shape counts as no
  // declared size, so the size is not checked.
  if (r.ec != std::errc{} || std::string_view(r.ptr, static_cast<std::size_t>(end - r.ptr)).substr(0, 5) != "px * ")
    return false;
  r = std::from_chars(r.ptr + 5, end, height);
  return r.ec == std::errc{};
}

std::string pixelAt(std::size_t index, int width) {
  const auto w = static_cast<std::size_t>(width);
  return "pixel " + std::to_string(index % w) + ", " + std::to_string(index / w);
}

}  // namespace

CheckResult checkArrayText(const Bitmap& picture, std::string_view text, const ArrayOptions& options) {
  const auto open = text.find('{');
  if (open == std::string_view::npos) return {false, "no array found: the text has no '{'"};

  const int width = picture.Width();
  const std::size_t total = static_cast<std::size_t>(width) * static_cast<std::size_t>(picture.Height());
  long long declaredWidth = 0, declaredHeight = 0;
  if (declaredSize(text.substr(0, open), declaredWidth, declaredHeight) &&
      (declaredWidth != width || declaredHeight != picture.Height())) {
    return {false, "the text is for a " + std::to_string(declaredWidth) + " x " + std::to_string(declaredHeight) +
                       " picture; this one is " + std::to_string(width) + " x " + std::to_string(picture.Height())};
  }

  std::size_t index = 0;
  // Counts the line breaks before '{' so that messages give 1-based line numbers in the whole
  // text.
  std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(open), '\n'));
  auto at = [&] { return "line " + std::to_string(line) + ": "; };
  std::size_t i = open + 1;
  while (true) {
    if (i >= text.size()) return {false, at() + "the text ends before the closing '}'"};
    const char c = text[i];
    if (c == '}') break;
    // The line count rises when the loop reaches a newline. A // comment stops just before its
    // newline, so that newline is still counted on the next pass.
    if (c == '\n') ++line;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',') {
      ++i;
      continue;
    }
    if (text.substr(i, 2) == "//") {
      // If there is no newline, npos is clamped to the text's end, and the next pass reports the
      // missing '}'.
      i = std::min(text.find('\n', i), text.size());
      continue;
    }
    if (text.substr(i, 2) == "/*") {
      const auto close = text.find("*/", i + 2);
      if (close == std::string_view::npos) return {false, at() + "a comment that never ends"};
      // Line breaks inside a block comment are counted here, because the loop jumps past them.
      line += static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(i),
                                                  text.begin() + static_cast<std::ptrdiff_t>(close), '\n'));
      i = close + 2;
      continue;
    }
    // A value must begin 0x or 0X followed by at least one hex digit; OR-ing with 0x20 accepts the
    // capital X.
    if (c != '0' || i + 2 >= text.size() || (text[i + 1] | 0x20) != 'x' || !isHexDigit(text[i + 2]))
      return {false, at() + "unexpected '" + std::string(1, c) + "' where a 0x value should be"};
    std::size_t j = i + 2;
    unsigned value = 0;
    while (j < text.size() && isHexDigit(text[j]) && j - i - 2 < 5) value = value << 4 | static_cast<unsigned>(hexValue(text[j++]));
    if (j - i - 2 > 4 || (j < text.size() && isIdentifierChar(text[j])))
      return {false, at() + "'" + std::string(text.substr(i, std::min<std::size_t>(j - i + 1, 12))) + "' is not a 16-bit value"};
    i = j;

    // Checked before comparing, so surplus values are reported by count rather than as a mismatch.
    if (index >= total) {
      return {false, "the text holds more than the picture's " + std::to_string(total) + " values"};
    }
    // Row-major order: with width 64, index 100 is x 36, y 1.
    const int x = static_cast<int>(index % static_cast<std::size_t>(width));
    const int y = static_cast<int>(index / static_cast<std::size_t>(width));
    const std::uint16_t expected = packedPixel(picture, x, y, options.swapBytes);
    if (value != expected) {
      return {false, "value " + std::to_string(index) + " (" + pixelAt(index, width) + ") differs: expected " +
                         hex4(expected) + ", found " + hex4(static_cast<std::uint16_t>(value))};
    }
    ++index;
  }
  // The closing '}' came before every pixel had a value.
  if (index < total) {
    return {false, "the text ends after " + std::to_string(index) + " values; the picture has " + std::to_string(total) +
                       " (the next is " + pixelAt(index, width) + ")"};
  }
  return {true, "all " + std::to_string(total) + " values match (" + std::to_string(width) + " x " +
                    std::to_string(picture.Height()) + " pixels)"};
}

}  // namespace bmp565
