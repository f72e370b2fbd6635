// The bmp565 tool as a build script runs it: output, messages, exit statuses.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "bmp_builder.h"

namespace bmp565::testing {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the tool with `args` (already quoted as needed) through the shell.
ToolRun runTool(const std::string& args, const std::string& stdinFile = "/dev/null") {
  const fs::path dir = writeTempFile("placeholder", {}).parent_path();
  const fs::path out = dir / "stdout.txt";
  const fs::path err = dir / "stderr.txt";
  const std::string command = quoted(BMP565_TOOL) + " " + args + " <" + quoted(stdinFile) + " >" +
                              quoted(out.string()) + " 2>" + quoted(err.string());
  const int raw = std::system(command.c_str());
  return ToolRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readTextFile(out), readTextFile(err)};
}

fs::path suiteFile(const char* name) { return fs::path(BMP565_SUITE_DIR) / name; }

TEST(Tool, WritesTheArrayTextWithUnixLineBreaks) {
  const ToolRun run = runTool(quoted(suiteFile("g/rgb24.bmp").string()));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, readTextFile(fs::path(BMP565_EXPECTED_DIR) / "g_rgb24.txt"));
  EXPECT_EQ(run.err, "");
}

TEST(Tool, ExitStatusesAndMessages) {
  const std::string missing = (writeTempFile("placeholder", {}).parent_path() / "missing.bmp").string();
  const std::string pal8 = suiteFile("g/pal8rle.bmp").string();
  const std::string big = suiteFile("b/reallybig.bmp").string();
  struct Case {
    std::string args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {quoted(missing), 1, "bmp565: " + missing + ": cannot open or read the file: No such file or directory\n"},
      {quoted(big), 1, "bmp565: " + big + ": pixel data cut short\n"},
      {quoted(pal8), 2, "bmp565: " + pal8 + ": Изображение должно быть 24-х битным (8 bits per pixel, RLE8)\n"},
      {"", 64, ""},
      {"a.bmp b.bmp", 64, ""},
      {"--bogus x.bmp", 64, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun run = runTool(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    if (!c.err.empty()) {
      EXPECT_EQ(run.err, c.err);
    }
    if (c.status == 64) {
      EXPECT_NE(run.err.find("usage: bmp565"), std::string::npos);
    }
  }
}

TEST(Tool, HelpAndVersion) {
  const ToolRun help = runTool("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: bmp565"), std::string::npos);
  const ToolRun version = runTool("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("bmp565 ", 0), 0u);
}

}  // namespace
}  // namespace bmp565::testing
