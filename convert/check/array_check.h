// Checks an array text made earlier (by the window, by bmp565, or edited by
// hand) against a picture, value by value, without holding either whole.
//
// The text is read as C: comments, string and character literals and
// preprocessor lines are passed over first, so a commented-out old array or a
// "{" in a comment cannot be taken for the live array. The values are those
// of every array initializer at file scope, in order: a "{" right after the
// "=" of a declarator with "[" ... "]", as in
//   static const uint16_t logo_0[] PROGMEM = { 0xF800, 0x07e0u, 31, };
// so a picture split over several arrays is checked as one run of values.
// Other braces (function bodies, structures) and everything in them are
// skipped. Inside an initializer only integer literals are values: hex in
// either case or decimal, with an optional u or U, separated by commas, a
// trailing comma allowed. Anything else there fails the check, naming its
// line. A "// Image Wpx * Hpx." line before the first array must agree with
// the picture's size.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "read/bmp_reader.h"
#include "write/array_text.h"
#include "read/pixel_source.h"

namespace bmp565 {

struct CheckResult {
  bool match = false;
  // One line: what matched, or the first difference with its line and pixel.
  std::string explanation;
};

// Takes the text a piece at a time, in pieces of any size, and keeps only a
// few dozen bytes of it: a text of any length costs the same memory. The
// picture's pixels are taken from `picture` as the values come; it must
// outlive the checker.
class ArrayTextChecker {
 public:
  explicit ArrayTextChecker(PixelSource& picture, const ArrayOptions& options = {});
  ~ArrayTextChecker();
  ArrayTextChecker(const ArrayTextChecker&) = delete;
  ArrayTextChecker& operator=(const ArrayTextChecker&) = delete;

  // The next piece of the text. Returns false once the check has failed (a
  // difference, or text that is not C); the rest of the text need not be
  // read, and further pieces are ignored.
  bool feed(std::string_view piece);

  // The verdict, once the whole text has been fed.
  CheckResult finish();

 private:
  class Reader;
  std::unique_ptr<Reader> reader_;
};

// The whole text at once.
CheckResult checkArrayText(PixelSource& picture, std::string_view text, const ArrayOptions& options = {});
CheckResult checkArrayText(const Bitmap& picture, std::string_view text, const ArrayOptions& options = {});

}  // namespace bmp565
