// The Convert command against a fake window: the array text, line by line,
// and the two messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <new>
#include <numeric>

#include "bmp_builder.h"
#include "fake_window.h"
#include "io/fd.h"
#include "picture_to_array.h"
#include "read/bmp_pixels.h"

namespace bmp565::testing {
namespace {

// The lines every FakeWindow starts with; a run that refuses a picture before clearing the text
// must leave window.lines equal to this.
const std::vector<std::string> kUntouched{"text the user had before"};

// Writes the bytes to a temporary picture.bmp, points the window's path at it, runs the command
// and returns the lines the window ends with. The window is passed in so that callers can also
// read its messages, clears and announcedBytes afterwards.
std::vector<std::string> convertBytes(const std::vector<std::byte>& file, FakeWindow& window) {
  window.path = writeTempFile("picture.bmp", file).string();
  convertPicture(window);
  return window.lines;
}

// Builds the file from the layout and converts it in a fresh window, for tests that need only the
// resulting lines.
std::vector<std::string> convertLayout(const BmpLayout& layout) {
  FakeWindow window;
  return convertBytes(makeBmp(layout), window);
}

// Every value line joined, and how many values each line holds.
struct ValueLines {
  std::string values;
  std::vector<std::size_t> counts;
};

// Skips the four lines above the values (the size comment, the empty comment, the declaration and
// "{") and treats the last line as the closing "};". Every value is 8 characters ("0xF800, "), so
// a full line of 14 values is 112 characters and counts 14. With fewer than six lines the loop
// adds nothing.
ValueLines valueLines(const std::vector<std::string>& lines) {
  ValueLines out;
  for (std::size_t i = 4; i + 1 < lines.size(); ++i) {
    out.values += lines[i];
    out.counts.push_back(lines[i].size() / 8);
  }
  return out;
}

// Lists the pixels row 0 first and, within a row, x from left to right, the order in which the
// text is expected to give its values.
std::string expectedValues(int width, int height, Rgb (*pixel)(int, int)) {
  std::string text;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) text += valueText(pixel(x, y));
  return text;
}

// With no name given, nothing stands between "int" and "[]"; the ArrayText test below shows a name
// filling that gap.
TEST(ConvertCommand, PureRedPixelGivesTheSixLines) {
  const auto lines = convertLayout({.pixel = [](int, int) { return Rgb{255, 0, 0}; }});
  EXPECT_EQ(lines, (std::vector<std::string>{"// Image 1px * 1px.", "// ", "static unsigned int [] PROGMEM = ",
                                             "{", "0xF800, ", "};"}));
}

// Red and blue keep their top 5 bits and green its top 6. For (0x12, 0x34, 0x56): 0x12>>3 = 2,
// shifted left by 11 gives 0x1000; 0x34>>2 = 13, shifted left by 5 gives 0x01A0; 0x56>>3 = 10
// gives 0x000A; the sum is 0x11AA. (7, 3, 7) loses every bit, while (8, 4, 8) keeps one bit per
// channel: 0x0821.
TEST(ConvertCommand, PacksEachChannelByItsTopBits) {
  struct Case {
    Rgb colour;
    const char* value;
  };
  const Case cases[] = {
      {{255, 0, 0}, "0xF800, "},   {{0, 255, 0}, "0x07E0, "},   {{0, 0, 255}, "0x001F, "},
      {{255, 255, 255}, "0xFFFF, "}, {{0, 0, 0}, "0x0000, "},   {{7, 3, 7}, "0x0000, "},
      {{8, 4, 8}, "0x0821, "},     {{0x12, 0x34, 0x56}, "0x11AA, "}, {{128, 128, 128}, "0x8410, "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto lines = convertLayout({.pixel = [&](int, int) { return c.colour; }});
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], c.value);
  }
}

