// The array checker against hand-written and hostile texts: what counts as
// the array, what counts as a value, and that a text fed in pieces of any
// size gets the verdict it gets whole.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "check/array_check.h"
#include "bmp_builder.h"
#include "read/bmp_reader.h"
#include "picture_to_array.h"
#include "read/pixel_source.h"

namespace bmp565::testing {
namespace {

constexpr int kWidth = 3;
constexpr int kHeight = 2;

// No value is 0x0000 or the same with its bytes exchanged, so that a
// stand-in 0x0000 or a swapped text always differs at value 0.
Rgb pixelAt(int x, int y) { return noisePixel(x + 1, y + 7); }

Bitmap picture() {
  Bitmap bitmap;
  EXPECT_FALSE(bitmap.LoadFromBuffer(makeBmp({.width = kWidth, .height = kHeight, .pixel = pixelAt})));
  return bitmap;
}

// Value i of the picture as the tool writes it: "0x1A2B".
std::string value(int i) { return valueText(pixelAt(i % kWidth, i / kWidth)).substr(0, 6); }

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Values from..to-1, comma-separated.
std::string values(int from, int to, const std::string& separator = ", ") {
  std::string text;
  for (int i = from; i < to; ++i) text += (i > from ? separator : "") + value(i);
  return text;
}

std::string decimal(int i) { return std::to_string(std::stoul(value(i), nullptr, 16)); }

std::string toolText(const ArrayOptions& options = {}) {
  struct Text : LineSink {
    std::string text;
    void appendLine(std::string_view line) override { (text += line) += '\n'; }
  } sink;
  writeArrayText(picture(), sink, options);
  return sink.text;
}

CheckResult checkInPieces(const std::string& text, std::size_t pieceSize, const ArrayOptions& options) {
  const Bitmap bitmap = picture();
  BitmapRows pixels(bitmap);
  ArrayTextChecker checker(pixels, options);
  for (std::size_t at = 0; at < text.size(); at += pieceSize) checker.feed(std::string_view(text).substr(at, pieceSize));
  return checker.finish();
}

struct Case {
  const char* name;
  std::string text;
  std::string says;  // empty: the text matches
  bool swap = false;
};

TEST(ArrayCheck, ReadsTheTextAsC) {
  const std::string all = values(0, 6);
  const std::string array = "static unsigned int logo[] PROGMEM = ";
  std::string crlf;
  for (const char c : toolText()) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ArrayOptions options{.name = "", .swapBytes = c.swap};
    const CheckResult whole = checkInPieces(c.text, c.text.size() + 1, options);
    EXPECT_EQ(whole.match, c.says.empty()) << whole.explanation;
    if (!c.says.empty()) {
      EXPECT_NE(whole.explanation.find(c.says), std::string::npos) << whole.explanation;
    }
    // A piece may end anywhere: inside a value, a comment, a splice, a CRLF.
    for (const std::size_t size : {1u, 2u, 5u}) {
      const CheckResult pieces = checkInPieces(c.text, size, options);
      EXPECT_EQ(pieces.match, whole.match) << size;
      EXPECT_EQ(pieces.explanation, whole.explanation) << size;
    }
  }
}

TEST(ArrayCheck, SeveralArraysSayHowMany) {
  const std::string text = "const int a[] = {" + values(0, 2) + "}, b[] = {" + values(2, 6) + "};";
  const CheckResult result = checkInPieces(text, text.size(), {});
  EXPECT_TRUE(result.match);
  EXPECT_EQ(result.explanation, "all 6 values match (3 x 2 pixels, in 2 arrays)");
}

// Reading may stop at the first difference or stray byte: nothing after it
// can change the verdict, and an endless text must not be read to its end.
TEST(ArrayCheck, StopsTakingTextOnceItHasFailed) {
  const Bitmap bitmap = picture();
  BitmapRows pixels(bitmap);
  ArrayTextChecker checker(pixels);
  EXPECT_TRUE(checker.feed("// a comment\nconst int a[] = {"));
  EXPECT_FALSE(checker.feed("0x0000, "));
  EXPECT_FALSE(checker.feed(values(1, 6) + "};"));
  const CheckResult result = checker.finish();
  EXPECT_FALSE(result.match);
  EXPECT_NE(result.explanation.find("line 2: value 0 (pixel 0, 0) differs"), std::string::npos) << result.explanation;
}

}  // namespace
}  // namespace bmp565::testing
