// Small helpers the tool's tests share: a noise picture as a BMP file, a
// file's bytes, a sink that keeps packed bytes, and command lines refused.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include <span>

#include "bmp_builder.h"
#include "tool_run.h"
#include "write/pixel_format.h"

namespace bmp565::testing {

inline std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A width x height BMP of noisePixel, in the test's own folder.
inline std::filesystem::path noiseBmp(const std::string& name, int width, int height) {
  BmpLayout layout;
  layout.width = width;
  layout.height = height;
  layout.pixel = noisePixel;
  return writeTempFile(name, makeBmp(layout));
}

class ByteString final : public ByteSink {
 public:
  void putBytes(std::span<const std::uint8_t> bytes) override { text_.append(bytes.begin(), bytes.end()); }
  std::string text_;
};

// A command line the tool refuses: its arguments, and what it says.
struct UsageCase {
  std::string args;
  std::string says;
};

// Each refused with status 64, its message and the hint, and nothing
// written in a folder of its own where each runs.
inline void expectUsageErrorsWriteNothing(std::span<const UsageCase> cases) {
  const std::filesystem::path cwd = testTempDir() / "cwd";
  std::filesystem::create_directories(cwd);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun run = runTool(c.args, runningIn(cwd));
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "bmp565: " + c.says + "\nTry 'bmp565 --help' for more information.\n");
    EXPECT_TRUE(std::filesystem::is_empty(cwd));
  }
}

}  // namespace bmp565::testing
