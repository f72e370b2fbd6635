#include "write/names.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

namespace bmp565 {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isIdentifierChar(char c) { return isAsciiAlnum(c) || c == '_'; }

// Keywords of C (up to C23) and C++ (up to C++20), alternative operator
// spellings included. Those spelt with "_" and a capital (_Atomic,
// _Static_assert, ...) are reserved names, refused below with the rest.
constexpr auto kKeywords = std::to_array<std::string_view>({
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch",
    "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval", "constexpr",
    "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype", "default", "delete",
    "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
    "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
    "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register", "reinterpret_cast",
    "requires", "restrict", "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast",
    "struct", "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid",
    "typename", "typeof", "typeof_unqual", "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t",
    "while", "xor", "xor_eq",
});

// Object-like macros that GCC or Clang define without an underscore, in
// their default GNU modes: `gcc -dM -E - </dev/null` shows linux and unix
// (and i386 with -m32), avr-gcc AVR; the others come from the compilers for
// other hosts.
constexpr auto kPredefinedMacros = std::to_array<std::string_view>({
    "AVR", "i386", "linux", "unix", "sun", "sparc", "mips", "vax", "WIN32", "WIN64", "WINNT",
});

// Names the avr-libc and C library headers a header includes define beside
// <stdint.h>'s (<avr/pgmspace.h> brings <inttypes.h> and <stddef.h>).
constexpr auto kLibraryNames = std::to_array<std::string_view>({
    "PROGMEM", "PGM_P", "PGM_VOID_P", "PSTR", "NULL", "offsetof", "imaxabs", "imaxdiv", "strtoimax",
    "strtoumax", "wcstoimax", "wcstoumax",
});

// Every macro <avr/io.h> and <avr/pgmspace.h> define for some part (the
// registers, bits, fuses and vectors of all of them), and the further macros
// and pin names of the Arduino AVR core: a header's name that is one of them
// turns into something else in a firmware that includes them. Made from the
// headers by scripts/macro-names.sh, sorted; a test remakes them and compares.
// Each is one string, a name a line: 16,000 strings of their own would cost
// the compiler (and the sanitizers' checks of every global) far more than
// splitting these once, at the first look-up.
// (Longer than the 65,536 characters every C++ compiler must take in a
// literal; GCC and Clang, which build this, have no such limit.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverlength-strings"
constexpr char kAvrMacroText[] =
#include "write/avr_macro_names.inc"
    ;
constexpr char kArduinoMacroText[] =
#include "write/arduino_macro_names.inc"
    ;
#pragma GCC diagnostic pop

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1))
    lines.push_back(text.substr(0, end));
  return lines;
}

// The name of `table` (sorted) that a header for `name` would declare:
// `name` itself, a part name_<n>, name_WIDTH, name_HEIGHT or name_pixel;
// empty if none.
std::string_view declaredIn(const std::vector<std::string_view>& table, std::string_view name) {
  if (std::binary_search(table.begin(), table.end(), name)) return name;
  const std::string prefix = std::string(name) + "_";
  for (auto it = std::lower_bound(table.begin(), table.end(), std::string_view(prefix));
       it != table.end() && it->starts_with(prefix); ++it) {
    const std::string_view rest = it->substr(prefix.size());
    if (rest == "WIDTH" || rest == "HEIGHT" || rest == "pixel" || std::all_of(rest.begin(), rest.end(), isDigit))
      return *it;
  }
  return {};
}

