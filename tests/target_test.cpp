// Array names, the headers of --target avr and --target arm, and the tool's
// options around them. (That the headers build and read back right on the
// microcontrollers is shown by avr/simulate.sh and compile_test.sh.)
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <vector>

#include "bmp_builder.h"
#include "write/header_parts.h"
#include "tool_run.h"
#include "write/byte_lines.h"
#include "write/names.h"
#include "picture_to_array.h"
#include "write/target_header.h"

namespace bmp565::testing {
namespace {

namespace fs = std::filesystem;

// Each name is checked two ways. nameProblem must give an empty text for an accepted name, and
// otherwise a text that contains the case's fragment. isCIdentifier must also agree with
// nameProblem on every case. Trailing-underscore and case-changed names (int_, linux_, PORTB_,
// Std, Min, f) show that a near miss of a refused name passes.
TEST(Names, AcceptedOrRefusedWithTheReason) {
  struct Case {
    const char* name;
    const char* refusal;  // part of nameProblem's answer; empty: accepted
  };
  // The refusals are grouped by reason. They cover empty, not an identifier (leading digit,
  // hyphen, a non-ASCII byte), keyword, reserved spelling, compiler macro, and the header's own x
  // and y parameters. They also cover main, library names, and names whose derived macros would
  // clash: INT8 refused because INT8_WIDTH is named, and SIGNATURE because SIGNATURE_0 is named.
  const Case cases[] = {
      {"logo", ""},
      {"Logo_64x32", ""},
      {"_x1", ""},
      {"uint16", ""},
      {"picture_pixel", ""},
      {"int_", ""},
      {"linux_", ""},
      {"xy", ""},
      {"", "empty"},
      {"8x8", "not a valid C identifier"},
      {"logo-64", "not a valid C identifier"},
      {"l\xC3\xB3go", "not a valid C identifier"},
      {"int", "keyword"},
      {"class", "keyword"},
      {"restrict", "keyword"},
      {"typeof", "keyword"},
      {"char8_t", "keyword"},
      {"_Atomic", "reserved"},
      {"_Generic", "reserved"},
      {"_Static_assert", "reserved"},
      {"_Thread_local", "reserved"},
      {"_Noreturn", "reserved"},
      {"_Alignas", "reserved"},
      {"_Alignof", "reserved"},
      {"__logo", "reserved"},
      {"_Logo", "reserved"},
      {"linux", "macro the compilers define"},
      {"unix", "macro the compilers define"},
      {"i386", "macro the compilers define"},
      {"AVR", "macro the compilers define"},
      {"x", "parameter of the header's x_pixel(x, y)"},
      {"y", "parameter"},
      {"main", "main function"},
      {"uint16_t", "C library or avr-libc"},
      {"size_t", "C library or avr-libc"},
      {"INT8_MAX", "C library or avr-libc"},
      {"UINTMAX_C", "C library or avr-libc"},
      {"PRIx16", "C library or avr-libc"},
      {"NULL", "C library or avr-libc"},
      {"PROGMEM", "C library or avr-libc"},
      {"PSTR", "C library or avr-libc"},
      {"pgm_read_word", "C library or avr-libc"},
      {"memcpy_P", "C library or avr-libc"},
      {"INT8", "INT8_WIDTH"},
      {"SIZE", "SIZE_WIDTH"},
      {"UINT_LEAST16", "UINT_LEAST16_WIDTH"},
      // avr-libc's program-memory variants of the string functions
      {"strlen_PF", "C library or avr-libc"},
      {"logo_PF", "C library or avr-libc"},
      {"logo_PFX", ""},
      {"std", "the C++ standard library's namespace"},
      {"Std", ""},
      // registers, bits and fuses of <avr/io.h>, for the part of a firmware
      {"PORTB", "is a macro of avr-libc's <avr/io.h>"},
      {"SREG", "is a macro of avr-libc's"},
      {"SPDR", "is a macro of avr-libc's"},
      {"SP", "is a macro of avr-libc's"},
      {"RAMEND", "is a macro of avr-libc's"},
      {"FUSES", "is a macro of avr-libc's"},
      {"PB0", "is a macro of avr-libc's"},
      {"ADCL", "is a macro of avr-libc's"},
      {"SLEEP_MODE_IDLE", "is a macro of avr-libc's"},
      {"UDR3", "is a macro of avr-libc's"},           // ATmega2560 only
      {"USIDR", "is a macro of avr-libc's"},          // ATtiny parts only
      {"PORTA_DIR", "is a macro of avr-libc's"},      // ATxmega parts only
      {"SIGNATURE", "would declare SIGNATURE_0, a macro of avr-libc's"},
      {"PORTB_", ""},
      {"SIGNATURE_", ""},
      // the Arduino core's
      {"F", "is a macro of the Arduino core"},
      {"min", "is a macro of the Arduino core"},
      {"max", "is a macro of the Arduino core"},
      {"HIGH", "is a macro of the Arduino core"},
      {"LED_BUILTIN", "is a macro of the Arduino core"},
      {"A0", "Arduino core (or one of its pin names)"},
      {"f", ""},
      {"Min", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole refusal text is kept so that a failed find below can print it.
    const std::string problem = nameProblem(c.name);
    EXPECT_EQ(isCIdentifier(c.name), problem.empty());
    // An empty fragment marks an accepted name. Any other fragment need only be a substring of the
    // message, so a case can quote just the part that names the reason.
    if (*c.refusal == '\0') {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.refusal), std::string::npos) << problem;
    }
  }
}

// The cases trace the repair. A run of characters outside an identifier becomes one underscore, so
// "my logo (2)" gives my_logo_2 and "caf\xC3\xA9 noir" gives caf_noir. Leading and trailing
// underscores drop, so "_Bool" gives Bool. A leading digit takes "image_", as in 8x8 to image_8x8.
// A refused name gains a trailing underscore, as in int to int_.
TEST(Names, NamedRepairsAStem) {
  struct Case {
    const char* stem;
    int place;
    const char* name;
  };
  // The place only shows when nothing usable is left: "---" at place 7 gives image_7 and "" at
  // place 1 gives image_1. A Cyrillic stem followed by -64 keeps just its digits, so the image_
  // prefix is added to 64 and the place is not used.
  const Case cases[] = {
      {"logo", 1, "logo"},
      {"logo-64x32", 1, "logo_64x32"},
      {"my logo (2)", 1, "my_logo_2"},
      {"logo--64", 1, "logo_64"},
      {"a_-_b", 1, "a_b"},
      {"_logo_", 1, "logo"},
      {"__init", 1, "init"},
      {"_Bool", 1, "Bool"},
      {"8x8", 1, "image_8x8"},
      {"\xD0\xBB\xD0\xBE\xD0\xB3\xD0\xBE", 3, "image_3"},          // a Cyrillic stem
      {"\xD0\xBB\xD0\xBE\xD0\xB3\xD0\xBE-64", 2, "image_64"},      // its digits are left
      {"caf\xC3\xA9 noir", 1, "caf_noir"},
      {"---", 7, "image_7"},
      {"", 1, "image_1"},
      {"int", 1, "int_"},
      {"linux", 1, "linux_"},
      {"x", 1, "x_"},
      {"main", 1, "main_"},
      {"uint16_t", 1, "uint16_t_"},
      {"INT8", 1, "INT8_"},
      {"PORTB", 1, "PORTB_"},
      {"std", 1, "std_"},
      {"SIGNATURE", 1, "SIGNATURE_"},
      {"min", 1, "min_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stem);
    const std::string name = identifierFromStem(c.stem, c.place);
    EXPECT_EQ(name, c.name);
    // Every repaired name must also pass isCIdentifier, so the repair never yields a name the
    // checks above would refuse.
    EXPECT_TRUE(isCIdentifier(name));
  }
}

// These pairs cover every kind of clash. Two names clash when they are equal, when one is the
// other plus "_" and digits only (logo_0, logo_10, but not logo_0a), or plus _WIDTH, _HEIGHT or
// _pixel. They also clash when one is the other's include guard BMP565_NAME_H. Lower-case
// logo_width, logo1 against logo_1, and logo against BMP565_logo_H_ do not clash.
TEST(Names, HeadersCollideWhenOneDeclaresTheOthersName) {
  struct Case {
    const char* a;
    const char* b;
    bool collide;
  };
  const Case cases[] = {
      {"logo", "logo", true},          {"logo", "logo_0", true},      {"logo_12", "logo", true},
      {"logo", "logo_WIDTH", true},    {"logo_HEIGHT", "logo", true}, {"logo", "logo_pixel", true},
      {"logo", "logo2", false},        {"logo", "logo_", false},      {"logo", "logo_0a", false},
      {"logo", "logo_width", false},   {"logo", "Logo", false},       {"logo_0", "logo_1", false},
      {"logo", "logo10", false},       {"logo", "logo_10", true},     {"logo1", "logo_1", false},
      {"logo", "BMP565_logo_H", true}, {"BMP565_logo_H", "logo", true}, {"logo", "BMP565_logo", false},
      {"logo", "BMP565_logo_H_", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    // Several pairs appear in both orders, so namesCollide must answer the same whichever name
    // comes first.
    EXPECT_EQ(namesCollide(c.a, c.b), c.collide);
  }
}

// This is a LineSink that keeps each appended line as its own string, so the tests can compare
// what the writers emit line by line.
struct Lines : LineSink {
  std::vector<std::string> lines;
  void appendLine(std::string_view line) override { lines.emplace_back(line); }
};

// The guard's hash is the text's, however the text comes in pieces (a
// value line's writer hands it over in buffers of its own sizes), and any
// one byte changed, or one more, changes it.
TEST(HeaderGuard, HashOfTheTextWhateverItsPieces) {
  // The text is a fixed 300 bytes that repeat only every 43 characters, so no piece size lines up
  // with a repeat.
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>('0' + (i * 7) % 43);
  // The text is fed in pieces of `piece` bytes, where substr shortens the last piece. For example,
  // 300 bytes in pieces of 7 gives 42 pieces of 7 and one of 6. The lines HashingSink passes on
  // are not examined here.
  const auto hashOf = [](std::string_view whole, std::size_t piece) {
    Lines ignored;
    HashingSink sink(ignored);
    for (std::size_t at = 0; at < whole.size(); at += piece) sink.add(whole.substr(at, piece));
    return sink.hash();
  };
  const std::uint32_t whole = hashOf(text, text.size());
  // The piece sizes 7, 8 and 9 sit around an eight-byte boundary, while 1 and 64 are the extremes.
  // Each must hash the same as the text handed over whole.
  for (const std::size_t piece : {1u, 3u, 7u, 8u, 9u, 64u}) EXPECT_EQ(hashOf(text, piece), whole) << piece;
  // A flip of the low bit at the first byte, at either side of the eight-byte boundary, and at the
  // last byte must each change the hash.
  for (const std::size_t at : {0u, 7u, 8u, 299u}) {
    std::string changed = text;
    changed[at] ^= 1;
    EXPECT_NE(hashOf(changed, 5), whole) << at;
  }
  // One more zero byte changes the hash, so the length counts, not only the bytes that are not
  // zero.
  EXPECT_NE(hashOf(text + '\0', 5), whole);
  EXPECT_NE(hashOf(text.substr(0, 296), 5), hashOf(text.substr(0, 297), 5));
}

// The values of every array, in order, and how many each array holds.
struct ArrayValues {
  // These are the hex values of all arrays in the order they were found.
  std::vector<std::string> values;
  // There is one count per opened array, and the counts together add up to values.size().
  std::vector<std::size_t> perArray;
};

// `digits`: 4 for 5-6-5 values, 2 for bytes.
// The "0xHHHH, " values (`digits` upper-case hex digits) of a line, left to
// right, as a search for the pattern again and again past each would find
// them.
std::vector<std::string> hexValuesIn(const std::string& line, std::size_t digits) {
  // The pattern is exactly 2 + digits + 2 characters, so 8 for "0xHHHH, " and 6 for "0xHH, ".
  // Lower-case hex digits do not match. A value counts only when ", " follows it.
  const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  const std::size_t size = 2 + digits + 2;
  std::vector<std::string> values;
  // A match jumps past itself and anything else moves one character on, so matches never overlap.
  for (std::size_t i = 0; i + size <= line.size();) {
    const std::string_view at(line.data() + i, size);
    if (at.starts_with("0x") && at.ends_with(", ") && std::all_of(at.begin() + 2, at.end() - 2, isHex)) {
      values.emplace_back(at);
      i += size;
    } else {
      ++i;
    }
  }
  return values;
}

// An array opens at a line that is just "{" after a line ending in " = ", as in "const uint16_t
// logo[] = " then "{". It closes at "};". Hex text outside arrays, such as in comments, is
// ignored.
ArrayValues valuesOf(const std::vector<std::string>& lines, int digits = 4) {
  ArrayValues found;
  bool inArray = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line == "{" && i > 0 && lines[i - 1].ends_with(" = ")) {
      inArray = true;
      found.perArray.push_back(0);
    } else if (line == "};") {
      inArray = false;
    } else if (inArray) {
      for (auto& value : hexValuesIn(line, static_cast<std::size_t>(digits))) {
        found.values.push_back(std::move(value));
        // back() always exists here, because inArray is only set right after a push_back.
        ++found.perArray.back();
      }
    }
  }
  return found;
}

// Every header holds the classic text's values in the same order, in arrays
// that avr-gcc takes (at most 16,383 values each), 14 values a line.
TEST(TargetHeader, HoldsThePicturesValuesInArraysTheCompilerTakes) {
  // The avr cap is values*2 <= 32767, so 16,383 values per array. A 127 x 129 picture is 16,383
  // values and fits in one array. A 128 x 128 picture is 16,384 and needs two. arm keeps one array
  // even at 128 x 160.
  struct Case {
    int width, height;
    Target target;
    bool swap;
    std::size_t arrays;
  };
  const Case cases[] = {
      {33, 21, Target::Avr, false, 1},     {127, 129, Target::Avr, true, 1},  {128, 128, Target::Avr, false, 2},
      {91, 181, Target::Avr, true, 3},     {128, 160, Target::Avr, false, 3}, {128, 160, Target::Arm, true, 1},
      {1, 1, Target::Arm, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) +
                 (c.target == Target::Avr ? " avr" : " arm") + (c.swap ? " swapped" : ""));
    // The BMP file is written and loaded again, so both writers read the same decoded picture.
    const auto file = writeTempFile("picture.bmp", makeBmp({.width = c.width, .height = c.height, .pixel = noisePixel}));
    Bitmap picture;
    // LoadFromFile is expected to return false when the freshly written file loads.
    ASSERT_FALSE(picture.LoadFromFile(file.string()));
    Lines classic, header;
    writeArrayText(picture, classic, {.name = "logo", .swapBytes = c.swap});
    BitmapRows pixels(picture);
    writeTargetHeader(pixels, header, c.target, {.name = "logo", .swapBytes = c.swap});

    const ArrayValues expected = valuesOf(classic.lines);
    const ArrayValues found = valuesOf(header.lines);
    EXPECT_EQ(found.values, expected.values);
    EXPECT_EQ(found.perArray.size(), c.arrays);
    if (c.target == Target::Avr) {
      // Each value here is two bytes, so this checks the array's byte size against the avr limit.
      for (const auto count : found.perArray) EXPECT_LE(count * 2, 32767u);
    }
    for (const auto& line : header.lines) {
      if (line.starts_with("0x")) {
        // At 14 values of eight characters ("0xHHHH, ") a line, no value line can run longer than
        // 112 characters.
        EXPECT_LE(line.size(), 14u * 8u) << line;
      }
    }

    EXPECT_EQ(header.lines[0], classic.lines[0]);  // "// Image Wpx * Hpx."
    EXPECT_EQ(header.lines[1], "// ");
    const auto has = [&](const std::string& wanted) {
      return std::find(header.lines.begin(), header.lines.end(), wanted) != header.lines.end();
    };
    EXPECT_TRUE(has("#define logo_WIDTH " + std::to_string(c.width)));
    EXPECT_TRUE(has("#define logo_HEIGHT " + std::to_string(c.height)));
    EXPECT_TRUE(has("static inline uint16_t logo_pixel(uint16_t x, uint16_t y)"));
    EXPECT_TRUE(has("#include <stdint.h>"));
    // The program-memory header is included for avr only.
    EXPECT_EQ(has("#include <avr/pgmspace.h>"), c.target == Target::Avr);
    // The last line must close the include guard.
    EXPECT_EQ(header.lines.back(), "#endif");
  }
}

