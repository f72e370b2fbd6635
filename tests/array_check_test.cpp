// The array checker against hand-written and hostile texts: what counts as
// the array, what counts as a value, and that a text fed in pieces of any
// size gets the verdict it gets whole.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "check/array_check.h"
#include "check/picture_values.h"
#include "bmp_builder.h"
#include "read/bmp_reader.h"
#include "picture_to_array.h"
#include "read/pixel_source.h"
#include "write/byte_lines.h"
#include "write/dither.h"

namespace bmp565::testing {
namespace {

// The picture is 3 x 2, so six values make the whole array; values(0, 6) builds it, and messages
// such as "the picture has 6" or "this one is 3 x 2" in the cases below rely on these two numbers.
constexpr int kWidth = 3;
constexpr int kHeight = 2;

// No value is 0x0000 or the same with its bytes exchanged, so that a
// stand-in 0x0000 or a swapped text always differs at value 0.
Rgb pixelAt(int x, int y) { return noisePixel(x + 1, y + 7); }

// EXPECT_FALSE rather than ASSERT_FALSE lets this helper return a value, since gtest's ASSERT
// macros work only in functions returning void; a failed load is recorded and the test goes on
// with whatever the bitmap holds.
Bitmap picture() {
  Bitmap bitmap;
  EXPECT_FALSE(bitmap.LoadFromBuffer(makeBmp({.width = kWidth, .height = kHeight, .pixel = pixelAt})));
  return bitmap;
}

// Value i of the picture as the tool writes it: "0x1A2B".
std::string value(int i) { return valueText(pixelAt(i % kWidth, i / kWidth)).substr(0, 6); }

// Each char is cast to unsigned char before std::tolower, because passing a negative char other
// than EOF to tolower is undefined; hex digits and the x of 0x come back lowered, and other bytes
// are unchanged.
std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Values from..to-1, comma-separated.
std::string values(int from, int to, const std::string& separator = ", ") {
  // The separator goes before every value but the first, so values(0, 3) gives "v0, v1, v2" with
  // no trailing comma, and values(2, 2) gives the empty string.
  std::string text;
  for (int i = from; i < to; ++i) text += (i > from ? separator : "") + value(i);
  return text;
}

// std::stoul with base 16 accepts the 0x prefix, so a value text such as "0x1A2B" becomes "6699";
// this lets a case write one value in decimal and still expect a match.
std::string decimal(int i) { return std::to_string(std::stoul(value(i), nullptr, 16)); }

// Every line the tool writes gets a '\n' after it, so the text ends in a line break; the CRLF and
// lone-CR cases rewrite exactly these breaks.
std::string toolText(const ArrayOptions& options = {}) {
  // A local LineSink that only gathers lines, so the test sees the tool's text without touching a
  // file.
  struct Text : LineSink {
    std::string text;
    void appendLine(std::string_view line) override { (text += line) += '\n'; }
  } sink;
  writeArrayText(picture(), sink, options);
  return sink.text;
}

// pieceSize must be above 0, or the loop never ends. A size larger than the text gives one feed,
// and the empty text gives no feed at all, so finish() alone must report it. The default bitmap is
// a temporary built per call and lives until the call's full expression ends.
CheckResult checkInPieces(const std::string& text, std::size_t pieceSize, const ArrayOptions& options,
                          const Reduction& reduction = {}, const Bitmap& bitmap = picture()) {
  BitmapRows pixels(bitmap);
  ArrayTextChecker checker(pixels, options, reduction);
  // substr clips the last piece to what is left, so pieces of 5 over a 12-byte text are 5, 5 and 2
  // bytes.
  for (std::size_t at = 0; at < text.size(); at += pieceSize) checker.feed(std::string_view(text).substr(at, pieceSize));
  return checker.finish();
}

// One verdict to check: the text, the part of the explanation expected when the text must not
// match, and the options it is checked under.
struct Case {
  const char* name;
  std::string text;
  std::string says;  // empty: the text matches
  bool swap = false;
  // A default Reduction is the 16-bit check; the "checked as rgb565" case in ByteFormatTexts
  // expects exactly that name in the message.
  Reduction reduction = {};  // the format checked, and how it is reduced
};

// Checks each case whole and in pieces of 1, 2 and 5 bytes.
void expectVerdicts(const std::vector<Case>& cases, const Bitmap& bitmap = picture()) {
  // SCOPED_TRACE names the case in every failure message inside this iteration, since all cases
  // share the same assertions.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The name is left empty, so any array name in the text is accepted; only the byte order comes
    // from the case.
    const ArrayOptions options{.name = "", .swapBytes = c.swap};
    // A piece one byte longer than the text makes the whole text one feed; this run gives the
    // reference verdict.
    const CheckResult whole = checkInPieces(c.text, c.text.size() + 1, options, c.reduction, bitmap);
    EXPECT_EQ(whole.match, c.says.empty()) << whole.explanation;
    if (!c.says.empty()) {
      // Only a substring of the explanation is required, so a case can pin the line number and the
      // reason without spelling out the expected and found values.
      EXPECT_NE(whole.explanation.find(c.says), std::string::npos) << whole.explanation;
    }
    for (const std::size_t size : {1u, 2u, 5u}) {
      const CheckResult pieces = checkInPieces(c.text, size, options, c.reduction, bitmap);
      EXPECT_EQ(pieces.match, whole.match) << size;
      EXPECT_EQ(pieces.explanation, whole.explanation) << size;
    }
  }
}

// Each case is a text a C compiler would accept or refuse, and the verdict says where the
// picture's array is, what its values are and why it fails.
TEST(ArrayCheck, ReadsTheTextAsC) {
  const std::string all = values(0, 6);
  const std::string array = "static unsigned int logo[] PROGMEM = ";
  std::string crlf;
  // Each '\n' becomes "\r\n", so a CRLF file must read the same as the tool's own, with the same
  // line numbers.
  for (const char c : toolText()) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // A text written with swapped bytes matches only when the check also swaps. Since no value
  // equals its byte-swapped form, checking it either way but the right one fails at value 0.
  std::string swapped = toolText({.name = "", .swapBytes = true});

  const Case cases[] = {
      {"the tool's own text", toolText(), ""},
      {"CRLF line breaks", crlf, ""},
      {"a --swap-bytes text, checked as one", swapped, "", true},
      {"a --swap-bytes text, checked as a plain one", swapped, "line 5: value 0 (pixel 0, 0) differs"},
      {"a plain text, checked as --swap-bytes", toolText(), "line 5: value 0 (pixel 0, 0) differs", true},
      {"lower-case hex, decimal, u and U suffixes, trailing comma",
       array + "{" + lowerCase(value(0)) + ", " + decimal(1) + "u, " + value(2) + "U, " + values(3, 6) + ",};", ""},
      {"no blanks at all", array + "{" + values(0, 6, ",") + "};", ""},
      {"one value too few", array + "{\n" + values(0, 5) + "\n};", "the text ends after 5 values; the picture has 6"},
      {"one value too many", array + "{\n" + all + ",\n" + value(0) + "\n};",
       "line 3: the text holds more than the picture's 6 values"},
      // A commented-out old array above the live one: the live one counts.
      {"old array in a // comment", "// old: " + array + "{" + all + "};\n" + array + "{0x0000, 0x0000};\n",
       "line 2: value 0 (pixel 0, 0) differs"},
      {"brace in a leading comment", "// {0x0000}\n/* old[] = {0x1234};\n */\n" + array + "{" + all + "};\n", ""},
      {"// and /* */ comments inside the braces",
       array + "{ // row 0\n" + values(0, 3) + ", /* row 1: */ " + values(3, 6) + " // end\n};", ""},
      {"braces, brackets and = in literals",
       "const char *note = \"old[] = {0x0000}\";\nchar open = '{', quote = '\\'';\n" + array + "{" + all +
           "};\n",
       ""},
      {"a line splice continues a comment and a value",
       "// the old one: \\\n" + array + "{0x0000};\n" + array + "{" + value(0).substr(0, 4) + "\\\n" +
           value(0).substr(4) + ", " + values(1, 6) + "};",
       ""},
      // A picture split over several arrays, with macros and an accessor
      // whose braces and numbers are no values, as a large AVR header is.
      {"several arrays with macros and a function between them",
       "#include <avr/pgmspace.h>\n#define logo_WIDTH 3\n#define logo_INIT(n) n[] = { 1, 2 }\n"
       "static const uint16_t logo_0[] PROGMEM = {" + values(0, 4) + "};\n"
       "static inline uint16_t logo_pixel(int x, int y) {\n  if (y < 1) { return pgm_read_word(&logo_0[x]); }\n"
       "  static const int rows[] = {0, 2};\n  return rows[1];\n}\n"
       "struct point { int x[2]; } origin = {{0, 0}};\n"
       "#if !defined(FLASHEND)\n#error \"logo: the part's flash is unknown\"\n#else\n"
       "static const uint16_t logo_1[] __attribute__((section(\".text.bmp565.logo\"))) =\n{\n" + values(4, 6) +
       ",\n};\n#endif\n",
       ""},
      {"extern \"C\" around the array", "extern \"C\" {\nconst unsigned short logo[6] = {" + all + "};\n}\n", ""},
      {"a name after the values", array + "{" + values(0, 3) + ", red, " + values(4, 6) + "};",
       "line 1: expected a value, found 'red'"},
      {"a missing comma", array + "{\n" + value(0) + " " + values(1, 6) + "};", "line 2: expected ',' or '}'"},
      {"two commas", array + "{" + values(0, 3) + ",, " + values(3, 6) + "};", "expected a value, found ','"},
      {"a negative value", array + "{-1, " + values(1, 6) + "};", "expected a value, found '-'"},
      {"more than 16 bits", array + "{0x1F800, " + values(1, 6) + "};", "'0x1F800' is not a 16-bit value"},
      {"octal", array + "{010, " + values(1, 6) + "};", "'010' is not a value"},
      {"a long suffix", array + "{" + value(0) + "UL, " + values(1, 6) + "};", "is not a value"},
      {"nested braces", array + "{{" + all + "}};", "expected a value, found '{'"},
      {"a directive inside the array", array + "{\n" + values(0, 3) + ",\n#if 1\n" + values(3, 6) + "};",
       "line 3: a preprocessor line inside the array that opens on line 1"},
      {"a string inside the array", array + "{\"" + all + "\"};", "expected a value, found a string"},
      {"the array never closes", array + "{\n" + all + ",\n", "the text ends inside the array that opens on line 1"},
      {"a comment never closes", array + "{" + all + "}; /* \n\n", "line 1: a /* comment that never ends"},
      {"a string never closes", "char *s = \"{\n" + array + "{" + all + "};", "line 1: a string that does not end"},
      {"the empty text", "", "the text is empty"},
      {"only comments", "// " + array + "{" + all + "};\n", "no array found"},
      {"braces without an array", "hello {" + all + "}\nint x = {5};\n", "no array found"},
      {"another picture's size", "// Image 2px * 3px.\n" + array + "{" + all + "};",
       "line 1: the text is for a 2 x 3 picture; this one is 3 x 2"},
      {"the size line nearest the array counts", "// Image 9px * 9px.\n// Image 3px * 2px.\n" + array + "{" + all + "};",
       ""},
      {"a byte that is not C", array + "{" + all + "};\n\x01", "line 2: byte 0x01 is not C source text"},
      {"a random binary", "\xA7\x13\x00{", "line 1: byte 0xA7 is not C source text"},
      {"UTF-8 in comments and literals, a byte-order mark before",
       "\xEF\xBB\xBF// Изображение\nconst char *t = \"логотип\";\n" + array + "{" + all + "};", ""},
  };
  // The array of cases is copied into the vector expectVerdicts takes.
  expectVerdicts({std::begin(cases), std::end(cases)});
}

// Each case is one the compiler reads differently from a naive reader: the
// verdict follows what the compiled array holds, or refuses with a reason
// when that depends on the compiler's mode.
TEST(ArrayCheck, ReadsWhatTheCompilerReads) {
  // Each case below is one where a reader that only looks for braces and numbers would pick the
  // wrong array or the wrong values.
  const std::string all = values(0, 6);
  const std::string array = "static const uint16_t logo[] = ";
  // Six zeros. No value of the picture is 0x0000, so if the checker takes this array as the live
  // one, it fails at value 0 and the case's verdict shows it.
  const std::string wrong = "{0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000};\n";
  std::string lonelyReturns;
  // Each '\n' becomes a lone '\r', which the checker must also count as a line break.
  for (const char c : toolText()) lonelyReturns += c == '\n' ? '\r' : c;

  // A vector rather than an array, so the element-type cases can be added by the loops after it.
  std::vector<Case> cases = {
      {"lone CR line breaks", lonelyReturns, ""},
      {"a comment closed by a lone CR", array + "{" + value(0) + ", // red\r" + values(1, 6) + "};", ""},
      // GCC splices after trailing blanks (with a warning): the next line
      // is part of the comment.
      {"a splice after blanks in a comment", array + "{" + value(0) + ", // red \\ \t\n" + value(0) + ",\n" +
                                                  values(1, 6) + "};",
       ""},
      {"a splice after blanks, then a lone CR", array + "{" + value(0) + ", // red \\ \r" + value(0) + ",\r" +
                                                     values(1, 6) + "};",
       ""},
      {"a backslash before CRLF splices", "// old: \\\r\n" + array + wrong + array + "{" + all + "};\r\n", ""},
      {"a backslash before a lone CR splices", "// old: \\\r" + array + wrong + array + "{" + all + "};\r", ""},
      {"a backslash then blanks then a value is no splice", array + "{" + all + "}; int x = 1 \\ 2;\n", ""},
      // Trigraphs: on in -std=c99 and -std=c++11, off in GCC's default.
      {"trigraph splice ends a comment line", array + "{" + value(0) + ", // red ?\?/\n" + values(1, 6) + "};",
       "line 1: ?\?/ at the end of the line joins the next line to the comment when trigraphs are on"},
      {"trigraph splice then blanks ends a comment line", array + "{" + value(0) + ", // red ?\?/  \n" + values(1, 6) + "};",
       "line 1: ?\?/ at the end of the line"},
      {"trigraph = starts a directive", "?\?=define OLD " + array + "{0x0000}\n" + array + "{" + all + "};",
       "line 1: the trigraph ?\?= means one thing"},
      {"trigraph backslash in a string", "const char *s = \"a?\?/\";\n" + array + "{" + all + "};",
       "line 1: the trigraph ?\?/ inside a literal"},
      {"trigraph apostrophe in a character literal", "char c = '?\?'';\n" + array + "{" + all + "};",
       "line 1: the trigraph ?\?' inside a literal"},
      {"star, trigraph splice ends a block comment's line", "/* a *?\?/\n/ " + array + "{" + all + "}; /* */\n",
       "line 1: *?\?/ at the end of the line ends the /* comment"},
      {"trigraphs that change nothing: in comments and strings",
       "// what?\?( and ?\?)\n/* ?\?/ */\nconst char *s = \"?\?!\";\n" + array + "{" + all + "};", ""},
      // Digraphs are always on.
      {"%:define is a directive", "%:define OLD " + array + "{0x0000}\n" + array + "{" + all + "};", ""},
      {"digraph brackets and braces", "static const uint16_t logo<::> = <%" + all + "%>;", ""},
      // Raw strings: nothing inside them is code, not even a splice.
      {"a raw string holding an array",
       "const char *s = R\"(\" ; static const unsigned a[] = { 0x0000, 0x0000 }; \")\";\n" + array + "{" + all + "};",
       ""},
      {"a raw string with a delimiter and a backslash",
       "const char *s = u8R\"x(a)\" \\\n{0x0000} )x\";\n" + array + "{" + all + "};", ""},
      {"a raw string that never ends", "const char *s = R\"(" + array + "{" + all + "};", "a raw string that never ends"},
      // g++ takes a backslash before a line break in a raw string as it
      // stands: )x\ then a line break does not close R"x(.
      {"a backslash-newline in a raw string is no splice",
       "const char *s = R\"x(a)x\\\n\";\n" + array + "{" + all + "};", "line 1: a raw string that never ends"},
      {"a raw string delimiter of 17 characters",
       "const char *s = R\"12345678901234567(a)12345678901234567\";\n" + array + "{" + all + "};",
       "line 1: a raw string whose delimiter is not one (at most 16 characters"},
      // Scopes that hold file-scope declarations; C++ braces without '='.
      {"an array in a namespace", "namespace art {\n" + array + "{" + all + "};\n}\n", ""},
      {"an array in nested namespaces", "namespace a::b { inline namespace c {\n" + array + "{" + all + "};\n} }\n", ""},
      {"C++ braces without '='", "const uint16_t logo[]{" + all + "};", ""},
      {"C++ braces after PROGMEM", "const uint16_t logo[] PROGMEM {" + all + "};", ""},
      // Directives: their text is not C, and #if 0 groups are skipped.
      {"apostrophes in directives",
       "#warning don't use this\n#error it's old\n#pragma message(\"x\") // don't\n" + array + "{" + all + "};", ""},
      {"an array inside #if 0", "#if 0\n" + array + wrong + "it's\n#endif\n" + array + "{" + all + "};", ""},
      {"#if 0 ... #else", "#if 0\n" + array + wrong + "#else\n" + array + "{" + all + "};\n#endif\n", ""},
      {"#if 1 ... #else", "#if 1\n" + array + "{" + all + "};\n#else\n" + array + wrong + "#endif\n", ""},
      {"#if 0 ... #elif 1 ... #else",
       "#if 0\n" + array + wrong + "#elif 1\n" + array + "{" + all + "};\n#else\n" + array + wrong + "#endif\n", ""},
      {"nested groups in #if 0", "#if 0\n#if 1\n" + array + wrong + "#else\n" + array + wrong + "#endif\n#endif\n" +
                                     array + "{" + all + "};",
       ""},
      {"#if 0 holds a comment opener", "#if 0\n/* " + array + wrong + "*/\n#endif\n" + array + "{" + all + "};", ""},
      {"an #if that never ends", "#if X\n" + array + "{" + all + "};\n", "the text ends inside an #if group"},
      {"#endif without #if", "#endif\n" + array + "{" + all + "};\n", "line 1: #endif without #if"},
      // Macros are not expanded: where one could change the array, refuse.
      {"a macro as the element type", "#define T uint8_t\nconst T logo[] = {" + all + "};",
       "line 2: 'T' is a macro (defined on line 1)"},
      {"an empty PROGMEM", "#ifndef PROGMEM\n#define PROGMEM\n#endif\nconst uint16_t logo[] PROGMEM = {" + all + "};", ""},
      {"PROGMEM with a body", "#define PROGMEM __attribute__((section(\".progmem.data\")))\nconst uint16_t logo[] PROGMEM = {" + all + "};", ""},
      // A header's size macros are what its pixel function reads: they must
      // be the picture's, whatever the comment above says.
      {"size macros that agree", "#define logo_WIDTH 3\n#define logo_HEIGHT 0x2u\n" + array + "{" + all + "};", ""},
      {"size macros of another name", "#define LCD_WIDTH 320\n#define LCD_HEIGHT 240\n" + array + "{" + all + "};", ""},
      {"size macros that swap the sides", "// Image 3px * 2px.\n#define logo_WIDTH 2\n#define logo_HEIGHT 3\n" + array + "{" + all + "};",
       "line 2: logo_WIDTH is 2, and the picture is 3 pixels wide"},
      {"a height macro that differs", "#define logo_WIDTH 3\n" + array + "{" + all + "};\n#define logo_HEIGHT 1\n",
       "line 3: logo_HEIGHT is 1, and the picture is 2 pixels high"},
      {"a size macro this check cannot read", "#define logo_WIDTH (1 + 2)\n" + array + "{" + all + "};",
       "line 1: logo_WIDTH is not a number this check can read"},
      {"a macro used only in a function", "#define W 3\n" + array + "{" + all + "};\nint w(void) { return W; }\n", ""},
      {"a macro whose braces would end a function", "#define END }\nint f(void) { END\n" + array + "{" + all + "};",
       "'END' is a macro with unbalanced braces"},
      // The declared size must be the count.
      {"[N] agrees", "const uint16_t logo[6] = {" + all + "};", ""},
      {"[N] in hex agrees", "const uint16_t logo[0x6u] = {" + all + "};", ""},
      {"[N] is less", "const uint16_t logo[5] = {" + all + "};",
       "line 1: 'logo' is declared with 5 elements, and its braces hold 6 values (the compiler keeps only the first)"},
      {"[N] is more", "const uint16_t logo[7] = {" + all + "};",
       "'logo' is declared with 7 elements, and its braces hold 6 values (the compiler fills the rest with 0)"},
      {"[N] is an expression", "const uint16_t logo[3 * 2] = {" + all + "};",
       "the size of 'logo' is not a number this check can read"},
      {"two dimensions", "const uint16_t logo[2][3] = {" + all + "};", "'logo' has 2 dimensions"},
      {"an array of pointers", "const uint16_t *logo[] = {" + all + "};", "'logo' is an array of pointers"},
      // Values past 16 bits, however written, and 0 in decimal.
      {"a value past 16 bits with a 16-bit tail", array + "{0x10000" + value(0).substr(2) + ", " + values(1, 6) + "};",
       "line 1: '0x10000" + value(0).substr(2) + "' is not a 16-bit value"},
      {"a decimal past 16 bits", array + "{4294967296" + ", " + values(1, 6) + "};", "is not a 16-bit value"},
      {"a C++14 digit separator", array + "{" + value(0).substr(0, 4) + "'" + value(0).substr(4) + ", " +
                                      values(1, 6) + "};",
       "line 1: a ' inside the number"},
      // The size line: either dimension alone differing is another picture.
      {"the width differs", "// Image 4px * 2px.\n" + array + "{" + all + "};",
       "line 1: the text is for a 4 x 2 picture; this one is 3 x 2"},
      {"the height differs", "// Image 3px * 3px.\n" + array + "{" + all + "};",
       "line 1: the text is for a 3 x 3 picture; this one is 3 x 2"},
  };
  // The element type must hold every 16-bit value.
  for (const char* type : {"uint8_t", "char", "int8_t", "signed char", "unsigned char", "bool", "_Bool", "short",
                           "int16_t", "short int", "byte"})
    cases.push_back({type, std::string("const ") + type + " logo[] = {" + all + "};",
                     std::string("line 1: 'logo' has elements of type ") + type + ", which cannot hold 16-bit values"});
  // Each of these types holds every value from 0 to 0xFFFF, int and long included, so the check
  // takes them, std:: prefix and all.
  for (const char* type : {"uint16_t", "unsigned short", "unsigned short int", "short unsigned", "unsigned", "unsigned int",
                           "int", "long", "unsigned long long", "uint32_t", "std::uint16_t", "uint_least16_t"})
    cases.push_back({type, std::string("static const ") + type + " logo[] = {" + all + "};", ""});
  // A typedef is not followed, so the element type px stays unknown and is refused with a reason
  // rather than guessed.
  cases.push_back({"a type this check does not know", "typedef uint8_t px;\nconst px logo[] = {" + all + "};",
                   "'logo' has elements of type px, which this check does not know to hold 16-bit values"});
  // In one declaration with a comma, every declarator takes the shared type, so logo is a uint8_t
  // array even though a comes first.
  cases.push_back({"the second declarator shares the type", "const uint8_t a = 1, logo[] = {" + all + "};",
                   "'logo' has elements of type uint8_t"});
  // Cases built in the vector above run the same way, whole and in pieces.
  expectVerdicts(cases);
}

// A decimal 0 is zero, not an octal number; 0 is a black pixel's value.
TEST(ArrayCheck, ZeroIsAValue) {
  // makeBmp without a pixel function gives a picture whose values are all 0, as the three matching
  // texts below show.
  Bitmap black;
  ASSERT_FALSE(black.LoadFromBuffer(makeBmp({.width = 2, .height = 1})));
  // 0, 0u, 0x0, 0x0000 and 0U are all the value zero; each text must match.
  for (const char* text : {"const uint16_t a[] = {0, 0};", "const uint16_t a[] = {0u, 0x0};", "const uint16_t a[] = {0x0000, 0U};"}) {
    const CheckResult result = checkArrayText(black, text);
    EXPECT_TRUE(result.match) << text << ": " << result.explanation;
  }
  // A leading 0 followed by more digits is an octal literal in C, and octal is refused as in the
  // "010" case, so "00" fails while the lone "0" passes.
  const CheckResult octal = checkArrayText(black, "const uint16_t a[] = {0, 00};");
  EXPECT_FALSE(octal.match);
  EXPECT_NE(octal.explanation.find("'00' is not a value"), std::string::npos) << octal.explanation;
}

// Two declarators in one declaration split the six values 2 and 4; together they cover the
// picture, and the explanation counts the arrays.
TEST(ArrayCheck, SeveralArraysSayHowMany) {
  const std::string text = "const int a[] = {" + values(0, 2) + "}, b[] = {" + values(2, 6) + "};";
  // A piece as long as the text is one feed.
  const CheckResult result = checkInPieces(text, text.size(), {});
  EXPECT_TRUE(result.match);
  EXPECT_EQ(result.explanation, "all 6 values match (3 x 2 pixels, in 2 arrays)");
}

// Reading may stop at the first difference or stray byte: nothing after it
// can change the verdict, and an endless text must not be read to its end.
TEST(ArrayCheck, StopsTakingTextOnceItHasFailed) {
  // The picture must outlive the checker, which reads it until finish(), so it is kept in a named
  // local here.
  const Bitmap bitmap = picture();
  BitmapRows pixels(bitmap);
  // Constructed with only the pixels, the checker uses default options: the 16-bit format, no byte
  // swap.
  ArrayTextChecker checker(pixels);
  // feed returns true while the text may still match; a comment and an opened array give no
  // verdict yet.
  EXPECT_TRUE(checker.feed("// a comment\nconst int a[] = {"));
  // The first value already differs, since no picture value is 0x0000, so feed returns false at
  // once.
  EXPECT_FALSE(checker.feed("0x0000, "));
  // Once false, feed stays false, even though these values are right.
  EXPECT_FALSE(checker.feed(values(1, 6) + "};"));
  const CheckResult result = checker.finish();
  EXPECT_FALSE(result.match);
  EXPECT_NE(result.explanation.find("line 2: value 0 (pixel 0, 0) differs"), std::string::npos) << result.explanation;
}

// ---- The byte formats

// 9 x 11: rows that end mid-byte in gray4 and the mono formats, and a last
// mono page of 3 rows.
constexpr int kByteWidth = 9;
// With 9 pixels a row, mono rows take 2 bytes, the last holding one pixel and 7 pad bits, so the
// mono picture is 11 x 2 = 22 bytes; gray4 rows take 5 bytes, the last holding one pixel and 4 pad
// bits. MonoPages gives a first page of rows 0 to 7 and a second of rows 8 to 10.
constexpr int kByteHeight = 11;

// noisePixel itself gives each pixel, so neighbouring bytes differ in every format.
Bitmap bytePicture() {
  Bitmap bitmap;
  EXPECT_FALSE(bitmap.LoadFromBuffer(makeBmp({.width = kByteWidth, .height = kByteHeight, .pixel = noisePixel})));
  return bitmap;
}

// The bytes of bytePicture() in the format, as the tool packs them.
std::vector<std::uint8_t> packedBytes(const Reduction& reduction) {
  struct Bytes : ByteSink {
    std::vector<std::uint8_t> bytes;
    void putBytes(std::span<const std::uint8_t> more) override { bytes.insert(bytes.end(), more.begin(), more.end()); }
  } sink;
  const Bitmap bitmap = bytePicture();
  BitmapRows pixels(bitmap);
  packPicture(pixels, reduction, false, sink);
  return sink.bytes;
}

// The tool's text of bytePicture() in the format.
std::string byteText(const Reduction& reduction, const std::string& name = "logo") {
  struct Text : LineSink {
    std::string text;
    void appendLine(std::string_view line) override { (text += line) += '\n'; }
  } sink;
  const Bitmap bitmap = bytePicture();
  BitmapRows pixels(bitmap);
  writeByteArrayText(pixels, sink, reduction, name);
  return sink.text;
}

// Each byte becomes "0x%02X, ", seven characters with the terminator, which fits the 8-byte
// buffer; the list ends in ", ", and the text it goes into closes with "};", a trailing comma the
// checker accepts.
std::string byteList(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char value[8];
  for (const std::uint8_t b : bytes) {
    std::snprintf(value, sizeof value, "0x%02X, ", b);
    text += value;
  }
  return text;
}

// Each format but 5-6-5, which the 16-bit tests above cover, under each dither and with and
// without rounding: the tool's own text must match, read in 7-byte pieces.
TEST(ArrayCheck, EveryFormatsOwnTextMatches) {
  Bitmap bitmap = bytePicture();
  for (const FormatInfo& info : pixelFormats()) {
    if (info.format == PixelFormat::Rgb565) continue;
    for (const Dither dither : {Dither::None, Dither::Ordered, Dither::FloydSteinberg}) {
      for (const bool round : {false, true}) {
        const Reduction reduction{.format = info.format, .round = round, .dither = dither};
        SCOPED_TRACE(std::string(info.name) + " dither " + std::to_string(static_cast<int>(dither)) +
                     (round ? " round" : ""));
        const CheckResult result = checkInPieces(byteText(reduction), 7, {}, reduction, bitmap);
        EXPECT_TRUE(result.match) << result.explanation;
        // The count comes from formatByteCount, so for mono it reads "all 22 bytes match (9 x 11
        // pixels in mono)".
        EXPECT_EQ(result.explanation, "all " + std::to_string(formatByteCount(info.format, kByteWidth, kByteHeight)) +
                                          " bytes match (9 x 11 pixels in " + std::string(info.name) + ")");
      }
    }
  }
}

TEST(ArrayCheck, ByteFormatTexts) {
  const Reduction mono{.format = PixelFormat::Mono};
  const Reduction gray8{.format = PixelFormat::Gray8};
  // 22 bytes: 11 rows of 2 bytes, as kByteHeight's note works out.
  const auto bytes = packedBytes(mono);
  ASSERT_EQ(bytes.size(), 22u);
  const std::string all = byteList(bytes);
  const std::string array = "const uint8_t logo[] = {";
  // XOR flips only the bits in the mask, so the byte surely changes: 0xFF flips all eight, and
  // 0x01 flips the lowest only.
  auto changed = [&](std::size_t index, unsigned mask) {
    auto copy = bytes;
    copy[index] = static_cast<std::uint8_t>(copy[index] ^ mask);
    return array + byteList(copy) + "};";
  };
  // All but the last byte, 21 bytes, so the text ends one byte short of the picture.
  const auto cut = std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1);
  // Floyd-Steinberg dithering spreads errors to later pixels, so this text must differ from an
  // undithered gray4 check somewhere.
  const std::string fsText = byteText({.format = PixelFormat::Gray4, .dither = Dither::FloydSteinberg});

