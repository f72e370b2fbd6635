// The tool's pixel-format options as a build script uses them: every format
// and reduction through -o, -d, standard input and --named, the text's
// values against --raw's bytes and against the core's packing of the same
// picture, --preview beside the text, --check of every format's text and
// header, and the combinations it refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "check/array_check.h"
#include "format_output.h"
#include "parse_words.h"
#include "read/bmp_reader.h"
#include "test_files.h"
#include "tool_run.h"
#include "write/dither.h"
#include "write/pixel_format.h"

namespace bmp565::testing {
namespace {

namespace fs = std::filesystem;

// The values between the braces of a byte text.
std::string valuesOf(const std::string& text) {
  std::string bytes;
  const auto open = text.find("\n{\n");
  for (auto at = text.find("0x", open); at != std::string::npos; at = text.find("0x", at + 2))
    bytes += static_cast<char>(std::strtoul(text.substr(at + 2, 2).c_str(), nullptr, 16));
  return bytes;
}

// The core's bytes for the picture in `file`.
std::string coreBytes(const fs::path& file, const Reduction& reduction, bool swap = false) {
  Bitmap picture;
  EXPECT_FALSE(picture.LoadFromFile(file.string()));
  BitmapRows pixels(picture);
  ByteString out;
  packPicture(pixels, reduction, swap, out);
  return out.text_;
}

TEST(FormatOptions, EveryFormatAsTextAndRawBytes) {
  const fs::path bmp = noiseBmp("noise.bmp", 9, 11);
  const struct {
    const char* options;
    bool round;
    Dither dither;
  } reductions[] = {{"", false, Dither::None},
                    {"--round", true, Dither::None},
                    {"--dither=ordered", false, Dither::Ordered},
                    {"--dither fs", false, Dither::FloydSteinberg}};
  for (const FormatInfo& info : pixelFormats()) {
    for (const auto& r : reductions) {
      const std::string args = "--format " + std::string(info.name) + " " + r.options + " ";
      SCOPED_TRACE(args);
      const std::string expected = coreBytes(bmp, {info.format, r.round, r.dither});
      const ToolRun raw = runTool(args + "--raw " + quoted(bmp.string()));
      EXPECT_EQ(raw.status, 0) << raw.err;
      EXPECT_EQ(raw.out, expected);
      const ToolRun text = runTool(args + "--name logo " + quoted(bmp.string()));
      EXPECT_EQ(text.status, 0) << text.err;
      if (info.format == PixelFormat::Rgb565) {
        EXPECT_NE(text.out.find("static unsigned int logo[] PROGMEM = "), std::string::npos);
        continue;
      }
      EXPECT_EQ(text.out.rfind("// Image 9px * 11px.\n// \n// Format: " + std::string(info.name) + ", ", 0), 0u);
      EXPECT_NE(text.out.find("\nstatic const unsigned char logo[] PROGMEM = \n{\n"), std::string::npos);
      EXPECT_EQ(valuesOf(text.out), expected);
      EXPECT_EQ(text.out.substr(text.out.size() - 3), "};\n");
    }
  }
}

TEST(FormatOptions, MonoThresholdAndInvertReachTheCore) {
  const fs::path bmp = noiseBmp("noise.bmp", 16, 3);
  EXPECT_EQ(runTool("--format mono --threshold 0 --raw " + quoted(bmp.string())).out, std::string(6, '\xFF'));
  EXPECT_EQ(runTool("--format mono --threshold 0 --invert --raw " + quoted(bmp.string())).out, std::string(6, '\0'));
  for (const char* format : {"mono", "mono-lsb", "mono-pages"}) {
    const auto pixelFormat = *pixelFormatNamed(format);
    EXPECT_EQ(runTool("--format " + std::string(format) + " --threshold 100 --invert --dither fs --raw " +
                      quoted(bmp.string()))
                  .out,
              coreBytes(bmp, {pixelFormat, false, Dither::FloydSteinberg, 100, true}));
  }
}

TEST(FormatOptions, Rgb565KeepsItsTextAndTakesTheReductions) {
  const fs::path bmp = noiseBmp("noise.bmp", 7, 5);
  const std::string file = quoted(bmp.string());
  EXPECT_EQ(runTool("--format rgb565 " + file).out, runTool(file).out);
  // The raw bytes lie as the values do in a little-endian processor's
  // memory; --swap-bytes exchanges them.
  const std::string raw = runTool("--raw " + file).out;
  const std::string swapped = runTool("--raw --swap-bytes " + file).out;
  ASSERT_EQ(raw.size(), 70u);
  EXPECT_EQ(raw[0], swapped[1]);
  EXPECT_EQ(raw[1], swapped[0]);
  const std::string text = runTool(file).out;
  EXPECT_EQ(text.substr(text.find("0x") + 2, 4), [&] {
    char hex[5];
    std::snprintf(hex, sizeof hex, "%02X%02X", static_cast<unsigned char>(raw[1]), static_cast<unsigned char>(raw[0]));
    return std::string(hex);
  }());
  // A dithered text is checked against the picture dithered the same way.
  const fs::path dithered = testTempDir() / "dithered.txt";
  ASSERT_EQ(runTool("--dither fs -o " + quoted(dithered.string()) + " " + file).status, 0);
  EXPECT_EQ(runTool("--dither fs --check " + quoted(dithered.string()) + " " + file).status, 0);
  EXPECT_EQ(runTool("--check " + quoted(dithered.string()) + " " + file).status, 3);
  const ToolRun header = runTool("--dither ordered --target arm --name logo " + file);
  EXPECT_EQ(header.status, 0) << header.err;
}

TEST(FormatOptions, OutputsAndNames) {
  const fs::path dir = testTempDir() / "out";
  fs::create_directories(dir);
  const fs::path a = noiseBmp("my logo.bmp", 9, 9);
  const fs::path b = noiseBmp("icon.bmp", 3, 2);
  const std::string both = quoted(a.string()) + " " + quoted(b.string());
  ASSERT_EQ(runTool("--format gray4 --named -d " + quoted(dir.string()) + " " + both).status, 0);
  EXPECT_NE(readBytes(dir / "my logo.h").find("static const unsigned char my_logo[] PROGMEM"), std::string::npos);
  EXPECT_NE(readBytes(dir / "icon.h").find("static const unsigned char icon[] PROGMEM"), std::string::npos);
  ASSERT_EQ(runTool("--format mono-pages --raw -d " + quoted(dir.string()) + " " + both).status, 0);
  EXPECT_EQ(readBytes(dir / "icon.bin"), coreBytes(b, {PixelFormat::MonoPages}));
  EXPECT_EQ(readBytes(dir / "my logo.bin").size(), 9u * 2);
  const fs::path out = dir / "logo.h";
  ASSERT_EQ(runTool("--format rgb332 --name logo -o " + quoted(out.string()) + " -", readingFrom(a.string())).status, 0);
  EXPECT_EQ(readBytes(out), runTool("--format rgb332 --name logo " + quoted(a.string())).out);
  EXPECT_EQ(runTool("--format mono --raw -", readingFrom(a.string())).out, coreBytes(a, {PixelFormat::Mono}));
}

TEST(FormatOptions, PreviewBesideTheText) {
  const fs::path dir = testTempDir() / "preview";
  fs::create_directories(dir);
  const fs::path bmp = noiseBmp("noise.bmp", 13, 10);
  const fs::path png = dir / "shown.png";
  const ToolRun run = runTool("--format gray4 --dither fs --preview " + quoted(png.string()) + " " + quoted(bmp.string()));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, runTool("--format gray4 --dither fs " + quoted(bmp.string())).out);
  const std::string bytes = readBytes(png);
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  EXPECT_EQ(bytes.substr(16, 8), std::string("\0\0\0\x0D\0\0\0\x0A", 8));  // 13 x 10
  // The preview of the gray4 picture, read back as a picture, gives the
  // same gray4 bytes: every grey it shows is a level the format has.
  EXPECT_EQ(runTool("--format gray4 --raw " + quoted(png.string())).out,
            runTool("--format gray4 --dither fs --raw " + quoted(bmp.string())).out);

