// bmp565 --for LIBRARY as a user meets it: the command line (the default
// format of each library, the formats it refuses, both spellings of the
// option beside --format's abbreviations), the packer's layouts for the
// libraries against a model of each, --check of every profile's header,
// LVGL's .bin files, and every header that needs no library to build,
// compiled in C and C++ from two files. The libraries' own drawing of the
// headers is tested in tests/libs/.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "check/array_check.h"
#include "parse_words.h"
#include "profiles/library_header.h"
#include "profiles/library_profile.h"
#include "read/bmp_reader.h"
#include "test_files.h"
#include "tool_run.h"
#include "write/dither.h"
#include "write/pixel_format.h"

namespace bmp565::testing {
namespace {

namespace fs = std::filesystem;

std::string packed(const fs::path& file, const Reduction& reduction) {
  Bitmap picture;
  EXPECT_FALSE(picture.LoadFromFile(file.string()));
  BitmapRows pixels(picture);
  ByteString out;
  packPicture(pixels, reduction, false, out);
  return out.text_;
}

// Every (library, format) row there is.
struct Row {
  Library library;
  PixelFormat format;
};

std::vector<Row> everyRow() {
  std::vector<Row> rows;
  for (const auto& info : libraries())
    for (const PixelFormat format : info.formats) rows.push_back({info.library, format});
  return rows;
}

std::string rowName(const Row& row) {
  return std::string(libraryInfo(row.library).name) + " " + std::string(formatInfo(row.format).name);
}

TEST(LibraryProfile, CommandLine) {
  // --for is a word of its own, and --format's abbreviations still work.
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"--for", "lvgl9", "--format", "gray4"}, {"--for=lvgl9", "--form=gray4"}, {"--format=gray4", "--for", "lvgl9"}}) {
    auto withFile = words;
    withFile.push_back("a.bmp");
    const Options options = parseWords(withFile);
    ASSERT_TRUE(options.library);
    EXPECT_EQ(*options.library, Library::Lvgl9);
    EXPECT_EQ(options.format.reduction.format, PixelFormat::Gray4);
    EXPECT_EQ(options.arrayNames, std::vector<std::string>{"a"});  // from the stem, as --target names
  }
  // Without --format, each library's own default.
  for (const auto& info : libraries()) {
    const Options options = parseWords({"--for", std::string(info.name), "pic.bmp"});
    EXPECT_EQ(options.format.reduction.format, info.formats.front()) << info.name;
  }
  EXPECT_EQ(parseWords({"--for", "lvgl9", "--format", "rgb888", "a.bmp"}).format.reduction.layout, PackLayout::Bgr);
  EXPECT_EQ(parseWords({"--for", "adafruit-gfx", "--format", "gray4", "a.bmp"}).format.reduction.layout,
            PackLayout::NibbleBytes);
  EXPECT_EQ(parseWords({"--for", "tft-espi", "--format", "gray4", "a.bmp"}).format.reduction.layout, PackLayout::Standard);
  EXPECT_EQ(parseWords({"--format", "mono", "a.bmp"}).format.reduction.layout, PackLayout::Standard);

  const std::string bmp = quoted(noiseBmp("noise.bmp", 3, 2).string());
  const UsageCase refused[] = {
      {"--for lvgl9 --format rgb332 " + bmp, "--for lvgl9 takes --format rgb565, rgb888, gray8, gray4 or mono, not rgb332"},
      {"--for=u8g2 --format gray8 " + bmp, "--for u8g2 takes --format mono-lsb, mono or mono-pages, not gray8"},
      {"--for ssd1306 --format rgb565 " + bmp, "--for ssd1306 takes --format mono or mono-pages, not rgb565"},
      {"--for glcd " + bmp,
       "--for: unknown library 'glcd'; it takes adafruit-gfx, tft-espi, u8g2, ssd1306, lvgl8, lvgl9"},
      {"--for lvgl8 --target arm " + bmp, "--for and --target do not go together; --for LIBRARY builds as --target does"},
      {"--for lvgl8 -", "--for needs --name NAME for standard input (-), which has no file name"},
      {"--fo lvgl8 " + bmp, "ambiguous option '--fo' (--format, --for)"},
      {"--for lvgl8 --for lvgl9 " + bmp, "option --for given twice"},
      {"--raw --for lvgl9 --format gray8 " + bmp,
       "--raw --for lvgl9 --format gray8: LVGL 9 draws no L8 image from a file; write the header (without --raw), or a "
       ".bin in gray4 or mono"},
  };
  expectUsageErrorsWriteNothing(refused);
}

