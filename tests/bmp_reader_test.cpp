// The BMP reader: malformed files fail cheaply and precisely, rows read piece
// by piece from files and pipes are the picture's rows, and every file of the
// public BMP suite gets an outcome its README accepts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <thread>

#include "bmp_builder.h"
#include "read/bmp_pixels.h"
#include "read/bmp_reader.h"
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
      {"pixel offset on the header's last byte", edited([](auto& f) { put32(f, 10, 53); }), LoadError::BadHeader},
      {"pixel offset inside a 124-byte header", [] {
         auto f = makeBmp({.width = 2, .height = 2, .infoHeaderSize = 124, .pixel = noisePixel});
         put32(f, 10, 100);
         return f;
       }(),
       LoadError::BadHeader},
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
    // Row by row, as the tool reads it: the same verdict.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    OpenedBmp rows;
    gAllocated = 0;
    gCounting = true;
    const auto failure = openBmpPixels(fd, rows);
    gCounting = false;
    ::close(fd);
    ASSERT_TRUE(failure.has_value()) << "openBmpPixels";
    EXPECT_EQ(failure->error, c.error) << "openBmpPixels: " << describe(failure->error);
    EXPECT_FALSE(rows.pixels);
    EXPECT_LT(gAllocated.load(), 4096u);
  }
}

TEST(BmpReader, FailureMessages) {
  EXPECT_EQ(LoadFailure{LoadError::PixelDataMissing}.message(), "pixel data cut short");
  EXPECT_EQ((LoadFailure{LoadError::CannotOpen, ENOENT}.message()), "cannot open or read the file: No such file or directory");
  EXPECT_EQ(describe(BitmapFormat{8, Compression::Rle8}), "8 bits per pixel, RLE8");
  EXPECT_EQ(describe(pf24bit), "24 bits per pixel");
  EXPECT_EQ(describe(BitmapFormat{}), "empty file");
}

// Every information header of the Windows family (and OS/2's) can carry a
// 24-bit uncompressed picture: each loads with the same pixels.
TEST(BmpReader, A24BitPictureLoadsWithEveryHeaderSize) {
  const auto reference = makeBmp({.width = 5, .height = 3, .pixel = noisePixel});
  Bitmap expected;
  ASSERT_FALSE(expected.LoadFromBuffer(reference));
  for (const std::uint32_t headerSize : {12u, 40u, 52u, 56u, 64u, 108u, 124u}) {
    SCOPED_TRACE(headerSize);
    Bitmap picture;
    ASSERT_FALSE(picture.LoadFromFile(
        writeTempFile("header.bmp", makeBmp({.width = 5, .height = 3, .infoHeaderSize = headerSize, .pixel = noisePixel}))
            .string()));
    ASSERT_EQ(picture.PixelFormat(), pf24bit);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(picture.ScanLine(y), expected.ScanLine(y), 15), 0) << "row " << y;
  }
}

TEST(BmpReader, EmptyFileLoadsAsAnEmptyPicture) {
  Bitmap picture;
  EXPECT_FALSE(picture.LoadFromFile(writeTempFile("empty.bmp", {}).string()));
  EXPECT_NE(picture.PixelFormat(), pf24bit);
  EXPECT_EQ(picture.Width(), 0);
  EXPECT_EQ(picture.Height(), 0);
}

// /proc gives its files a size of 0 and yet they have content: it is read,
// not taken for an empty file.
TEST(BmpReader, AFileOfSizeZeroWithContentIsRead) {
  if (!std::filesystem::exists("/proc/cpuinfo")) GTEST_SKIP() << "no /proc";
  Bitmap picture;
  const auto failure = picture.LoadFromFile("/proc/cpuinfo");
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->error, LoadError::NotBmp);
  const int fd = ::open("/proc/cpuinfo", O_RDONLY | O_CLOEXEC);
  OpenedBmp rows;
  const auto rowsFailure = openBmpPixels(fd, rows);
  ::close(fd);
  ASSERT_TRUE(rowsFailure.has_value());
  EXPECT_EQ(rowsFailure->error, LoadError::NotBmp);
}

// --- pixels read piece by piece ---------------------------------------------

// Where openBmpPixels finds the file.
enum class Way { Path, PositionedFile, Pipe };

std::string describe(Way way) {
  switch (way) {
    case Way::Path: return "a file from its start";
    case Way::PositionedFile: return "a file from where it stands";
    case Way::Pipe: return "a pipe";
  }
  return "?";
}