  // A picture that cannot be converted leaves an earlier preview as it was.
  const fs::path broken = writeTempFile("broken.bmp", std::vector<std::byte>(30, std::byte{'B'}));
  EXPECT_EQ(runTool("--preview " + quoted(png.string()) + " " + quoted(broken.string())).status, 1);
  EXPECT_EQ(readBytes(png), bytes);
  EXPECT_EQ(runTool("--preview " + quoted(bmp.string()) + " " + quoted(bmp.string())).status, 1);
  EXPECT_FALSE(fs::is_empty(bmp));
}

// The preview holds a piece of a row, whatever the width: a picture one
// row of 10^8 pixels high (300 MB of pixels, a file that takes no room on
// disk) previews within the memory of a run that may not pass 1 GiB.
TEST(FormatOptions, APreviewOfAnyWidthHoldsAPieceOfARow) {
  const fs::path dir = testTempDir() / "wide";
  fs::create_directories(dir);
  const fs::path bmp = dir / "wide.bmp";
  constexpr std::uint32_t kWidth = 100'000'000;
  {
    std::vector<std::byte> header = makeBmp({.width = 1, .height = 1});
    header.resize(54);
    for (int i = 0; i < 4; ++i) header[18 + static_cast<std::size_t>(i)] = std::byte{static_cast<std::uint8_t>(kWidth >> (8 * i))};
    std::ofstream(bmp, std::ios::binary).write(reinterpret_cast<const char*>(header.data()), 54);
  }
  fs::resize_file(bmp, 54 + 3ull * kWidth);
  const fs::path png = dir / "wide.png";
  RunIn bounded = runningIn(dir);
  bounded.limitMemory = true;
  const ToolRun run = runTool("--format mono --raw -o /dev/null --preview wide.png wide.bmp", bounded);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string bytes = readBytes(png);
  ASSERT_GT(bytes.size(), 33u);
  EXPECT_EQ(bytes.substr(16, 8), std::string("\x05\xF5\xE1\x00\0\0\0\x01", 8));  // 10^8 x 1
  EXPECT_EQ(bytes.substr(bytes.size() - 8, 4), "IEND");
}

// --invert stores lit pixels as 0: the text's format line says so, the
// preview shows the picture the display shows (the same as without
// --invert: white where lit), and the last page's rows past the picture
// are dark, 1 bits.
TEST(FormatOptions, InvertIsSaidAndShownAsTheDisplayShowsIt) {
  const fs::path dir = testTempDir() / "invert";
  fs::create_directories(dir);
  const std::string bmp = quoted(noiseBmp("noise.bmp", 11, 9).string());
  const std::string png = quoted((dir / "shown.png").string());
  for (const char* format : {"mono", "mono-lsb", "mono-pages"}) {
    for (const char* dither : {"", "--dither fs "}) {
      SCOPED_TRACE(std::string(format) + " " + dither);
      const std::string options = "--format " + std::string(format) + " " + dither;
      const ToolRun plain = runTool(options + "--preview " + png + " " + bmp);
      ASSERT_EQ(plain.status, 0) << plain.err;
      const std::string shown = runTool("--format gray8 --raw " + png).out;
      const ToolRun inverted = runTool(options + "--invert --preview " + png + " " + bmp);
      ASSERT_EQ(inverted.status, 0) << inverted.err;
      EXPECT_EQ(runTool("--format gray8 --raw " + png).out, shown);
      EXPECT_NE(plain.out.find(", 1 bit a pixel, 1 lit, "), std::string::npos) << plain.out;
      EXPECT_NE(inverted.out.find(", 1 bit a pixel, 0 lit and 1 dark (inverted), "), std::string::npos) << inverted.out;
      // Every stored bit the other way round, pad bits of rows aside; the
      // last page (9 rows: one) padded with dark rows, 1 bits.
      const std::string a = valuesOf(plain.out), b = valuesOf(inverted.out);
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t i = 0; i < a.size(); ++i) {
        const unsigned mask = std::string(format) == "mono" && i % 2 ? 0xE0u
                              : std::string(format) == "mono-lsb" && i % 2 ? 0x07u : 0xFFu;
        EXPECT_EQ((static_cast<unsigned>(a[i]) ^ static_cast<unsigned>(b[i])) & mask, mask) << "byte " << i;
        if (std::string(format) == "mono-pages" && i >= 11) {
          EXPECT_EQ(static_cast<unsigned char>(b[i]) & 0xFEu, 0xFEu) << "byte " << i;
        }
      }
    }
  }
  // A white picture lights every pixel: white in the preview either way.
  const std::string white = quoted(writeTempFile("white.bmp", makeBmp({.width = 3, .height = 2, .pixel = [](int, int) {
                                                   return Rgb{255, 255, 255};
                                                 }})).string());
  ASSERT_EQ(runTool("--format mono --invert --preview " + png + " " + white).status, 0);
  EXPECT_EQ(runTool("--format gray8 --raw " + png).out, std::string(6, '\xFF'));
}