// Pictures past what a library's image header holds are refused before
// anything is written, naming the limit; one pixel less is converted.
TEST(LibraryProfile, PicturesPastTheLibrarysLimits) {
  const struct {
    std::string options;
    int width, height;
    bool fits;
    std::string says;
  } cases[] = {
      {"--for lvgl8", 2047, 1, true, ""},
      {"--for lvgl8", 2048, 1, false, "LVGL 8 takes images of at most 2047 x 2047 pixels, not 2048 x 1 pixels"},
      {"--for lvgl8 --format mono", 1, 2048, false, "LVGL 8 takes images of at most 2047 x 2047 pixels, not 1 x 2048 pixels"},
      {"--for lvgl9 --format rgb888", 21845, 1, true, ""},
      {"--for lvgl9 --format rgb888", 21846, 1, false,
       "LVGL 9 takes rows of at most 65535 bytes; a row of 21846 x 1 pixels in rgb888 takes 65538"},
      {"--for lvgl9 --format gray8", 65536, 1, false, "LVGL 9 takes images of at most 65535 x 65535 pixels, not 65536 x 1 pixels"},
      {"--for adafruit-gfx --format mono", 32767, 1, true, ""},
      {"--for adafruit-gfx --format mono", 32768, 1, false,
       "Adafruit GFX takes pictures of at most 32767 x 32767 pixels (int16_t), not 32768 x 1 pixels"},
      {"--for ssd1306", 1, 32768, false,
       "Adafruit SSD1306 takes pictures of at most 32767 x 32767 pixels (int16_t), not 1 x 32768 pixels"},
      {"--for u8g2", 65536, 1, false, "u8g2 takes pictures of at most 65535 x 65535 pixels, not 65536 x 1 pixels"},
      {"--for tft-espi", 70000, 1, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options + " " + std::to_string(c.width));
    BmpLayout layout;
    layout.width = c.width;
    layout.height = c.height;
    const fs::path bmp = writeTempFile("wide.bmp", makeBmp(layout));
    const fs::path out = testTempDir() / "out.h";
    std::ofstream(out) << "kept\n";
    const ToolRun run = runTool(c.options + " -o " + quoted(out.string()) + " " + quoted(bmp.string()));
    if (c.fits) {
      EXPECT_EQ(run.status, 0) << run.err;
      continue;
    }
    EXPECT_EQ(run.status, 2);
    const std::string library = c.options.substr(6, c.options.find(' ', 6) - 6);
    EXPECT_EQ(run.err, "bmp565: " + bmp.string() + ": cannot convert for " + library + ": " + c.says + "\n");
    EXPECT_EQ(readBytes(out), "kept\n");
  }
}

// -d writes a header a picture, named after its file; names whose headers
// would collide in one program (logo's data is logo_map) are refused first.
TEST(LibraryProfile, FoldersAndNames) {
  const fs::path dir = testTempDir() / "art";
  fs::create_directories(dir);
  const fs::path logo = noiseBmp("logo.bmp", 3, 2), other = noiseBmp("my icon.bmp", 2, 2);
  const fs::path out = testTempDir() / "out";
  fs::create_directories(out);
  ToolRun run = runTool("--for lvgl9 --format mono -d " + quoted(out.string()) + " " + quoted(logo.string()) + " " +
                        quoted(other.string()));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(readBytes(out / "logo.h").find("const lv_image_dsc_t logo = {"), std::string::npos);
  EXPECT_NE(readBytes(out / "my icon.h").find("const lv_image_dsc_t my_icon = {"), std::string::npos);

  const fs::path clash = noiseBmp("logo_map.bmp", 2, 2);
  const fs::path empty = testTempDir() / "empty";
  fs::create_directories(empty);
  run = runTool("--for lvgl8 -d " + quoted(empty.string()) + " " + quoted(logo.string()) + " " + quoted(clash.string()));
  EXPECT_EQ(run.status, 64);
  EXPECT_NE(run.err.find("would get the array names 'logo' and 'logo_map', whose headers collide"), std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::is_empty(empty));
  // Without LVGL's NAME_map the same two names live side by side.
  run = runTool("--for adafruit-gfx -d " + quoted(empty.string()) + " " + quoted(logo.string()) + " " + quoted(clash.string()));
  EXPECT_EQ(run.status, 0) << run.err;
}