TEST(ConvertCommand, ValuesRunOnAcrossRowsFourteenToALine) {
  struct Case {
    int width, height;
    std::vector<std::size_t> counts;
  };
  // The count runs across row ends rather than restarting per row. 10x3 is 30 values, split 14,
  // 14, 2; 3x5 is 15 values, split 14, 1; 1x14 fills exactly one line.
  const Case cases[] = {
      {15, 1, {14, 1}},
      {28, 1, {14, 14}},
      {10, 3, {14, 14, 2}},
      {1, 14, {14}},
      {3, 5, {14, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const auto lines = convertLayout({.width = c.width, .height = c.height, .pixel = noisePixel});
    EXPECT_EQ(lines[0], "// Image " + std::to_string(c.width) + "px * " + std::to_string(c.height) + "px.");
    EXPECT_EQ(lines.back(), "};");
    const auto got = valueLines(lines);
    EXPECT_EQ(got.counts, c.counts);
    // Comparing the joined values with expectedValues also proves the order, not only the counts
    // per line.
    EXPECT_EQ(got.values, expectedValues(c.width, c.height, noisePixel));
  }
}

TEST(ConvertCommand, TenByThreeClosesTheFirstLineAfterTheFourthPixelOfRowTwo) {
  const auto lines = convertLayout({.width = 10, .height = 3, .pixel = noisePixel});
  ASSERT_GE(lines.size(), 5u);
  // The first line's 14th value, starting at character 13 * 8, is pixel 14 of the picture: ten
  // pixels from row 0, then x = 3 of row 1.
  EXPECT_EQ(lines[4].substr(13 * 8), valueText(noisePixel(3, 1)));
}

TEST(ConvertCommand, DisplaySizedPicture) {
  const auto lines = convertLayout({.width = 128, .height = 160, .pixel = noisePixel});
  EXPECT_EQ(lines[0], "// Image 128px * 160px.");
  const auto got = valueLines(lines);
  // 128 * 160 = 20480 values; 1462 full lines take 20468 of them, leaving a 1463rd line of 12.
  ASSERT_EQ(got.counts.size(), 1463u);
  EXPECT_EQ(got.counts.back(), 12u);
  EXPECT_EQ(got.values, expectedValues(128, 160, noisePixel));
  // The final value line keeps its trailing ", ", so it is exactly 12 * 8 = 96 characters long.
  EXPECT_EQ(lines[lines.size() - 2].size(), 12u * 8);  // the last value keeps its ", "
}

// The same picture stored every way the reader takes gives the same text.
TEST(ConvertCommand, StorageVariantsGiveIdenticalText) {
  const BmpLayout reference{.width = 7, .height = 5, .pixel = noisePixel};
  const auto expected = convertLayout(reference);
  // 7 * 5 = 35 values make lines of 14, 14 and 7: the four header lines, three value lines and the
  // closing line.
  ASSERT_EQ(expected.size(), 4u + 3 + 1);

  struct Variant {
    const char* name;
    BmpLayout layout;
  };
  // Each variant starts from a copy of the reference and changes only how the same pixels are
  // stored.
  auto with = [&](auto change) {
    BmpLayout layout = reference;
    change(layout);
    return layout;
  };
  // In the V5 case the comma operator carries out both assignments.
  const Variant variants[] = {
      {"top-down rows", with([](BmpLayout& s) { s.topDown = true; })},
      {"palette gap before the pixels", with([](BmpLayout& s) { s.gapBeforePixels = 1024; })},
      {"last row without padding", with([](BmpLayout& s) { s.padLastRow = false; })},
      {"OS/2 1.x header", with([](BmpLayout& s) { s.infoHeaderSize = 12; })},
      {"V4 header", with([](BmpLayout& s) { s.infoHeaderSize = 108; })},
      {"V5 header, top-down", with([](BmpLayout& s) { s.infoHeaderSize = 124, s.topDown = true; })},
  };
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(convertLayout(v.layout), expected);
  }
}

TEST(ConvertCommand, PictureWithoutPixelsGivesHeaderAndClosingLine) {
  for (const auto& [w, h] : {std::pair{0, 3}, std::pair{5, 0}}) {
    // No .pixel is given; with a zero side, no pixel is ever asked for.
    const auto lines = convertLayout({.width = w, .height = h});
    EXPECT_EQ(lines, (std::vector<std::string>{"// Image " + std::to_string(w) + "px * " + std::to_string(h) + "px.",
                                               "// ", "static unsigned int [] PROGMEM = ", "{", "};"}));
  }
}

// 0 pixels wide but 2^31 - 1 rows: once a loop over two billion empty rows.
TEST(ConvertCommand, ZeroWidthWithHugeHeightEndsAtOnce) {
  auto file = makeBmp({.width = 0, .height = 1});
  // Bytes 22 to 25 hold the height field of the 54-byte BMP header, little-endian: FF FF FF 7F is
  // 0x7FFFFFFF, 2147483647.
  file[22] = std::byte{0xFF}, file[23] = std::byte{0xFF}, file[24] = std::byte{0xFF}, file[25] = std::byte{0x7F};
  FakeWindow window;
  EXPECT_EQ(convertBytes(file, window), (std::vector<std::string>{"// Image 0px * 2147483647px.", "// ",
                                                                  "static unsigned int [] PROGMEM = ", "{", "};"}));
}

TEST(ConvertCommand, EmptyPathAsksForAFile) {
  FakeWindow window;
  // The path stays empty, which must give a single message and leave the text uncleared.
  convertPicture(window);
  EXPECT_EQ(window.messages, std::vector<std::string>{"Выбери файл для начала"});
  EXPECT_EQ(window.lines, kUntouched);
  EXPECT_EQ(window.clears, 0);
}

TEST(ConvertCommand, PicturesThatAreNot24BitUncompressedGiveTheMessage) {
  const std::filesystem::path suite = BMP565_SUITE_DIR;
  struct Case {
    const char* name;
    std::vector<std::byte> file;
  };
  // Copies a sample file from the BMP565_SUITE_DIR directory byte for byte into the form makeBmp
  // returns.
  auto suiteFile = [&](const char* name) {
    const std::string text = readTextFile(suite / name);
    return std::vector<std::byte>(reinterpret_cast<const std::byte*>(text.data()),
                                  reinterpret_cast<const std::byte*>(text.data() + text.size()));
  };
  const Case cases[] = {
      {"file of 0 bytes", {}},
      {"8 bits per pixel", suiteFile("g/pal8.bmp")},
      {"32 bits per pixel", suiteFile("g/rgb32.bmp")},
      {"RLE8", suiteFile("g/pal8rle.bmp")},
      {"24 bits with RLE24", suiteFile("q/rgb24rle24.bmp")},
      {"16 bits", makeBmp({.width = 4, .height = 2, .bitsPerPixel = 16})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindow window;
    convertBytes(c.file, window);
    EXPECT_EQ(window.messages, std::vector<std::string>{"Изображение должно быть 24-х битным"});
    EXPECT_EQ(window.lines, kUntouched);
    EXPECT_EQ(window.clears, 0);
  }
}

TEST(ConvertCommand, FilesThatCannotBeReadEndSilently) {
  const auto dir = testTempDir();
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"missing file", (dir / "no-such-file.bmp").string()},
      {"path of blanks", "   "},
      {"one byte", writeTempFile("one.bmp", bytesOf({'B'})).string()},
      {"text file", writeTempFile("notes.bmp", bytesOf({'h', 'e', 'l', 'l', 'o', '\n'})).string()},
      {"directory", dir.string()},
      {"pixels cut short", writeTempFile("short.bmp", [] {
         // A 4x4 picture has rows of 12 bytes, already a multiple of 4 and so unpadded, 48 pixel
         // bytes in all; cutting 13 bytes leaves 35, short of the last two rows.
         auto f = makeBmp({.width = 4, .height = 4});
         f.resize(f.size() - 13);
         return f;
       }()).string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindow window;
    window.path = c.path;
    convertPicture(window);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(window.lines, kUntouched);
    EXPECT_EQ(window.clears, 0);
  }
}

TEST(ConvertCommand, PathIsNotTrimmed) {
  FakeWindow window;
  const auto path = writeTempFile("red.bmp", makeBmp({.pixel = [](int, int) { return Rgb{255, 0, 0}; }}));
  // The trailing blank makes the path name no file, so the run ends as silently as it does for a
  // missing file.
  window.path = path.string() + " ";
  convertPicture(window);
  EXPECT_EQ(window.lines, kUntouched);
  EXPECT_TRUE(window.messages.empty());
}

TEST(ConvertCommand, RunningTwiceGivesTheTextOnce) {
  FakeWindow window;
  const auto once = convertBytes(makeBmp({.width = 20, .height = 2, .pixel = noisePixel}), window);
  // The second run clears the text again before writing, so the text appears once and clears
  // reaches 2.
  convertPicture(window);
  EXPECT_EQ(window.lines, once);
  EXPECT_EQ(window.clears, 2);
}

// Exhausted memory while lines are appended: the command absorbs it, the
// lines already appended stay and no closing line follows.
TEST(ConvertCommand, FailureAfterClearingKeepsTheLinesAppended) {
  struct FailingWindow : FakeWindow {
    void appendLine(std::string_view line) override {
      if (lines.size() == 6) throw std::bad_alloc();
      FakeWindow::appendLine(line);
    }
  } window;
  window.path = writeTempFile("p.bmp", makeBmp({.width = 100, .height = 1, .pixel = noisePixel})).string();
  EXPECT_NO_THROW(convertPicture(window));
  ASSERT_EQ(window.lines.size(), 6u);
  EXPECT_EQ(window.lines[3], "{");
  EXPECT_NE(window.lines.back(), "};");
}

// The size clearText announces is the size of the text that follows, '\n'
// after every line, for pictures around whole and partial value lines.
TEST(ConvertCommand, AnnouncedTextSizeIsTheTextsSize) {
  // The sizes cover a single value, a full line (14), one value past it (15), a partial third line
  // (10x3), no values (0x3) and a picture the size of a display.
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{14, 1}, std::pair{15, 1}, std::pair{10, 3}, std::pair{0, 3},
                             std::pair{128, 160}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    FakeWindow window;
    const auto lines = convertBytes(makeBmp({.width = w, .height = h, .pixel = noisePixel}), window);
    // Each line counts its characters plus one for its '\n'.
    const std::uint64_t bytes =
        std::accumulate(lines.begin(), lines.end(), std::uint64_t{0},
                        [](std::uint64_t sum, const std::string& line) { return sum + line.size() + 1; });
    EXPECT_EQ(window.announcedBytes, bytes);
    // arrayTextBytes reaches the same total from the two sides alone, without reading any pixels.
    EXPECT_EQ(arrayTextBytes(w, h), bytes);
  }
}

