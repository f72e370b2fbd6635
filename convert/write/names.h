// Array names: which names a C or C++ compiler takes, and how a file name's
// stem is made into one.
//
// A name stands in every text the program writes: as the classic array's
// name, and in a header as the array (or its numbered parts NAME_0, NAME_1,
// ...) beside NAME_WIDTH, NAME_HEIGHT and NAME_pixel(x, y). So a name is
// refused when it, or one of those, would collide with the language, with a
// macro the compilers define, with what the header includes, or with the
// macros a firmware's own headers bring: every register, bit and fuse name
// of avr-libc's <avr/io.h> for every part, and the Arduino core's macros and
// pin names (tables made from those headers by scripts/macro-names.sh).
#pragma once

#include <string>
#include <string_view>

namespace bmp565 {

// Why `name` cannot stand as an array name, as the end of a sentence
// ("is a keyword of C or C++"); empty when it can.
std::string nameProblem(std::string_view name);

// Whether `name` can stand as an array name in C and C++: nameProblem is empty.
bool isCIdentifier(std::string_view name);

// A name made from a file name's stem, for the input at `place` (1 for the
// first) of a batch: every run of characters other than ASCII letters and
// digits becomes one "_" and none is left at either end ("my logo (2)" ->
// "my_logo_2"); a stem that starts with a digit gets "image_" in front
// ("8x8" -> "image_8x8"); a stem with no ASCII letter or digit becomes
// "image_<place>"; a name nameProblem refuses gets "_" appended ("int" ->
// "int_").
std::string identifierFromStem(std::string_view stem, int place = 1);

// Whether two headers, one for `a` and one for `b`, declare a name in common
// when included together: the same name, or one's NAME_WIDTH, NAME_HEIGHT,
// NAME_pixel, numbered part NAME_<n> or guard BMP565_NAME_H is the other's
// name.
bool namesCollide(std::string_view a, std::string_view b);

}  // namespace bmp565