TEST(FormatOptions, RefusedCombinations) {
  const std::string bmp = quoted(noiseBmp("noise.bmp", 2, 2).string());
  const UsageCase cases[] = {
      {"--format mono --swap-bytes --check t.txt " + bmp, "--swap-bytes is for rgb565; --format mono has bytes, not 16-bit values"},
      {"--format gray8 --raw --check t.txt " + bmp, "--raw writes bytes; it does not go with --check"},
      {"--format mono --preview a.png --check t.txt " + bmp, "--preview does not go with --check"},
      {"--format rgb444 " + bmp,
       "--format: unknown format 'rgb444'; it takes rgb565, rgb888, rgb332, gray8, gray4, mono, mono-lsb, mono-pages"},
      {"--dither floyd " + bmp, "--dither: unknown dither 'floyd'; it takes none, ordered or fs"},
      {"--format mono --threshold 256 " + bmp, "--threshold: '256' is not a whole number from 0 to 255"},
      {"--format mono --threshold=-1 " + bmp, "--threshold: '-1' is not a whole number from 0 to 255"},
      {"--threshold 100 " + bmp, "--threshold is for the mono formats, not rgb565"},
      {"--format gray4 --invert " + bmp, "--invert is for the mono formats, not gray4"},
      {"--round --dither fs " + bmp, "--round does nothing with --dither, which always takes the nearest levels; give one of them"},
      {"--format gray4 --dither=ordered --round --check t.txt " + bmp,
       "--round does nothing with --dither, which always takes the nearest levels; give one of them"},
      {"--format gray8 --swap-bytes " + bmp, "--swap-bytes is for rgb565; --format gray8 has bytes, not 16-bit values"},
      {"--raw --target avr --name a " + bmp, "--raw writes bytes; it does not go with --target"},
      {"--raw --check t.txt " + bmp, "--raw writes bytes; it does not go with --check"},
      {"--preview a.png -d out " + bmp, "--preview takes one input"},
      {"--preview - " + bmp, "--preview needs a file name; standard output takes the text"},
      {"--preview '' " + bmp, "--preview: the file name is empty"},
      {"--preview a.png -o a.png " + bmp, "-o and --preview name the same file"},
      {"--preview a.png --check t.txt " + bmp, "--preview does not go with --check"},
      {"--format mono --format gray4 " + bmp, "option --format given twice"},
  };
  expectUsageErrorsWriteNothing(cases);
}

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The line of a byte text that holds byte `index`, 14 to a line after the
// five lines above the values.
std::size_t lineOfByte(std::size_t index) { return 6 + index / 14; }

