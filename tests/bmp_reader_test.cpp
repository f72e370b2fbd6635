// The BMP reader: malformed files fail cheaply and precisely, and every file
// of the public BMP suite gets an outcome its README accepts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <regex>
#include <set>

#include "bmp_builder.h"
#include "bmp_reader.h"
#include "picture_to_array.h"

// GCC sees the replaced operator new inlined and warns that free() does not
// match it; the replacement pair below is malloc/free throughout.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts the bytes allocated while a test has counting switched on, so that
// a test can show that a lying header costs nothing.
namespace {
std::atomic<bool> gCounting{false};
std::atomic<std::size_t> gAllocated{0};
}  // namespace

void* operator new(std::size_t size) {
  if (gCounting) gAllocated += size;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace bmp565::testing {
namespace {

void put32(std::vector<std::byte>& file, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + static_cast<std::size_t>(i)] = std::byte(value >> (8 * i) & 0xFF);
}
void put16(std::vector<std::byte>& file, std::size_t at, std::uint16_t value) {
  file[at] = std::byte(value & 0xFF);
  file[at + 1] = std::byte(value >> 8);
}

// A valid 2 x 2 24-bit file with one change applied.
std::vector<std::byte> edited(void (*change)(std::vector<std::byte>&)) {
  auto file = makeBmp({.width = 2, .height = 2, .pixel = noisePixel});
  change(file);
  return file;
}

struct MalformedCase {
  const char* name;
  std::vector<std::byte> file;
  LoadError error;
};

TEST(BmpReader, MalformedFilesFailWithTheirReasonAndAllocateNothing) {
  const MalformedCase cases[] = {
      {"one byte", bytesOf({'B'}), LoadError::NotBmp},
      {"wrong signature", edited([](auto& f) { f[0] = std::byte{'X'}; }), LoadError::NotBmp},
      {"OS/2 bitmap array", edited([](auto& f) { f[1] = std::byte{'A'}; }), LoadError::NotBmp},
      {"signature only", bytesOf({'B', 'M'}), LoadError::Truncated},
      {"info header cut short", edited([](auto& f) { f.resize(30); }), LoadError::Truncated},
      {"unknown header size 66", edited([](auto& f) { put32(f, 14, 66); }), LoadError::UnsupportedHeader},
      {"negative width", edited([](auto& f) { put32(f, 18, 0xFFFFFF81); }), LoadError::BadHeader},
      {"height -2^31", edited([](auto& f) { put32(f, 22, 0x80000000); }), LoadError::BadHeader},
      {"planes 0", edited([](auto& f) { put16(f, 26, 0); }), LoadError::BadHeader},
      {"30000 bits per pixel", edited([](auto& f) { put16(f, 28, 30000); }), LoadError::BadHeader},
      {"24 bits with RLE8", edited([](auto& f) { put32(f, 30, 1); }), LoadError::BadHeader},
      {"compression 99", edited([](auto& f) { put32(f, 30, 99); }), LoadError::Unsupported},
      {"pixel offset inside the header", edited([](auto& f) { put32(f, 10, 20); }), LoadError::BadHeader},
      {"pixel offset past the end", edited([](auto& f) { put32(f, 10, 4000); }), LoadError::PixelDataMissing},
      {"pixels one byte short", edited([](auto& f) { f.resize(f.size() - 3); }), LoadError::PixelDataMissing},
      {"100000 x 100000 in 54 bytes", edited([](auto& f) {
         f.resize(54);
         put32(f, 18, 100000);
         put32(f, 22, 100000);
       }),
       LoadError::PixelDataMissing},
      {"size product past 2^64", edited([](auto& f) {
         put32(f, 18, 0x7FFFFFFF);
         put32(f, 22, 0x7FFFFFFF);
         put16(f, 28, 64);
       }),
       LoadError::TooLarge},
      {"top-down RLE8", [] {
         auto f = makeBmp({.width = 2, .height = 2, .bitsPerPixel = 8, .compression = 1});
         put32(f, 22, static_cast<std::uint32_t>(-2));
         return f;
       }(),
       LoadError::BadHeader},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = writeTempFile("malformed.bmp", c.file);
    for (const bool fromFile : {true, false}) {
      SCOPED_TRACE(fromFile ? "LoadFromFile" : "LoadFromBuffer");
      Bitmap picture;
      gAllocated = 0;
      gCounting = true;
      const auto failure = fromFile ? picture.LoadFromFile(path.string()) : picture.LoadFromBuffer(c.file);
      gCounting = false;
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->error, c.error) << describe(failure->error);
      EXPECT_EQ(picture.PixelFormat(), BitmapFormat{});
      EXPECT_EQ(picture.Width(), 0);
      EXPECT_LT(gAllocated.load(), 4096u);
    }
  }
}

TEST(BmpReader, FailureMessages) {
  EXPECT_EQ(LoadFailure{LoadError::PixelDataMissing}.message(), "pixel data cut short");
  EXPECT_EQ((LoadFailure{LoadError::CannotOpen, ENOENT}.message()), "cannot open or read the file: No such file or directory");
  EXPECT_EQ(describe(BitmapFormat{8, Compression::Rle8}), "8 bits per pixel, RLE8");
  EXPECT_EQ(describe(pf24bit), "24 bits per pixel");
  EXPECT_EQ(describe(BitmapFormat{}), "empty file");
}

TEST(BmpReader, EmptyFileLoadsAsAnEmptyPicture) {
  Bitmap picture;
  EXPECT_FALSE(picture.LoadFromFile(writeTempFile("empty.bmp", {}).string()));
  EXPECT_NE(picture.PixelFormat(), pf24bit);
  EXPECT_EQ(picture.Width(), 0);
  EXPECT_EQ(picture.Height(), 0);
}

// Rows 300,000 bytes long, so a megabyte holds three: the rows are read in
// several chunks, and the last chunk is short.
TEST(BmpReader, OnDemandRowsMatchTheWholePicture) {
  for (const bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    const auto path = writeTempFile("wide.bmp", makeBmp({.width = 100000, .height = 10, .topDown = topDown,
                                                         .padLastRow = false, .pixel = noisePixel}));
    Bitmap whole, onDemand;
    ASSERT_FALSE(whole.LoadFromFile(path.string()));
    ASSERT_FALSE(onDemand.LoadFromFile(path.string(), PixelLoading::OnDemand));
    ASSERT_EQ(onDemand.PixelFormat(), pf24bit);
    for (const int y : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 2, 0, 9}) {  // in order, then out of order
      SCOPED_TRACE(y);
      ASSERT_EQ(std::memcmp(whole.ScanLine(y), onDemand.ScanLine(y), 300000), 0);
    }
    const Rgb last = noisePixel(99999, 9);
    EXPECT_EQ(onDemand.ScanLine(9)[3 * 99999 + 2], last.red);
  }
}

