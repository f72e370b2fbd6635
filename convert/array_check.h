// Checks an array text made earlier (by the window, by bmp565, or edited by
// hand) against a picture, value by value, without holding either whole.
#pragma once

#include <string>
#include <string_view>

#include "bmp_reader.h"
#include "picture_to_array.h"

namespace bmp565 {

struct CheckResult {
  bool match = false;
  // One line: what matched, or the first difference with its pixel.
  std::string explanation;
};

// `text` is read from its first "{" to the following "}": every 0x literal
// in between is a value; commas, blanks, line breaks of any kind and // or
// /* */ comments are passed over. A "// Image Wpx * Hpx." line before the
// "{" must agree with the picture's size.
CheckResult checkArrayText(const Bitmap& picture, std::string_view text, const ArrayOptions& options = {});

}  // namespace bmp565