// A byte text with byte `index` changed by `mask`.
std::string withByteChanged(const std::string& text, std::size_t index, unsigned mask) {
  std::size_t at = text.find("\n{\n");
  for (std::size_t i = 0; i <= index; ++i) at = text.find("0x", at + 1);
  const unsigned value = static_cast<unsigned>(std::stoul(text.substr(at + 2, 2), nullptr, 16)) ^ mask;
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", value);
  return text.substr(0, at + 2) + hex + text.substr(at + 4);
}

// A byte that holds pad bits, and a mask of one of them: the last of a row
// (gray4, mono, mono-lsb) or of the last, partly filled page.
std::optional<std::pair<std::size_t, unsigned>> padBit(PixelFormat format, int width) {
  const auto w = static_cast<std::size_t>(width);
  switch (format) {
    case PixelFormat::Gray4: return w % 2 ? std::optional(std::pair{(w + 1) / 2 - 1, 0x01u}) : std::nullopt;
    case PixelFormat::Mono: return w % 8 ? std::optional(std::pair{(w + 7) / 8 - 1, 0x01u}) : std::nullopt;
    case PixelFormat::MonoLsb: return w % 8 ? std::optional(std::pair{(w + 7) / 8 - 1, 0x80u}) : std::nullopt;
    case PixelFormat::MonoPages: return std::pair{w, 0x80u};  // pages of 11 rows: the second holds 3
    default: return std::nullopt;
  }
}