// A byte format's header holds the bytes of the format's array text in the
// same order, in arrays avr-gcc takes (at most 32,767 bytes; rgb888's parts
// never cut a pixel's three bytes), and NAME_pixel returns the format's type.
TEST(TargetHeader, HoldsAByteFormatsBytesInArraysTheCompilerTakes) {
  // At the 32,767-byte limit, a 181 x 181 gray8 picture is 32,761 bytes and stays one array. A 182
  // x 181 rgb332 picture is 32,942 bytes and is split. For rgb888, 150 x 110 pixels times three
  // bytes is 49,500.
  struct Case {
    int width, height;
    PixelFormat format;
    Target target;
    std::size_t arrays;
    const char* type;
  };
  const Case cases[] = {
      {33, 21, PixelFormat::Gray4, Target::Avr, 1, "uint8_t"},
      {150, 110, PixelFormat::Rgb888, Target::Avr, 3, "uint32_t"},  // 49,500 bytes
      {181, 181, PixelFormat::Gray8, Target::Avr, 1, "uint8_t"},     // 32,761 bytes: one array
      {182, 181, PixelFormat::Rgb332, Target::Avr, 3, "uint8_t"},    // 32,942 bytes: split
      {1000, 300, PixelFormat::Mono, Target::Avr, 3, "uint8_t"},     // 37,500 bytes
      {91, 61, PixelFormat::MonoPages, Target::Arm, 1, "uint8_t"},
      {7, 9, PixelFormat::MonoLsb, Target::Arm, 1, "uint8_t"},
      {300, 240, PixelFormat::Rgb888, Target::Arm, 1, "uint32_t"},
  };
  for (const auto& c : cases) {
    const std::string label = std::to_string(c.width) + " x " + std::to_string(c.height) + " " +
                              std::string(formatInfo(c.format).name) + (c.target == Target::Avr ? " avr" : " arm");
    SCOPED_TRACE(label);
    const auto file = writeTempFile("bytes.bmp", makeBmp({.width = c.width, .height = c.height, .pixel = noisePixel}));
    Bitmap picture;
    ASSERT_FALSE(picture.LoadFromFile(file.string()));
    Lines text, header;
    BitmapRows forText(picture);
    // The text writer and the header writer each get their own BitmapRows over the same picture.
    writeByteArrayText(forText, text, Reduction{c.format}, "logo");
    BitmapRows forHeader(picture);
    writeTargetHeader(forHeader, header, c.target, {.name = "logo"}, Reduction{c.format});

    const ArrayValues expected = valuesOf(text.lines, 2);
    const ArrayValues found = valuesOf(header.lines, 2);
    // The byte count found must match formatByteCount. For example, mono at 1000 x 300 is 300,000
    // bits, or 37,500 bytes.
    EXPECT_EQ(found.values.size(), formatByteCount(c.format, c.width, c.height));
    EXPECT_EQ(found.values, expected.values);
    EXPECT_EQ(found.perArray.size(), c.arrays);
    for (std::size_t part = 0; part < found.perArray.size(); ++part) {
      if (c.target == Target::Avr) {
        EXPECT_LE(found.perArray[part], 32767u);
      }
      if (c.format == PixelFormat::Rgb888) {
        // Each rgb888 part must hold whole pixels, so its byte count must be a multiple of three.
        EXPECT_EQ(found.perArray[part] % 3, 0u);
      }
    }
    const auto has = [&](const std::string& wanted) {
      return std::find(header.lines.begin(), header.lines.end(), wanted) != header.lines.end();
    };
    EXPECT_EQ(header.lines[2], formatLine(c.format));
    EXPECT_TRUE(has(std::string("static inline ") + c.type + " logo_pixel(uint16_t x, uint16_t y)"));
    EXPECT_TRUE(has("#define logo_WIDTH " + std::to_string(c.width)));
    // headerNames lists three names more than there are arrays, for the same picture, target and
    // format.
    EXPECT_EQ(headerNames("logo", c.target, c.format, c.width, c.height).size(), c.arrays + 3);
  }
}