// A picture whose text the window cannot hold is refused from its header,
// before any pixel is read (the file below has none), with its own message;
// one just inside the limit is not.
TEST(ConvertCommand, TextTooLargeForTheWindowIsRefusedFromTheHeader) {
  struct Case {
    std::int32_t width, height;
    bool tooLarge;
  };
  const Case cases[] = {
      {16384, 16384, true},
      {65535, 65535, true},
      {16300, 16300, false},  // refused only later, for its missing pixels
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // 16384² values at 8 characters each already make 2^31 bytes of values; 16300² makes about
    // 2.13e9.
    EXPECT_EQ(arrayTextBytes(c.width, c.height) > kMaxTextBytes, c.tooLarge);
    auto file = makeBmp({.width = 1, .height = 1});
    for (std::size_t i = 0; i < 4; ++i) {
      // Writes width and height little-endian into header bytes 18 to 21 and 22 to 25, over the
      // 1x1 picture's sides.
      file[18 + i] = static_cast<std::byte>(c.width >> (8 * i));
      file[22 + i] = static_cast<std::byte>(c.height >> (8 * i));
    }
    // Too large: a sparse file of the declared size, so that only the limit
    // can refuse it. Inside the limit: no pixels, a load failure.
    const auto path = writeTempFile("huge.bmp", file);
    if (c.tooLarge)
      std::filesystem::resize_file(path, 54 + std::uint64_t{(static_cast<std::uint32_t>(c.width) * 3 + 3) & ~3u} *
                                                static_cast<std::uint32_t>(c.height));
    FakeWindow window;
    window.path = path.string();
    convertPicture(window);
    if (c.tooLarge) {
      EXPECT_EQ(window.messages, std::vector<std::string>{std::string(kTooLargeMessage)});
      EXPECT_EQ(window.lines, kUntouched);
      EXPECT_EQ(window.clears, 0);
    } else {
      EXPECT_TRUE(window.messages.empty());
    }
    // Removes the large file before the next case writes one of the same name.
    std::filesystem::remove(path);
  }
  EXPECT_EQ(kTooLargeMessage, "Изображение слишком большое: его текст (больше 2 ГБ) не поместится в окне");
}