// What the tool writes for `words` (options, then the picture's file), by
// the tool's own parser and writer called in-process: the tables below
// would take the tool thousands of runs.
std::string writtenText(std::vector<std::string> words, const fs::path& file) {
  words.push_back(file.string());
  const Options options = parseWords(words);
  Bitmap picture;
  EXPECT_FALSE(picture.LoadFromFile(file.string()));
  BitmapRows pixels(picture);
  const fs::path out = testTempDir() / "written.txt";
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0);
  writeFormatted(pixels, options.format, {.name = options.arrayNames.at(0), .swapBytes = options.swapBytes},
                 options.target, options.library, fd, nullptr);
  ::close(fd);
  return readBytes(out);
}

// --check's verdict on `text` with the options in `words`, in-process.
CheckResult checkedText(std::vector<std::string> words, const std::string& text, const fs::path& file) {
  words.insert(words.end(), {"--check", "text.h", file.string()});
  const Options options = parseWords(words);
  Bitmap picture;
  EXPECT_FALSE(picture.LoadFromFile(file.string()));
  return checkArrayText(picture, text, {.name = "", .swapBytes = options.swapBytes}, options.format.reduction);
}

// The reductions worth a check for a format: each alone, and for the mono
// formats the threshold and inversion with and without dithering.
std::vector<std::vector<std::string>> reductionsFor(const FormatInfo& info) {
  std::vector<std::vector<std::string>> options = {{}, {"--round"}, {"--dither", "ordered"}, {"--dither=fs"}};
  if (info.bits[0] == 1)
    options.insert(options.end(), {{"--threshold", "90"}, {"--invert"}, {"--threshold=200", "--dither", "fs", "--invert"}});
  return options;
}

std::string shown(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) text += word + " ";
  return text;
}

// Every format's text, as the tool writes it with each reduction, checks
// clean with the same options; one byte changed anywhere (or one pad bit)
// fails, naming the byte's line.
TEST(FormatOptions, CheckEveryFormatsText) {
  for (const int width : {1, 7, 9}) {
    const fs::path bmp = noiseBmp("noise" + std::to_string(width) + ".bmp", width, 11);
    for (const FormatInfo& info : pixelFormats()) {
      for (auto options : reductionsFor(info)) {
        options.insert(options.begin(), {"--format", std::string(info.name)});
        SCOPED_TRACE(shown(options) + "width " + std::to_string(width));
        const std::string text = writtenText(options, bmp);
        const CheckResult clean = checkedText(options, text, bmp);
        EXPECT_TRUE(clean.match) << clean.explanation;
        if (info.format == PixelFormat::Rgb565) continue;

        const auto count = static_cast<std::size_t>(formatByteCount(info.format, width, 11));
        std::vector<std::pair<std::size_t, unsigned>> changes = {{0, 0xFF}, {count / 2, 0xFF}, {count - 1, 0xFF}};
        if (const auto pad = padBit(info.format, width)) changes.push_back(*pad);
        for (const auto& [index, mask] : changes) {
          const CheckResult changed = checkedText(options, withByteChanged(text, index, mask), bmp);
          EXPECT_FALSE(changed.match) << index;
          const std::string says =
              "line " + std::to_string(lineOfByte(index)) + ": byte " + std::to_string(index) + " (";
          EXPECT_EQ(changed.explanation.rfind(says, 0), 0u) << says << "\n" << changed.explanation;
          if (mask != 0xFF) {
            EXPECT_NE(changed.explanation.find(" pad bit"), std::string::npos) << changed.explanation;
          }
        }
      }
    }
  }
}