// A 3 x 2 noise BMP is written into its own subfolder, which is created first. This lets two
// inputs of a batch share a file name in different folders, or differ only in ways the name repair
// erases.
fs::path pictureIn(const std::string& folder, const std::string& name) {
  fs::create_directories(testTempDir() / folder);
  return writeTempFile(folder + "/" + name, makeBmp({.width = 3, .height = 2, .pixel = noisePixel}));
}

// A refused command must exit with status 64, print nothing on standard output, and say the case's
// text on standard error. It must also leave the output folder, emptied before the loop, without a
// file.
TEST(TargetTool, UsageErrorsWriteNothing) {
  const std::string logo = quoted(pictureIn("a", "logo-64.bmp").string());
  const std::string logo2 = quoted(pictureIn("b", "logo_64.bmp").string());
  const std::string plain = quoted(pictureIn("a", "logo.bmp").string());
  const std::string part = quoted(pictureIn("a", "logo_0.bmp").string());
  const std::string width = quoted(pictureIn("a", "logo_WIDTH.bmp").string());
  const std::string guard = quoted(pictureIn("a", "BMP565_logo_H.bmp").string());
  const fs::path out = testTempDir() / "out";
  fs::remove_all(out);
  fs::create_directory(out);
  // Batch cases write into `out`, so the emptiness check covers them too.
  const std::string dir = "-d " + quoted(out.string()) + " ";
  struct Case {
    std::string args;
    std::string says;
  };
  // logo-64.bmp and logo_64.bmp both repair to logo_64, which is refused with --named as well as
  // with --target. logo and logo_0, logo_WIDTH and logo, and the guard name are refused only as a
  // --target batch.
  const Case cases[] = {
      {"--target avr -", "--target needs --name NAME for standard input"},
      {"--target avr -o x.h -", "--target needs --name NAME for standard input"},
      {"--target pic " + plain, "--target: unknown target 'pic'; it takes avr or arm"},
      {"--target", "needs a value"},
      {"--name int " + plain, "'int' is not a valid C identifier: it is a keyword of C or C++; 'int_' would do"},
      {"--name _Atomic " + plain, "reserved"},
      {"--name linux --target arm " + plain, "'linux' is a macro the compilers define; 'linux_' would do"},
      {"--name 8x8 " + plain, "not a valid C identifier"},
      {dir + "--named " + logo + " " + logo2, "would both get the array name 'logo_64'"},
      {dir + "--target avr " + logo + " " + logo2, "would both get the array name 'logo_64'"},
      {dir + "--target avr " + plain + " " + part, "the array names 'logo' and 'logo_0', whose headers collide"},
      {dir + "--target arm " + width + " " + plain, "the array names 'logo_WIDTH' and 'logo'"},
      {dir + "--target avr " + plain + " " + guard, "the array names 'logo' and 'BMP565_logo_H', whose headers collide"},
      {"--target avr --name PORTB " + plain,
       "--name: 'PORTB' is a macro of avr-libc's <avr/io.h> or <avr/pgmspace.h> (a register, bit or fuse name); "
       "'PORTB_' would do"},
      {"--target avr --name SIGNATURE " + plain, "would declare SIGNATURE_0, a macro of avr-libc's"},
      {"--target arm --name std " + plain, "'std' is the C++ standard library's namespace; 'std_' would do"},
      {"--target avr --name F " + plain, "'F' is a macro of the Arduino core (or one of its pin names); 'F_' would do"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun run = runTool(c.args);
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(out));
  }
  // Alone in a batch, or without --target, logo and logo_0 are fine.
  EXPECT_EQ(runTool(dir + "--named " + plain + " " + part).status, 0);
}