  // Byte 10 is the first of row 5, since each row takes 2 bytes; byte 21 is the last byte of row
  // 10, which holds pixel 8 and 7 pad bits; the mask 0x01 on byte 1 changes only a pad bit, which
  // must still count as a difference.
  std::vector<Case> cases = {
      {"the tool's text without a name", byteText(mono, ""), "", false, mono},
      {"a mono text checked as gray8", byteText(mono), "line 3: the text is in the mono format; this check is for gray8 "
                                                       "(check it with --format mono)", false, gray8},
      {"a mono text checked as rgb565", byteText(mono), "line 3: the text is in the mono format; this check is for rgb565 "
                                                        "(check it with --format mono)"},
      {"a dithered text checked undithered", fsText, " differs: expected 0x", false, {.format = PixelFormat::Gray4}},
      {"a text without a format line: the bytes decide", array + all + "};", "", false, mono},
      {"a format line in other words is a comment", "// Format: 1 bit a pixel\n" + array + all + "};", "", false, mono},
      {"the mono bytes checked as gray8, no format line", array + all + "};", " differs: expected 0x", false, gray8},
      {"the first byte changed", changed(0, 0xFF), "line 1: byte 0 (pixels 0..7, 0) differs", false, mono},
      {"a middle byte changed", changed(10, 0x01), "line 1: byte 10 (pixels 0..7, 5) differs", false, mono},
      {"the last byte changed", changed(21, 0x80), "line 1: byte 21 (pixel 8, 10 and 7 pad bits) differs", false, mono},
      {"a pad bit set", changed(1, 0x01), "byte 1 (pixel 8, 0 and 7 pad bits) differs: expected 0x" , false, mono},
      {"one byte too few", array + byteList(cut) + "};",
       "the text ends after 21 bytes; the picture has 22 in mono (the next is byte 21: pixel 8, 10 and 7 pad bits)",
       false, mono},
      {"one byte too many", array + all + "\n0x00};", "line 2: the text holds more than the picture's 22 bytes in mono",
       false, mono},
      {"a value past 0xFF", array + "0x100, " + all + "};", "line 1: '0x100' is not a byte value (0 to 0xFF)", false, mono},
      {"a decimal past 255", "\n" + array + "256, " + all + "};", "line 2: '256' is not a byte value", false, mono},
      {"[N] agrees", "const uint8_t logo[22] = {" + all + "};", "", false, mono},
      {"[N] is the picture's pixels", "const uint8_t logo[99] = {" + all + "};",
       "'logo' is declared with 99 elements, and its braces hold 22 values", false, mono},
      {"another picture's size", "// Image 9px * 12px.\n// Format: mono, as ever.\n" + array + all + "};",
       "line 1: the text is for a 9 x 12 picture; this one is 9 x 11", false, mono},
      {"a nameless signed char array", "\nsigned char [] = {" + all + "};",
       "line 2: the array has elements of type signed char, which cannot hold byte values such as 0xFF "
       "(uint8_t, unsigned char do)", false, mono},
      {"a type this check does not know", "typedef uint8_t px;\nconst px logo[] = {" + all + "};",
       "'logo' has elements of type px, which this check does not know to hold byte values (uint8_t, unsigned char do)",
       false, mono},
  };
  // Every byte value fits; the 16-bit types of the 5-6-5 check hold them too.
  for (const char* type : {"uint8_t", "unsigned char", "uint_least8_t", "byte", "uint16_t", "unsigned short", "short",
                           "int16_t", "unsigned", "int", "uint32_t", "std::uint8_t"})
    cases.push_back({type, std::string("static const ") + type + " logo[] PROGMEM = {" + all + "};", "", false, mono});
  // These types cannot hold 0xFF, signed char and int8_t stopping at 127 and bool holding only 0
  // and 1, so a byte array of them is refused even when every value would fit.
  for (const char* type : {"signed char", "int8_t", "bool", "int_least8_t", "prog_int8_t"})
    cases.push_back({type, std::string("const ") + type + " logo[] = {" + all + "};",
                     std::string("line 1: 'logo' has elements of type ") + type + ", which cannot hold byte values",
                     false, mono});
  // Plain char is refused with its own reason: its signedness depends on the compiler, so 0xFF may
  // not fit.
  for (const char* type : {"char", "prog_char"})
    cases.push_back({type, std::string("const ") + type + " logo[] = {" + all + "};",
                     std::string("line 1: 'logo' has elements of type ") + type +
                         ", which is signed on many compilers and then cannot hold byte values such as 0xFF",
                     false, mono});
  // The byte cases are checked against the 9 x 11 picture their bytes were packed from.
  expectVerdicts(cases, bytePicture());
}

