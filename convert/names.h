// Array names: which names a C or C++ compiler takes, and how a file name's
// stem is made into one.
#pragma once

#include <string>
#include <string_view>

namespace bmp565 {

// Whether `name` can stand as an array name in C and C++.
bool isCIdentifier(std::string_view name);

// A C identifier made from a file name's stem: "logo-64x32" -> "logo_64x32",
// "8x8" -> "image_8x8".
std::string identifierFromStem(std::string_view stem);

}  // namespace bmp565