// The layouts the libraries read, against a model of each from the
// picture's own pixels: LVGL 9's RGB888 is blue, green, red; Adafruit's
// 16-level OLEDs take one level a byte, Y >> 4, also when dithered (the
// same levels as gray4's nibbles).
TEST(LibraryProfile, PackerLayouts) {
  for (const int width : {1, 7, 33}) {
    SCOPED_TRACE(width);
    const int height = 5;
    const fs::path bmp = noiseBmp("noise" + std::to_string(width) + ".bmp", width, height);
    std::string bgr, nibbles;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const Rgb c = noisePixel(x, y);
        bgr += {static_cast<char>(c.blue), static_cast<char>(c.green), static_cast<char>(c.red)};
        nibbles += static_cast<char>(greyLevel(c.red, c.green, c.blue) >> 4);
      }
    EXPECT_EQ(packed(bmp, {.format = PixelFormat::Rgb888, .layout = PackLayout::Bgr}), bgr);
    EXPECT_EQ(packed(bmp, {.format = PixelFormat::Gray4, .layout = PackLayout::NibbleBytes}), nibbles);
    for (const Dither dither : {Dither::Ordered, Dither::FloydSteinberg}) {
      const std::string standard = packed(bmp, {.format = PixelFormat::Gray4, .dither = dither});
      std::string unpacked;
      const std::size_t rowBytes = static_cast<std::size_t>(width + 1) / 2;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const auto byte = static_cast<unsigned char>(standard[static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(x) / 2]);
          unpacked += static_cast<char>(x % 2 ? byte & 15 : byte >> 4);
        }
      EXPECT_EQ(packed(bmp, {.format = PixelFormat::Gray4, .dither = dither, .layout = PackLayout::NibbleBytes}), unpacked);
    }
  }
}