// The header files keep each picture's stem, while the names inside are repaired. 8x8 gives
// image_8x8. The Cyrillic stem is the second input and has no usable character, so it becomes
// image_2. int and PORTB gain an underscore for both targets.
TEST(TargetTool, NamesEveryHeaderOfABatch) {
  const fs::path out = testTempDir() / "named";
  fs::create_directory(out);
  const std::string inputs = quoted(pictureIn("n", "8x8.bmp").string()) + " " +
                             quoted(pictureIn("n", "\xD0\xBB\xD0\xBE\xD0\xB3\xD0\xBE.bmp").string()) + " " +
                             quoted(pictureIn("n", "int.bmp").string()) + " " +
                             quoted(pictureIn("n", "PORTB.bmp").string());
  for (const char* target : {"avr", "arm"}) {
    SCOPED_TRACE(target);
    const ToolRun run = runTool(std::string("--target ") + target + " -d " + quoted(out.string()) + " " + inputs);
    ASSERT_EQ(run.status, 0) << run.err;
    // The width is 3, because pictureIn always writes a 3 x 2 picture.
    EXPECT_NE(readTextFile(out / "8x8.h").find("#define image_8x8_WIDTH 3\n"), std::string::npos);
    EXPECT_NE(readTextFile(out / "\xD0\xBB\xD0\xBE\xD0\xB3\xD0\xBE.h").find("uint16_t image_2_pixel("), std::string::npos);
    EXPECT_NE(readTextFile(out / "PORTB.h").find("const uint16_t PORTB_[] = \n{\n0x"), std::string::npos);
    EXPECT_NE(readTextFile(out / "int.h").find("const uint16_t int_[] = \n{\n0x"), std::string::npos);
  }
  // Standard input takes --name; the classic text is untouched by --target's
  // absence.
  const fs::path picture = pictureIn("n", "stdin.bmp");
  // With --name, standard input's header goes to standard output, under the given name.
  const ToolRun named = runTool("--target arm --name logo -", readingFrom(picture.string()));
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_NE(named.out.find("const uint16_t logo[] = \n{\n0x"), std::string::npos);
  // Without --target, reading the picture from standard input prints the same text as naming the
  // file.
  EXPECT_EQ(runTool("-", readingFrom(picture.string())).out, runTool(quoted(picture.string())).out);
}