// The headers of both targets hold a format's bytes in their arrays; the
// function that reads a pixel is passed over. A picture over avr-gcc's
// largest array is split into parts, checked as one run of bytes.
TEST(FormatOptions, CheckTargetHeadersOfEveryFormat) {
  const fs::path small = noiseBmp("small.bmp", 9, 11);
  const fs::path large = noiseBmp("large.bmp", 200, 200);
  for (const FormatInfo& info : pixelFormats()) {
    for (const char* target : {"avr", "arm"}) {
      for (auto options : reductionsFor(info)) {
        options.insert(options.begin(), {"--format", std::string(info.name)});
        for (const fs::path& picture : {small, large}) {
          SCOPED_TRACE(shown(options) + target + " " + picture.filename().string());
          auto writing = options;
          writing.insert(writing.end(), {"--target", target, "--name", "logo"});
          const CheckResult result = checkedText(options, writtenText(writing, picture), picture);
          EXPECT_TRUE(result.match) << result.explanation;
          // Over avr-gcc's largest object: in parts.
          if (picture == large && std::string(target) == "avr" && formatByteCount(info.format, 200, 200) > 32767) {
            EXPECT_NE(result.explanation.find(" arrays)"), std::string::npos) << result.explanation;
          }
        }
      }
    }
  }
}

// A header's pixel function reads the picture's size from NAME_WIDTH and
// NAME_HEIGHT, and a split picture's parts by their size: a header whose
// values all match but whose sides are swapped (for mono the width also
// sets the rows' padding), or whose value moved from one part to the next,
// reads another picture and fails, naming the macro or the part.
TEST(FormatOptions, CheckReadsTheNumbersAHeadersCodeReads) {
  const fs::path small = noiseBmp("sides.bmp", 4, 3);
  for (const char* format : {"rgb565", "mono", "gray4"}) {
    for (const char* target : {"avr", "arm"}) {
      SCOPED_TRACE(std::string(format) + " " + target);
      const std::vector<std::string> options = {"--format", format};
      std::string header = writtenText({"--format", format, "--target", target, "--name", "q"}, small);
      EXPECT_TRUE(checkedText(options, header, small).match);
      for (const auto& [from, to] : {std::pair{"#define q_WIDTH 4\n", "#define q_WIDTH 3\n"},
                                     std::pair{"#define q_HEIGHT 3\n", "#define q_HEIGHT 4\n"}}) {
        const auto at = header.find(from);
        ASSERT_NE(at, std::string::npos);
        header.replace(at, std::string(from).size(), to);
      }
      const CheckResult swapped = checkedText(options, header, small);
      EXPECT_FALSE(swapped.match);
      EXPECT_NE(swapped.explanation.find("q_WIDTH is 3, and the picture is 4 pixels wide"), std::string::npos)
          << swapped.explanation;
    }
  }
  // 200 x 200 rgb565 and gray8 for avr: 8192 values, or 16384 bytes, a
  // part; the first part's last value moved to the front of the second.
  const fs::path large = noiseBmp("parts.bmp", 200, 200);
  for (const char* format : {"rgb565", "gray8"}) {
    SCOPED_TRACE(format);
    const std::string header = writtenText({"--format", format, "--target", "avr", "--name", "logo"}, large);
    const auto first = header.find("logo_0[] =");
    const auto firstEnd = header.find("\n};", first);
    const auto last = header.rfind("0x", firstEnd);
    const auto width = header.find(", ", last) + 2 - last;
    const std::string value = header.substr(last, width);
    std::string moved = header;
    moved.erase(last, width);
    const auto second = moved.find("{\n", moved.find("logo_1[] =")) + 2;
    moved.insert(second, value);
    const CheckResult result = checkedText({"--format", format}, moved, large);
    EXPECT_FALSE(result.match);
    EXPECT_NE(result.explanation.find("'logo_0' holds " + std::string(format == std::string("gray8") ? "16383 bytes" : "8191 values")),
              std::string::npos)
        << result.explanation;
    EXPECT_TRUE(checkedText({"--format", format}, header, large).match);
  }
}

