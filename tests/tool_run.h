// Running the bmp565 tool from a test, through the shell, as a build script
// would: its status, standard output and standard error.
#pragma once

#include <filesystem>
#include <string>

namespace bmp565::testing {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// `text` as one word for the shell, whatever it holds.
std::string quoted(const std::string& text);

// Where a run of the tool takes its input and leaves its output.
struct RunIn {
  std::string stdinFile = "/dev/null";
  // A shell command whose output is piped into the tool instead.
  std::string feed;
  std::string stdoutFile;       // empty: captured into ToolRun::out
  std::filesystem::path cwd;    // empty: the test's own
  // For endless inputs: a tool that tried to hold one whole fails at once
  // instead of taking the machine's memory. Address Sanitizer reserves far
  // more address space than any limit would allow, so it is told the limit
  // for single allocations instead.
  bool limitMemory = false;
  // Under AddressSanitizer, whether LeakSanitizer looks for leaks as the
  // tool exits. Its look costs a tenth of a second a run when the machine
  // is busy, and hundreds of runs take the same few paths through the tool:
  // Tool.MainPathsLeakNothing looks on each of them.
  bool checkLeaks = false;
};

RunIn readingFrom(const std::string& stdinFile);
RunIn fedBy(const std::string& command);
RunIn writingTo(const std::string& stdoutFile);
RunIn runningIn(const std::filesystem::path& cwd);

// Runs the tool with `args` (already quoted as needed).
ToolRun runTool(const std::string& args, const RunIn& in = {});

}  // namespace bmp565::testing