TEST(BmpReader, OnDemandRowsOfAFileThatShrankThrow) {
  const auto path = writeTempFile("shrinks.bmp", makeBmp({.width = 100000, .height = 10, .pixel = noisePixel}));
  Bitmap picture;
  ASSERT_FALSE(picture.LoadFromFile(path.string(), PixelLoading::OnDemand));
  std::filesystem::resize_file(path, 1000);
  try {
    picture.ScanLine(0);
    FAIL() << "no error";
  } catch (const RowReadError& error) {
    EXPECT_EQ(error.failure().error, LoadError::PixelDataMissing);
  }
}

TEST(BmpReader, ReadsPixelsFromAPipe) {
  const auto file = makeBmp({.width = 5, .height = 3, .pixel = noisePixel});
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], file.data(), file.size()), static_cast<ssize_t>(file.size()));
  ::close(fds[1]);
  Bitmap picture;
  EXPECT_FALSE(picture.LoadFromDescriptor(fds[0]));
  ::close(fds[0]);
  ASSERT_EQ(picture.PixelFormat(), pf24bit);
  const Rgb bottomRight = noisePixel(4, 2);
  const std::uint8_t* pixel = picture.ScanLine(2) + 12;
  EXPECT_EQ(pixel[0], bottomRight.blue);
  EXPECT_EQ(pixel[2], bottomRight.red);
}

// --- the public BMP suite --------------------------------------------------

enum class Outcome { Convert, Message, Reject };

struct SuiteRow {
  std::string file;
  std::set<Outcome> accepted;
};

std::vector<SuiteRow> suiteTable() {
  std::ifstream readme(std::filesystem::path(BMP565_SUITE_DIR) / "README.md");
  const std::regex row(R"(^\| ([bgq]/[^ |]+\.bmp) \|.*\| ([A-Z -]+(?: or [A-Z-]+)?) \| [^|]* \|$)");
  std::vector<SuiteRow> rows;
  for (std::string line; std::getline(readme, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    SuiteRow r{m[1], {}};
    const std::string expected = m[2];
    if (expected.find("CONVERT") != std::string::npos) r.accepted.insert(Outcome::Convert);
    if (expected.find("MESSAGE") != std::string::npos) r.accepted.insert(Outcome::Message);
    if (expected.find("REJECT-SILENT") != std::string::npos) r.accepted.insert(Outcome::Reject);
    rows.push_back(r);
  }
  return rows;
}

TEST(BmpSuite, EveryFileGetsAnAcceptedOutcome) {
  const auto rows = suiteTable();
  ASSERT_EQ(rows.size(), 88u) << "the suite README's table did not parse";
  std::map<Outcome, int> counts;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    Bitmap picture;
    const auto failure = picture.LoadFromFile((std::filesystem::path(BMP565_SUITE_DIR) / row.file).string());
    const Outcome got = failure ? Outcome::Reject : picture.PixelFormat() == pf24bit ? Outcome::Convert : Outcome::Message;
    ++counts[got];
    EXPECT_TRUE(row.accepted.count(got)) << "outcome " << static_cast<int>(got)
                                         << (failure ? " (" + failure->message() + ")" : describe(picture.PixelFormat()));
  }
  // All four 24-bit uncompressed files, the 124-byte header one included.
  EXPECT_EQ(counts[Outcome::Convert], 4);
}

TEST(BmpSuite, ConvertibleFilesGiveTheReferenceText) {
  struct Collect : LineSink {
    std::string text;
    void appendLine(std::string_view line) override {
      text += line;
      text += '\n';
    }
  };
  for (const char* name : {"g/rgb24.bmp", "g/rgb24pal.bmp", "q/rgb24largepal.bmp", "q/rgb24lprof.bmp"}) {
    SCOPED_TRACE(name);
    Bitmap picture;
    ASSERT_FALSE(picture.LoadFromFile((std::filesystem::path(BMP565_SUITE_DIR) / name).string()));
    Collect sink;
    writeArrayText(picture, sink);
    std::string expectedName = name;
    expectedName[1] = '_';
    expectedName.replace(expectedName.size() - 4, 4, ".txt");
    EXPECT_EQ(sink.text, readTextFile(std::filesystem::path(BMP565_EXPECTED_DIR) / expectedName));
  }
}

}  // namespace
}  // namespace bmp565::testing
