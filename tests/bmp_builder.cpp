/*
 * Builds BMP files in memory, and gives tests repeatable colours, a colour's array text and
 * scratch folders of their own. makeBmp writes the file header, an info header of the chosen size,
 * the gap bytes and the rows in stored order, then patches in the total size. Every scratch path
 * comes from one TestTempDirs listener, which makes a folder on a test's first request and removes
 * or keeps it when that test ends.
 */
#include "bmp_builder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

namespace bmp565::testing {

namespace {

void put16(std::vector<std::byte>& out, std::uint32_t v) {
  out.push_back(std::byte(v & 0xFF));
  out.push_back(std::byte(v >> 8 & 0xFF));
}
void put32(std::vector<std::byte>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

}  // namespace

std::vector<std::byte> makeBmp(const BmpLayout& layout) {
  const std::uint32_t rowBytes = static_cast<std::uint32_t>(layout.width) * layout.bitsPerPixel / 8;
  // Rows are padded to a multiple of 4 bytes: width 5 at 24 bits gives rowBytes 15 and stride 16.
  const std::uint32_t stride = (static_cast<std::uint32_t>(layout.width) * layout.bitsPerPixel + 31) / 32 * 4;
  const std::uint32_t offset = 14 + layout.infoHeaderSize + layout.gapBeforePixels;

  std::vector<std::byte> out;
  out.push_back(std::byte{'B'});
  out.push_back(std::byte{'M'});
  put32(out, 0);  // bfSize, filled in below
  put32(out, 0);
  put32(out, offset);
  put32(out, layout.infoHeaderSize);
  // A 12-byte header holds a 16-bit width and height, no compression, and a height that is not
  // negated.
  if (layout.infoHeaderSize == 12) {
    put16(out, static_cast<std::uint32_t>(layout.width));
    put16(out, static_cast<std::uint32_t>(layout.height));
    put16(out, 1);
    put16(out, layout.bitsPerPixel);
  } else {
    put32(out, static_cast<std::uint32_t>(layout.width));
    // A top-down height is stored negated, e.g. 2 as 0xFFFFFFFE.
    put32(out, static_cast<std::uint32_t>(layout.topDown ? -layout.height : layout.height));
    put16(out, 1);
    put16(out, layout.bitsPerPixel);
    put32(out, layout.compression);
    while (out.size() < 14 + layout.infoHeaderSize) out.push_back(std::byte{0});
  }
  for (std::uint32_t i = 0; i < layout.gapBeforePixels; ++i) out.push_back(std::byte{0x5A});

  // stored counts rows in file order; for bottom-up files y runs backwards, e.g. height 3 stores y
  // 2, 1, 0.
  for (int stored = 0; stored < layout.height; ++stored) {
    const int y = layout.topDown ? stored : layout.height - 1 - stored;
    std::uint32_t written = 0;
    // Only 24-bit rows get pixels; at other depths a row is zero bytes up to its end.
    if (layout.bitsPerPixel == 24) {
      for (int x = 0; x < layout.width; ++x) {
        const Rgb c = layout.pixel(x, y);
        out.push_back(std::byte{c.blue});
        out.push_back(std::byte{c.green});
        out.push_back(std::byte{c.red});
      }
      written = rowBytes;
    }
    const bool last = stored == layout.height - 1;
    // With padLastRow false the last row stops at rowBytes, so the file lacks its final padding.
    const std::uint32_t end = last && !layout.padLastRow ? rowBytes : stride;
    for (; written < end; ++written) out.push_back(std::byte{0});
  }
  const auto size = static_cast<std::uint32_t>(out.size());
  // Writes the final length into bytes 2 to 5, low byte first.
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(2 + i)] = std::byte(size >> (8 * i) & 0xFF);
  return out;
}

Rgb noisePixel(int x, int y) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return Rgb{static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h >> 16)};
}

std::string valueText(Rgb c) {
  char text[16];
  // RGB565 keeps the top 5 bits of red, 6 of green and 5 of blue: 255, 128, 0 gives 0xFC00.
  std::snprintf(text, sizeof text, "0x%04X, ", (c.red >> 3) << 11 | (c.green >> 2) << 5 | c.blue >> 3);
  return text;
}

namespace {

// Hands each test a folder of its own, made by mkdtemp under $TMPDIR on first
// use, so that tests run side by side (ctest -j, a second checkout's
// `make test`) never share a file. When the test ends the folder goes if the
// test passed and stays, named on standard error, if it failed.
class TestTempDirs : public ::testing::EmptyTestEventListener {
 public:
  static TestTempDirs& instance() {
    // gtest owns and deletes its listeners.
    static TestTempDirs* dirs = [] {
      // Made and appended only on the first call, so gtest reports every later test's end to it.
      auto* made = new TestTempDirs;
      ::testing::UnitTest::GetInstance()->listeners().Append(made);
      return made;
    }();
    return *dirs;
  }

  std::filesystem::path current() {
    const std::lock_guard lock(mutex_);
    // Later calls in one test return the same folder until OnTestEnd clears dir_.
    if (!dir_.empty()) return dir_;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& ch : name)
      if (ch == '/') ch = '_';  // parameterised tests have slashes in their names
    name.resize(std::min<std::size_t>(name.size(), 120));
    std::string pattern = ::testing::TempDir() + "bmp565-" + name + "-XXXXXX";
    // mkdtemp replaces the six X's in place, so pattern becomes the new folder's path.
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    dir_ = pattern;
    return dir_;
  }

  void OnTestEnd(const ::testing::TestInfo& info) override {
    const std::lock_guard lock(mutex_);
    if (dir_.empty()) return;
    if (info.result()->Failed()) {
      std::fprintf(stderr, "The failed test's files are kept in %s\n", dir_.c_str());
    } else {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
    // Empty again, so the next test's first current() call makes a fresh folder.
    dir_.clear();
  }

 private:
  std::mutex mutex_;
  std::filesystem::path dir_;
};

}  // namespace

std::filesystem::path testTempDir() { return TestTempDirs::instance().current(); }

std::filesystem::path writeTempFile(const std::string& name, const std::vector<std::byte>& bytes) {
  const auto path = testTempDir() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::vector<std::byte> bytesOf(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (int v : values) out.push_back(std::byte(v));
  return out;
}

std::string readTextFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeAllThenClose(int fd, const std::vector<std::byte>& bytes) {
  std::size_t done = 0;
  // write may take only part of what is left; the loop sends again from done onward.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;  // the reader has all it wanted
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace bmp565::testing
