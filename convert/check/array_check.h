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
// They are compared with the picture's 16-bit 5-6-5 values or, for another
// pixel format, with the bytes the tool writes for it (check/picture_values.h):
// the picture reduced as the tool reduces it (rounded, dithered, at a mono
// threshold, inverted; the dithering is the same on every machine, so it is
// simply done again), rows padded and pages filled as the format says.
// The element type must hold every value: 16 bits for rgb565 (uint8_t,
// char, bool, short and the like fail), a byte for the others (char, whose
// sign the compiler picks, signed char and int8_t fail); a type this check
// does not know fails too. A declared size [N] must be the number of
// values. Function bodies and other braces are skipped. Inside an
// initializer only integer literals are values: hex in either case or
// decimal, with an optional u or U, separated by commas, a trailing comma
// allowed; a value past 16 bits (for a byte format, past 0xFF) fails.
// Anything else there fails the check, naming its line. A "// Image Wpx *
// Hpx." line before the first array must agree with the picture's size, and
// a "// Format: NAME, ..." line there with the format checked. The numbers
// a --target header's code reads must be the picture's too: NAME_WIDTH and
// NAME_HEIGHT (for an array NAME or parts NAME_0, NAME_1, ...), and in a
// split avr header (its guard BMP565_NAME_H defined) every part but the
// last holds exactly a part's values, the last no more.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "profiles/library_profile.h"
#include "read/bmp_reader.h"
#include "write/array_text.h"
#include "read/pixel_source.h"
#include "write/pixel_format.h"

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
  // `reduction` names the pixel format the text holds and how the tool
  // reduced the picture for it; options.swapBytes is for rgb565 alone.
  // `library`: a header of bmp565 --for, its data laid out for the library
  // (LVGL's palettes and bytes, TFT_eSPI's palette after the data).
  explicit ArrayTextChecker(PixelSource& picture, const ArrayOptions& options = {}, const Reduction& reduction = {},
                            std::optional<Library> library = std::nullopt);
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
CheckResult checkArrayText(PixelSource& picture, std::string_view text, const ArrayOptions& options = {},
                           const Reduction& reduction = {}, std::optional<Library> library = std::nullopt);
CheckResult checkArrayText(const Bitmap& picture, std::string_view text, const ArrayOptions& options = {},
                           const Reduction& reduction = {}, std::optional<Library> library = std::nullopt);

}  // namespace bmp565