// `bytes` opened the given way, for reading. A pipe is fed by a thread of
// its own; the reader may stop early, which ends the writer too.
class Opened {
 public:
  Opened(Way way, const std::vector<std::byte>& bytes) {
    if (way == Way::Pipe) {
      std::signal(SIGPIPE, SIG_IGN);
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) return;
      fd_ = fds[0];
      writer_ = std::thread([fd = fds[1], &bytes] { writeAllThenClose(fd, bytes); });
      return;
    }
    std::vector<std::byte> stored = bytes;
    if (way == Way::PositionedFile) stored.insert(stored.begin(), 5, std::byte{'x'});
    fd_ = ::open(writeTempFile("rows.bmp", stored).c_str(), O_RDONLY | O_CLOEXEC);
    if (way == Way::PositionedFile) ::lseek(fd_, 5, SEEK_SET);
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  ~Opened() {
    if (fd_ >= 0) ::close(fd_);
    if (writer_.joinable()) writer_.join();
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::thread writer_;
};

// Takes every pixel of `source` in runs of the given sizes, in turn, and
// compares them with the whole picture; a run must never cross a row's end.
void expectSamePixels(PixelSource& source, const Bitmap& whole, std::initializer_list<std::size_t> runs) {
  ASSERT_EQ(source.Width(), whole.Width());
  ASSERT_EQ(source.Height(), whole.Height());
  const auto width = static_cast<std::size_t>(whole.Width());
  std::size_t x = 0;
  int y = 0;
  for (std::size_t turn = 0;; ++turn) {
    const std::size_t ask = runs.begin()[turn % runs.size()];
    const auto run = source.NextPixels(ask);
    if (run.empty()) break;
    ASSERT_LT(y, whole.Height()) << "more pixels than the picture holds";
    ASSERT_EQ(run.size() % 3, 0u);
    const std::size_t pixels = run.size() / 3;
    ASSERT_LE(pixels, ask);
    ASSERT_LE(x + pixels, width) << "a run past the end of row " << y;
    ASSERT_EQ(std::memcmp(run.data(), whole.ScanLine(y) + 3 * x, run.size()), 0) << "row " << y << ", pixel " << x;
    x += pixels;
    if (x == width) {
      x = 0;
      ++y;
    }
  }
  EXPECT_EQ(y, whole.Height()) << "pixels missing";
  EXPECT_EQ(x, 0u);
}

struct RowsCase {
  const char* name;
  BmpLayout layout;
};

// Pictures over a megabyte, read in several pieces: whole rows several at a
// time, with and without padding after each, and rows longer than a piece,
// which come in parts.
TEST(OpenedBmp, EveryWayOfReadingGivesThePicturesRows) {
  const RowsCase cases[] = {
      {"rows a multiple of 4 bytes long", {.width = 100000, .height = 10, .padLastRow = false}},
      {"rows with 1 byte of padding", {.width = 100001, .height = 10}},
      {"rows with 3 bytes of padding, gap before the pixels", {.width = 99999, .height = 11, .gapBeforePixels = 7}},
      {"rows longer than a piece", {.width = 400001, .height = 3}},
      {"rows one pixel wide", {.width = 1, .height = 300}},
  };
  for (const auto& c : cases) {
    for (const bool topDown : {false, true}) {
      BmpLayout layout = c.layout;
      layout.topDown = topDown;
      layout.pixel = noisePixel;
      const auto bytes = makeBmp(layout);
      Bitmap whole;
      ASSERT_FALSE(whole.LoadFromBuffer(bytes));
      for (const Way way : {Way::Path, Way::PositionedFile, Way::Pipe}) {
        SCOPED_TRACE(std::string(c.name) + (topDown ? ", top-down, " : ", bottom-up, ") + describe(way));
        const Opened input(way, bytes);
        ASSERT_GE(input.fd(), 0);
        OpenedBmp rows;
        const auto failure = openBmpPixels(input.fd(), rows);
        ASSERT_FALSE(failure) << failure->message();
        ASSERT_EQ(rows.format, pf24bit);
        expectSamePixels(*rows.pixels, whole, {65536, 7, 1000000});
      }
    }
  }
}

TEST(OpenedBmp, RowsOfAFileThatShrankThrow) {
  const auto path = writeTempFile("shrinks.bmp", makeBmp({.width = 100000, .height = 10, .pixel = noisePixel}));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  OpenedBmp rows;
  ASSERT_FALSE(openBmpPixels(fd, rows));
  ::close(fd);
  std::filesystem::resize_file(path, 1000);
  try {
    rows.pixels->NextPixels(100);
    FAIL() << "no error";
  } catch (const RowReadError& error) {
    EXPECT_EQ(error.failure().error, LoadError::PixelDataMissing);
  }
}

// A pipe that ends before its pixels do: a top-down picture fails as the rows
// run out; a bottom-up one, whose rows are kept in a temporary file first,
// fails before any row is handed out, having kept only the bytes that came,
// not the 2.7 GB its header claims.
TEST(OpenedBmp, APipeThatEndsEarly) {
  for (const bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    auto bytes = makeBmp({.width = 30000, .height = 1, .topDown = topDown, .padLastRow = false});
    put32(bytes, 22, topDown ? static_cast<std::uint32_t>(-30000) : 30000u);
    bytes.resize(200000);
    const Opened input(Way::Pipe, bytes);
    OpenedBmp rows;
    const auto failure = openBmpPixels(input.fd(), rows);
    if (topDown) {
      ASSERT_FALSE(failure);
      try {
        while (!rows.pixels->NextPixels(65536).empty()) {
        }
        ADD_FAILURE() << "no error";
      } catch (const RowReadError& error) {
        EXPECT_EQ(error.failure().error, LoadError::PixelDataMissing);
      }
    } else {
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->error, LoadError::PixelDataMissing) << failure->message();
    }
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

// The text of a table cell written "| text |": `cell` is what lies between
// the bars, and must be the text with one space each side.
std::string_view spacedCell(std::string_view cell) {
  if (cell.size() < 2 || cell.front() != ' ' || cell.back() != ' ') return {};
  return cell.substr(1, cell.size() - 2);
}

bool allOf(std::string_view text, std::string_view allowedPunctuation) {
  return std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= 'A' && c <= 'Z') || allowedPunctuation.find(c) != std::string_view::npos;
  });
}