// --check reads every text the tool writes, the split form's arrays in
// order included, and ignores the lines around them.
TEST(TargetTool, CheckReadsEveryHeader) {
  // A 91 x 181 picture is split into several arrays on avr, while 33 x 21 on avr and 91 x 181 on
  // arm stay one array. This covers both the split form and the single array.
  const fs::path picture =
      writeTempFile("split.bmp", makeBmp({.width = 91, .height = 181, .topDown = true, .pixel = noisePixel}));
  const fs::path small = writeTempFile("small.bmp", makeBmp({.width = 33, .height = 21, .pixel = noisePixel}));
  for (const auto& [file, target] : {std::pair{picture, "avr"}, std::pair{small, "avr"}, std::pair{picture, "arm"}}) {
    SCOPED_TRACE(file.filename().string() + " " + target);
    const fs::path text = testTempDir() / "header.h";
    ASSERT_EQ(runTool(std::string("--target ") + target + " --swap-bytes -o " + quoted(text.string()) + " " +
                      quoted(file.string()))
                  .status,
              0);
    // --check must be given the same --swap-bytes the header was written with in order to accept
    // it.
    const ToolRun good = runTool("--swap-bytes --check " + quoted(text.string()) + " " + quoted(file.string()));
    EXPECT_EQ(good.status, 0) << good.err;
    // The last value of the text, in the last array, made wrong.
    std::string header = readTextFile(text);
    // The last "0x" before the last "};" is the final value of the final array. Its four digits
    // become FFFF, or 0000 if they already were FFFF, so the value surely changes.
    const auto last = header.rfind("0x", header.rfind("};"));
    header.replace(last + 2, 4, header.substr(last + 2, 4) == "FFFF" ? "0000" : "FFFF");
    // The changed text is written back through writeTempFile, which takes bytes, so it is handed
    // over as a std::byte vector.
    const auto* bytes = reinterpret_cast<const std::byte*>(header.data());
    const fs::path wrong = writeTempFile("wrong.h", std::vector<std::byte>(bytes, bytes + header.size()));
    // A header that disagrees with the picture must make --check exit with status 3.
    EXPECT_EQ(runTool("--swap-bytes --check " + quoted(wrong.string()) + " " + quoted(file.string())).status, 3);
  }
}

}  // namespace
}  // namespace bmp565::testing