// A named pipe is not read: without a writer it would keep the command
// waiting, and with one it is not a picture file the user picked.
TEST(ConvertCommand, NamedPipeEndsSilentlyAtOnce) {
  const auto path = testTempDir() / "pipe.bmp";
  // A pipe left from an earlier run would make mkfifo fail, so it is removed first.
  std::filesystem::remove(path);
  // Opening a pipe that has no writer would block, so a test that returns at all shows the command
  // never tried to read from it.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  FakeWindow window;
  window.path = path.string();
  convertPicture(window);
  EXPECT_TRUE(window.messages.empty());
  EXPECT_EQ(window.lines, kUntouched);
  std::filesystem::remove(path);
}

TEST(ArrayText, NameAndByteSwap) {
  const auto path = writeTempFile("two.bmp", makeBmp({.width = 2, .pixel = [](int x, int) {
    return x == 0 ? Rgb{255, 0, 0} : Rgb{8, 4, 8};
  }}));
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  BmpPixels picture;
  // The test goes on only if openBmpPixels returns false for this valid file.
  ASSERT_FALSE(openBmpPixels(fd.get(), picture));
  struct Collect : LineSink {
    std::vector<std::string> lines;
    void appendLine(std::string_view line) override { lines.emplace_back(line); }
  } sink;
  // Uses the array writer directly with a collecting sink in place of the window, so that the name
  // and byte-swap options can be set.
  writeArrayText(*picture.pixels, sink, {.name = "logo", .swapBytes = true});
  EXPECT_EQ(sink.lines[2], "static unsigned int logo[] PROGMEM = ");
  // With the bytes swapped, 0xF800 becomes 0x00F8 and 0x0821 becomes 0x2108.
  EXPECT_EQ(sink.lines[4], "0x00F8, 0x2108, ");
}

}  // namespace
}  // namespace bmp565::testing