// The tool itself, on each format's text and header with the reductions
// that change the most: what it writes, it checks clean.
TEST(FormatOptions, ToolChecksItsOwnTextInEveryFormat) {
  const fs::path dir = testTempDir() / "tool";
  fs::create_directories(dir);
  const std::string picture = quoted(noiseBmp("noise.bmp", 9, 11).string());
  const std::string text = quoted((dir / "text.h").string());
  for (const FormatInfo& info : pixelFormats()) {
    const std::string options = "--format " + std::string(info.name) +
                                (info.bits[0] == 1 ? " --threshold 200 --dither fs --invert " : " --dither fs ");
    for (const char* written : {"", "--target avr ", "--target arm "}) {
      SCOPED_TRACE(options + written);
      ASSERT_EQ(runTool(options + written + "--name logo -o " + text + " " + picture).status, 0);
      const ToolRun run = runTool(options + "--check " + text + " " + picture);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(run.out.find(" match (9 x 11 pixels"), std::string::npos) << run.out;
    }
  }
}

// A text checked with other options than it was written with fails, saying
// what differs: its format, its count, a value that is no byte, a type
// that cannot hold 0xFF.
TEST(FormatOptions, CheckFailsOnTheWrongFormatOrBytes) {
  const fs::path dir = testTempDir() / "wrong";
  fs::create_directories(dir);
  const fs::path bmp = noiseBmp("noise.bmp", 9, 11);
  const std::string picture = quoted(bmp.string());
  const std::string mono = runTool("--format mono --name logo " + picture).out;
  const std::string dithered = runTool("--format gray4 --dither fs --name logo " + picture).out;
  const std::string noFormatLine = mono.substr(mono.find("static"));
  const std::size_t lastValue = mono.rfind("0x");
  const struct {
    const char* name;
    std::string text;
    std::string options;
    std::string says;
  } cases[] = {
      {"a mono text checked as gray8", mono, "--format gray8",
       "line 3: the text is in the mono format; this check is for gray8 (check it with --format mono)"},
      {"a mono text checked as rgb565", mono, "", "line 3: the text is in the mono format; this check is for rgb565"},
      {"a dithered text checked undithered", dithered, "--format gray4", " differs: expected 0x"},
      {"a ordered text checked as fs", runTool("--format rgb332 --dither ordered " + picture).out,
       "--format rgb332 --dither fs", " differs: expected 0x"},
      {"a text checked with another threshold", runTool("--format mono-pages --threshold 40 " + picture).out,
       "--format mono-pages", " differs: expected 0x"},
      {"no format line: the bytes decide", noFormatLine, "--format gray8", "line 3: byte 0 (pixel 0, 0) differs"},
      {"a byte missing", mono.substr(0, lastValue) + "\n};\n", "--format mono",
       "the text ends after 21 bytes; the picture has 22 in mono (the next is byte 21: pixel 8, 10 and 7 pad bits)"},
      {"a byte too many", mono.substr(0, lastValue) + "0x00, 0x00,\n};\n", "--format mono",
       "line 7: the text holds more than the picture's 22 bytes in mono"},
      {"a value past 0xFF", mono.substr(0, lastValue) + "0x100,\n};\n", "--format mono",
       "line 7: '0x100' is not a byte value (0 to 0xFF)"},
      {"signed char", "// Image 9px * 11px.\nconst signed char logo[] = {0};\n", "--format mono",
       "line 2: 'logo' has elements of type signed char, which cannot hold byte values such as 0xFF"},
      {"uint8_t for rgb565", "const uint8_t logo[] = {0};\n", "",
       "line 1: 'logo' has elements of type uint8_t, which cannot hold 16-bit values"},
  };
  const fs::path textFile = dir / "text.h";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(textFile, c.text);
    const ToolRun run = runTool(c.options + " --check " + quoted(textFile.string()) + " " + picture);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  // Text of any length costs the same memory, in a byte format too.
  RunIn endless = readingFrom("/dev/zero");
  endless.limitMemory = true;
  const ToolRun zeros = runTool("--format mono-pages --dither fs --check - " + picture, endless);
  EXPECT_EQ(zeros.status, 3);
  EXPECT_NE(zeros.err.find("standard input: line 1: byte 0x00 is not C source text"), std::string::npos) << zeros.err;
}

}  // namespace
}  // namespace bmp565::testing