template <std::size_t N>
bool isIn(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The families of names <stdint.h> and <inttypes.h> define: the bases
// INT8, UINT_LEAST16, INTPTR, SIZE, ... and from them INT8_MAX,
// UINT_LEAST16_WIDTH, SIZE_MAX, INTMAX_C, and the format macros PRIx32,
// SCNdLEAST8, ... A few hundred names, spelt out once.
struct StdintNames {
  std::set<std::string, std::less<>> bases;
  std::set<std::string, std::less<>> macros;
};

const StdintNames& stdintNames() {
  static const StdintNames names = [] {
    StdintNames made;
    // What follows INT in a base, and (without its underscore) a format
    // macro's conversion: 8, _LEAST16, _FAST32, PTR, MAX, ...
    std::vector<std::string> kinds;
    for (const char* prefix : {"", "_LEAST", "_FAST"})
      for (const char* bits : {"8", "16", "32", "64"}) kinds.push_back(std::string(prefix) + bits);
    kinds.insert(kinds.end(), {"PTR", "MAX"});
    for (const char* sign : {"", "U"})
      for (const auto& kind : kinds) made.bases.insert(sign + std::string("INT") + kind);
    made.bases.insert({"PTRDIFF", "SIG_ATOMIC", "SIZE", "WCHAR", "WINT"});
    for (const auto& base : made.bases)
      for (const char* limit : {"_MAX", "_MIN", "_WIDTH", "_C"}) made.macros.insert(base + limit);
    for (const char* family : {"PRI", "SCN"})
      for (const char conversion : std::string_view("diouxX"))
        for (const auto& kind : kinds) made.macros.insert(family + std::string(1, conversion) + (kind[0] == '_' ? kind.substr(1) : kind));
    return made;
  }();
  return names;
}

bool isStdintMacro(std::string_view name) { return stdintNames().macros.contains(name); }

// Whose NAME_WIDTH is a <stdint.h> macro (INT8 -> INT8_WIDTH).
bool isStdintBase(std::string_view name) { return stdintNames().bases.contains(name); }

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

std::string nameProblem(std::string_view name) {
  if (name.empty()) return "is empty";
  if (isDigit(name.front()) || !std::all_of(name.begin(), name.end(), isIdentifierChar))
    return "is not a valid C identifier (ASCII letters, digits and _, not starting with a digit)";
  if (isIn(kKeywords, name)) return "is not a valid C identifier: it is a keyword of C or C++";
  if (name.starts_with("__") || (name.size() > 1 && name[0] == '_' && name[1] >= 'A' && name[1] <= 'Z'))
    return "is reserved for the compiler and its library (it starts with __ or with _ and a capital letter)";
  if (isIn(kPredefinedMacros, name)) return "is a macro the compilers define";
  if (name == "x" || name == "y") return "is a parameter of the header's " + std::string(name) + "_pixel(x, y)";
  if (name == "main") return "is the program's main function";
  const std::string text(name);
  if (endsWith(name, "_t") || isIn(kLibraryNames, name) || isStdintMacro(text) || name.starts_with("pgm_") ||
      name.starts_with("prog_") || endsWith(name, "_P") || endsWith(name, "_PF"))
    return "is a name of the C library or avr-libc headers a header includes";
  if (isStdintBase(text)) return "would declare " + text + "_WIDTH, a macro of <stdint.h>";
  if (name == "std") return "is the C++ standard library's namespace";
  const auto macro = [&](std::string_view found, const char* where) {
    return found == name ? "is a macro of " + std::string(where)
                         : "would declare " + std::string(found) + ", a macro of " + where;
  };
  static const auto avrMacros = splitLines(kAvrMacroText);
  static const auto arduinoMacros = splitLines(kArduinoMacroText);
  if (const auto found = declaredIn(avrMacros, name); !found.empty())
    return macro(found, "avr-libc's <avr/io.h> or <avr/pgmspace.h> (a register, bit or fuse name)");
  if (const auto found = declaredIn(arduinoMacros, name); !found.empty())
    return macro(found, "the Arduino core (or one of its pin names)");
  return {};
}

bool isCIdentifier(std::string_view name) { return nameProblem(name).empty(); }

std::string identifierFromStem(std::string_view stem, int place) {
  std::string name;
  bool gap = false;  // other characters since the last letter or digit
  for (const char c : stem) {
    if (!isAsciiAlnum(c)) {
      gap = true;
      continue;
    }
    if (gap && !name.empty()) name += '_';
    gap = false;
    name += c;
  }
  if (name.empty()) return "image_" + std::to_string(place);
  if (isDigit(name.front())) name.insert(0, "image_");
  if (!isCIdentifier(name)) name += '_';  // enough for every refusal a name made so can meet
  return isCIdentifier(name) ? name : "image_" + std::to_string(place);
}

bool namesCollide(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (a.size() > b.size()) std::swap(a, b);
  if (b == "BMP565_" + std::string(a) + "_H") return true;  // the other header's guard
  if (!b.starts_with(a) || b[a.size()] != '_') return false;
  const std::string_view rest = b.substr(a.size() + 1);
  if (rest == "WIDTH" || rest == "HEIGHT" || rest == "pixel") return true;
  return !rest.empty() && std::all_of(rest.begin(), rest.end(), isDigit);
}

}  // namespace bmp565
