/*
 * Tests and builds the names of generated arrays: ASCII letters, digits and '_' only, no leading
 * digit, and none of the listed C and C++ keywords, PROGMEM among them.
 */
#include "names.h"

#include <algorithm>
#include <array>

namespace bmp565 {

namespace {

// Plain ASCII ranges, so no locale matters and each byte of a UTF-8 letter counts as a
// non-identifier character.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentifierChar(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// PROGMEM is listed because the array text puts it beside the name; lookups are a linear search.
constexpr std::array<std::string_view, 98> kKeywords = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch",
    "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval", "constexpr",
    "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype", "default", "delete",
    "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
    "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
    "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register", "reinterpret_cast",
    "requires", "restrict", "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast",
    "struct", "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid",
    "typename", "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
    "_Bool", "_Complex", "_Imaginary", "PROGMEM",
};

bool isKeyword(std::string_view name) {
  return std::find(kKeywords.begin(), kKeywords.end(), name) != kKeywords.end();
}

}  // namespace

// "my_logo" passes; "9lives", "class" and "" do not.
bool isCIdentifier(std::string_view name) {
  if (name.empty() || isDigit(name.front())) return false;
  if (!std::all_of(name.begin(), name.end(), isIdentifierChar)) return false;
  return !isKeyword(name);
}

// Each byte that is not an identifier character becomes '_', so a two-byte UTF-8 letter gives
// "__".
std::string identifierFromStem(std::string_view stem) {
  std::string name;
  for (const char c : stem) name += isIdentifierChar(c) ? c : '_';
  // An empty stem gives "image_".
  if (name.empty() || isDigit(name.front())) name.insert(0, "image_");
  // Tested after the prefix: "int" becomes "int_".
  if (isKeyword(name)) name += '_';
  return name;
}

}  // namespace bmp565