// A header the tool writes for `row`, with `extra` options.
std::string headerFor(const Row& row, const fs::path& bmp, const std::string& extra = "") {
  const ToolRun run = runTool("--for " + std::string(libraryInfo(row.library).name) + " --format " +
                              std::string(formatInfo(row.format).name) + " --name pic " + extra + " " +
                              quoted(bmp.string()));
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

// The header with its `index`-th value of the data (0x..) changed.
std::string withValueChanged(const std::string& text, std::size_t index) {
  std::size_t at = text.find("\n{\n");
  for (std::size_t i = 0; i <= index; ++i) at = text.find("0x", at + 1);
  std::string changed = text;
  changed[at + 3] = changed[at + 3] == '0' ? '1' : '0';
  return changed;
}

// Every profile's header checks clean with the same --for, and fails on
// one changed value (a palette byte, a picture byte, TFT_eSPI's palette
// after the data), or when checked as the plain format.
TEST(LibraryProfile, CheckReadsEveryProfilesHeader) {
  const fs::path bmp = noiseBmp("noise.bmp", 13, 10);
  Bitmap picture;
  ASSERT_FALSE(picture.LoadFromFile(bmp.string()));
  for (const Row& row : everyRow()) {
    for (const bool swap : {false, true}) {
      if (swap && row.format != PixelFormat::Rgb565) continue;
      SCOPED_TRACE(rowName(row) + (swap ? " --swap-bytes" : ""));
      const std::string header = headerFor(row, bmp, swap ? "--swap-bytes" : "");
      Options options = parseWords({"--for", std::string(libraryInfo(row.library).name), "--format",
                                    std::string(formatInfo(row.format).name), "a.bmp"});
      const ArrayOptions arrayOptions{.name = "", .swapBytes = swap};
      const auto& reduction = options.format.reduction;
      const CheckResult clean = checkArrayText(picture, header, arrayOptions, reduction, row.library);
      EXPECT_TRUE(clean.match) << clean.explanation;
      const std::uint64_t palette = libraryPalette(row.library, row.format).size();
      std::vector<std::size_t> changes = {static_cast<std::size_t>(palette) + 5};
      if (palette > 0) changes.push_back(2);
      if (row.library == Library::TftEspi && row.format == PixelFormat::Gray4)
        changes.push_back(static_cast<std::size_t>(formatByteCount(row.format, 13, 10)) + 3);
      for (const std::size_t index : changes) {
        const CheckResult changed = checkArrayText(picture, withValueChanged(header, index), arrayOptions, reduction, row.library);
        EXPECT_FALSE(changed.match) << index;
        EXPECT_NE(changed.explanation.find("differs"), std::string::npos) << changed.explanation;
      }
      // The size the code reads, NAME_WIDTH, as the picture's.
      std::string narrower = header;
      const auto width = narrower.find("#define pic_WIDTH 13");
      ASSERT_NE(width, std::string::npos);
      narrower.replace(width, 20, "#define pic_WIDTH 12");
      const CheckResult wrongSize = checkArrayText(picture, narrower, arrayOptions, reduction, row.library);
      EXPECT_FALSE(wrongSize.match);
      EXPECT_NE(wrongSize.explanation.find("pic_WIDTH is 12, and the picture is 13 pixels wide"), std::string::npos)
          << wrongSize.explanation;
      // LVGL draws by its descriptor's numbers: each one read too.
      if (isLvgl(row.library)) {
        for (const auto& [field, edited] : std::vector<std::pair<std::string, std::string>>{
                 {".w = 13", ".w = 12"}, {".h = 10", ".h = 11"}, {".data_size = ", ".data_size = 1"}}) {
          std::string changed = header;
          const auto at = changed.find(field);
          ASSERT_NE(at, std::string::npos) << field;
          changed.replace(at, field.size(), edited);
          const CheckResult result = checkArrayText(picture, changed, arrayOptions, reduction, row.library);
          EXPECT_FALSE(result.match) << field;
          EXPECT_NE(result.explanation.find("the descriptor's ." + field.substr(1, field.find(' ') - 1) + " is "),
                    std::string::npos)
              << result.explanation;
        }
      }
      if (palette > 0 || (row.format == PixelFormat::Rgb565 && isLvgl(row.library))) {
        EXPECT_FALSE(checkArrayText(picture, header, arrayOptions, reduction).match);
      }
    }
  }
  // Through the tool: the verdict names the bytes.
  const fs::path header = testTempDir() / "icon.h";
  std::ofstream(header, std::ios::binary) << headerFor({Library::Lvgl9, PixelFormat::Gray4}, bmp);
  const ToolRun run = runTool("--check " + quoted(header.string()) + " --for lvgl9 --format gray4 " + quoted(bmp.string()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, bmp.string() + ": " + header.string() + ": all " + std::to_string(64 + 7 * 10) +
                         " bytes match (13 x 10 pixels in gray4)\n");
}

// LVGL's .bin image: its header, worked out here field by field, then the
// same bytes as the header's NAME_map.
TEST(LibraryProfile, LvglBinFiles) {
  const int width = 13, height = 10;
  const fs::path bmp = noiseBmp("noise.bmp", width, height);
  const struct {
    Library library;
    PixelFormat format;
    std::string extra;
    unsigned cf;
    unsigned stride;
  } cases[] = {
      {Library::Lvgl8, PixelFormat::Rgb565, "", 4, 26},        {Library::Lvgl8, PixelFormat::Mono, "", 7, 2},
      {Library::Lvgl8, PixelFormat::Gray8, "", 10, 13},        {Library::Lvgl9, PixelFormat::Rgb565, "", 0x12, 26},
      {Library::Lvgl9, PixelFormat::Rgb565, "--swap-bytes", 0x1B, 26}, {Library::Lvgl9, PixelFormat::Rgb888, "", 0x0F, 39},
      {Library::Lvgl9, PixelFormat::Gray4, "", 0x09, 7},       {Library::Lvgl9, PixelFormat::Mono, "", 0x07, 2},
  };
  for (const auto& c : cases) {
    const Row row{c.library, c.format};
    SCOPED_TRACE(rowName(row) + " " + c.extra);
    const fs::path bin = testTempDir() / "pic.bin";
    const ToolRun run = runTool("--raw -o " + quoted(bin.string()) + " --for " + std::string(libraryInfo(c.library).name) +
                                " --format " + std::string(formatInfo(c.format).name) + " " + c.extra + " " +
                                quoted(bmp.string()));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string bytes = readBytes(bin);
    std::string expected;
    const auto put = [&](std::uint64_t value, int count) {
      for (int i = 0; i < count; ++i) expected += static_cast<char>(value >> (8 * i) & 0xFF);
    };
    if (c.library == Library::Lvgl8) {
      put(c.cf | static_cast<unsigned>(width) << 10 | static_cast<unsigned>(height) << 21, 4);
    } else {
      put(0x19 | c.cf << 8, 4);
      put(static_cast<unsigned>(width), 2);
      put(static_cast<unsigned>(height), 2);
      put(c.stride, 2);
      put(0, 2);
    }
    // The map's bytes, as the header holds them.
    const std::string header = headerFor(row, bmp, c.extra);
    for (auto at = header.find("0x", header.find("_map[] = ")); at != std::string::npos && at < header.find("};", header.find("_map[] = "));
         at = header.find("0x", at + 2))
      expected += static_cast<char>(std::stoul(header.substr(at + 2, 2), nullptr, 16));
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(bytes.size(), (c.library == Library::Lvgl8 ? 4u : 12u) + libraryPalette(c.library, c.format).size() +
                                static_cast<std::size_t>(c.stride) * height);
  }
}

// The headers that need no library to build: C99 and C++11 with every
// warning an error, included from two files of one program, the picture
// stored once and NAME_WIDTH, NAME_HEIGHT and the library's names there.
TEST(LibraryProfile, HeadersBuildInCAndCxxFromTwoFiles) {
  const fs::path bmp = noiseBmp("noise.bmp", 11, 9);
  for (const Row& row : everyRow()) {
    if (isLvgl(row.library)) continue;  // tests/libs/lvgl builds them against LVGL
    SCOPED_TRACE(rowName(row));
    const fs::path dir = testTempDir() / (std::string(libraryInfo(row.library).name) + "-" + std::string(formatInfo(row.format).name));
    fs::create_directories(dir);
    std::ofstream(dir / "pic.h", std::ios::binary) << headerFor(row, bmp);
    std::string uses = "(unsigned long)sizeof pic + pic_WIDTH * pic_HEIGHT";
    if (row.library == Library::TftEspi && row.format == PixelFormat::Gray4) uses += " + pic_palette[15]";
    if (row.library == Library::TftEspi && row.format == PixelFormat::Rgb565) uses += " + pic_SWAP_BYTES";
    std::ofstream(dir / "one.c") << "#include \"pic.h\"\nunsigned long one(void) { return " << uses << " + pic[0]; }\n";
    std::ofstream(dir / "two.c") << "#include \"pic.h\"\n#include \"pic.h\"\n#include <stdio.h>\nunsigned long one(void);\n"
                                    "int main(void) { printf(\"%lu %lu\\n\", one(), " << uses << " + pic[0]); return 0; }\n";
    for (const std::string compiler : {"cc -std=c99", "c++ -std=c++11 -x c++"}) {
      const std::string command = "cd " + quoted(dir.string()) + " && " + compiler +
                                  " -Wall -Wextra -Wpedantic -Werror -o prog one.c two.c 2>&1 && ./prog && nm prog";
      FILE* pipe = ::popen(command.c_str(), "r");
      ASSERT_NE(pipe, nullptr);
      std::string out;
      char buffer[4096];
      for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
      EXPECT_EQ(::pclose(pipe), 0) << compiler << "\n" << out;
      const auto first = out.substr(0, out.find(' '));
      EXPECT_EQ(out.substr(first.size() + 1, first.size()), first) << out;  // both files see the same picture
      std::size_t symbols = 0;
      for (auto at = out.find(" pic\n"); at != std::string::npos; at = out.find(" pic\n", at + 1)) ++symbols;
      EXPECT_EQ(symbols, 1u) << out;  // stored once
    }
  }
}

// Two different pictures of one name in one program stop the build at the
// second header's guard, which carries a hash of the picture's bytes: one
// pixel differs.
TEST(LibraryProfile, AnotherPictureOfTheSameNameStopsTheBuild) {
  BmpLayout layout;
  layout.width = 9;
  layout.height = 4;
  layout.pixel = noisePixel;
  const fs::path first = writeTempFile("first.bmp", makeBmp(layout));
  layout.pixel = [](int x, int y) { return x == 8 && y == 3 ? Rgb{1, 2, 3} : noisePixel(x, y); };
  const fs::path second = writeTempFile("second.bmp", makeBmp(layout));
  for (const Row& row : {Row{Library::AdafruitGfx, PixelFormat::Gray8}, Row{Library::AdafruitGfx, PixelFormat::Rgb565},
                         Row{Library::U8g2, PixelFormat::MonoLsb}}) {
    SCOPED_TRACE(rowName(row));
    const fs::path dir = testTempDir() / (std::string(libraryInfo(row.library).name) + std::string(formatInfo(row.format).name));
    fs::create_directories(dir);
    std::ofstream(dir / "a.h", std::ios::binary) << headerFor(row, first);
    std::ofstream(dir / "b.h", std::ios::binary) << headerFor(row, second);
    std::ofstream(dir / "again.h", std::ios::binary) << headerFor(row, first);
    std::ofstream(dir / "same.c") << "#include \"a.h\"\n#include \"again.h\"\nint main(void) { return pic[0] == 0; }\n";
    std::ofstream(dir / "other.c") << "#include \"a.h\"\n#include \"b.h\"\nint main(void) { return pic[0] == 0; }\n";
    const auto build = [&](const char* file) {
      const std::string command = "cd " + quoted(dir.string()) + " && cc -c -o /dev/null " + file + " 2>&1";
      FILE* pipe = ::popen(command.c_str(), "r");
      std::string out;
      char buffer[4096];
      for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
      return std::pair{::pclose(pipe), out};
    };
    EXPECT_EQ(build("same.c").first, 0) << build("same.c").second;
    const auto [status, out] = build("other.c");
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("another picture named pic is included before this one"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace bmp565::testing