// Where each byte lies, as a difference names it.
TEST(ArrayCheck, ByteFormatsNameTheirPixels) {
  // Each index is a position in the format's values; the text is what a difference at that index
  // names. With 9 pixels a row, 5-6-5 index 10 is 9 + 1, so pixel 1 of row 1; rgb888 has 27 bytes
  // a row, so index 29 is the third byte, blue, of pixel 0, row 1; rgb332 index 98 is 10 x 9 + 8,
  // pixel 8 of row 10.
  const struct {
    PixelFormat format;
    std::uint64_t index;
    const char* place;
  } cases[] = {
      {PixelFormat::Rgb565, 10, "pixel 1, 1"},
      {PixelFormat::Rgb888, 0, "red of pixel 0, 0"},
      {PixelFormat::Rgb888, 29, "blue of pixel 0, 1"},
      {PixelFormat::Rgb332, 98, "pixel 8, 10"},
      {PixelFormat::Gray8, 9, "pixel 0, 1"},
      {PixelFormat::Gray4, 3, "pixels 6..7, 0"},
      {PixelFormat::Gray4, 4, "pixel 8, 0 and 4 pad bits"},
      {PixelFormat::Gray4, 5, "pixels 0..1, 1"},
      {PixelFormat::Mono, 2, "pixels 0..7, 1"},
      {PixelFormat::MonoLsb, 3, "pixel 8, 1 and 7 pad bits"},
      {PixelFormat::MonoPages, 8, "page 0, column 8: pixels 8, 0..7"},
      {PixelFormat::MonoPages, 12, "page 1, column 3: pixels 3, 8..10 and 5 pad bits"},
  };
  // The gray4 rows take 5 bytes, so index 4 is pixel 8 with 4 pad bits and index 5 starts row 1. A
  // MonoPages page has 9 columns, so index 12 is column 3 of page 1, rows 8 to 10, leaving 5 of
  // its 8 bits as pad.
  const Bitmap bitmap = bytePicture();
  for (const auto& c : cases) {
    BitmapRows pixels(bitmap);
    // Only the format is set in the Reduction.
    const PictureValues values(pixels, {.format = c.format}, false);
    EXPECT_EQ(values.place(c.index), c.place) << formatInfo(c.format).name << " " << c.index;
  }
  // One pixel a row: the rest of each byte, or of a page of one row, is pad.
  Bitmap narrow;
  // A 1 x 9 picture puts one pixel in each mono byte, so byte 8 is row 8 with 7 pad bits; with
  // MonoPages it has one column, so byte 1 is page 1, which holds only row 8.
  ASSERT_FALSE(narrow.LoadFromBuffer(makeBmp({.width = 1, .height = 9})));
  BitmapRows pixels(narrow);
  EXPECT_EQ(PictureValues(pixels, {.format = PixelFormat::Mono}, false).place(8), "pixel 0, 8 and 7 pad bits");
  EXPECT_EQ(PictureValues(pixels, {.format = PixelFormat::MonoPages}, false).place(1),
            "page 1, column 0: pixel 0, 8 and 7 pad bits");
}

}  // namespace
}  // namespace bmp565::testing
