// Checks an array text made earlier (by the window, by bmp565, or edited by
// hand) against a picture, value by value, without holding either whole.
//
// The text is read as the compiler reads it (c_tokens.h: splices, line
// breaks, comments, literals, raw strings, digraphs; a text whose meaning
// depends on trigraphs is refused). The preprocessor is followed as far as
// it can be without guessing: "#if 0" (or any "#if N") groups are skipped or
// taken; other conditions leave every branch in; a macro with a body used
// outside function bodies is refused, since it is not expanded here.
//
// The values are those of every array initializer at file scope (also
// inside namespaces and extern "C" blocks), in order:
//   static const uint16_t logo_0[] PROGMEM = { 0xF800, 0x07e0u, 31, };
//   const unsigned short logo_1[6]{ 0, 1, 2, 3, 4, 5 };   // C++
// so a picture split over several arrays is checked as one run of values.
// The element type must hold 16-bit values (uint8_t, char, bool, short and
// the like fail, as does a type this check does not know); a declared size
// [N] must be the number of values. Function bodies and other braces are
// skipped. Inside an initializer only integer literals are values: hex in
// either case or decimal, with an optional u or U, separated by commas, a
// trailing comma allowed; a value past 16 bits fails. Anything else there
// fails the check, naming its line. A "// Image Wpx * Hpx." line before the
// first array must agree with the picture's size.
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
