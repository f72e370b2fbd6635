#include "tool_run.h"

#include <sys/wait.h>

#include <cstdlib>

#include "bmp_builder.h"

// A tool built with AddressSanitizer (BMP565_TOOL_UNDER_ASAN, set by
// tests/CMakeLists.txt) reserves terabytes of address space for its shadow
// memory: a limit on address space stops it at start.
#ifndef BMP565_TOOL_UNDER_ASAN
#define BMP565_TOOL_UNDER_ASAN 0
#endif

namespace bmp565::testing {

namespace fs = std::filesystem;

std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

RunIn readingFrom(const std::string& stdinFile) {
  RunIn in;
  in.stdinFile = stdinFile;
  return in;
}
RunIn fedBy(const std::string& command) {
  RunIn in;
  in.feed = command;
  return in;
}
RunIn writingTo(const std::string& stdoutFile) {
  RunIn in;
  in.stdoutFile = stdoutFile;
  return in;
}
RunIn runningIn(const fs::path& cwd) {
  RunIn in;
  in.cwd = cwd;
  return in;
}

ToolRun runTool(const std::string& args, const RunIn& in) {
  const fs::path dir = testTempDir();
  const fs::path out = dir / "stdout.txt";
  const fs::path err = dir / "stderr.txt";
  fs::remove(out);
  std::string command = quoted(BMP565_TOOL) + " " + args;
  command = in.feed.empty() ? command + " <" + quoted(in.stdinFile) : in.feed + " | " + command;
  command += " >" + quoted(in.stdoutFile.empty() ? out.string() : in.stdoutFile) + " 2>" + quoted(err.string());
  if (!in.cwd.empty()) command = "cd " + quoted(in.cwd.string()) + " && " + command;
#if BMP565_TOOL_UNDER_ASAN
  // Exported, so that the tool gets the options at the end of a pipe too.
  std::string options = "$ASAN_OPTIONS";
  if (in.limitMemory) options = "max_allocation_size_mb=256:allocator_may_return_null=1:" + options;
  if (!in.checkLeaks) options += ":detect_leaks=0";
  command = "export ASAN_OPTIONS=\"" + options + "\" && " + command;
#else
  if (in.limitMemory) command = "ulimit -v 1048576 && " + command;
#endif
  const int raw = std::system(command.c_str());
  return ToolRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readTextFile(out), readTextFile(err)};
}

}  // namespace bmp565::testing