// A row of the suite README's table: "| b/name.bmp | ... | OUTCOME | note |",
// OUTCOME capitals, spaces and dashes, perhaps "A or B"; the file one of the
// suite's folders' .bmp files. Any other line is no row.
std::optional<SuiteRow> suiteRow(std::string_view line) {
  if (line.size() < 2 || line.front() != '|' || line.back() != '|') return std::nullopt;
  std::vector<std::string_view> cells;
  for (std::size_t at = 1; at < line.size();) {
    const std::size_t bar = line.find('|', at);
    cells.push_back(line.substr(at, bar - at));
    at = bar + 1;
  }
  // The file, at least one cell, the outcome and the note.
  if (cells.size() < 4) return std::nullopt;
  const std::string_view file = spacedCell(cells.front());
  if (file.size() < 7 || std::string_view("bgq").find(file[0]) == std::string_view::npos || file[1] != '/' ||
      !file.ends_with(".bmp") || file.find(' ') != std::string_view::npos)
    return std::nullopt;
  const std::string_view expected = spacedCell(cells[cells.size() - 2]);
  const std::size_t orAt = expected.find(" or ");
  const std::string_view first = expected.substr(0, orAt);
  if (first.empty() || !allOf(first, " -")) return std::nullopt;
  if (orAt != std::string_view::npos) {
    const std::string_view second = expected.substr(orAt + 4);
    if (second.empty() || !allOf(second, "-")) return std::nullopt;
  }
  if (cells.back().size() < 2 || cells.back().front() != ' ' || cells.back().back() != ' ') return std::nullopt;
  SuiteRow r{std::string(file), {}};
  if (expected.find("CONVERT") != std::string_view::npos) r.accepted.insert(Outcome::Convert);
  if (expected.find("MESSAGE") != std::string_view::npos) r.accepted.insert(Outcome::Message);
  if (expected.find("REJECT-SILENT") != std::string_view::npos) r.accepted.insert(Outcome::Reject);
  return r;
}

std::vector<SuiteRow> suiteTable() {
  std::ifstream readme(std::filesystem::path(BMP565_SUITE_DIR) / "README.md");
  std::vector<SuiteRow> rows;
  for (std::string line; std::getline(readme, line);)
    if (auto row = suiteRow(line)) rows.push_back(std::move(*row));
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
