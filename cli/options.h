// bmp565's command line: the usage text, the options and their rules, and
// the array name of every input. Parsed without side effects, so the rules
// are tested by calling parseArguments, not by running the tool.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format_output.h"
#include "profiles/library_profile.h"
#include "read/image_input.h"
#include "write/target_header.h"

namespace bmp565 {

// The file name that means standard input.
inline constexpr std::string_view kStdin = "-";

extern const std::string_view kUsage;

// What is wrong with a command line, in one sentence for the user.
struct UsageError {
  std::string message;
};

enum class Info { None, Help, Version };

struct Options {
  Info info = Info::None;
  std::optional<std::string> output;
  std::optional<std::string> directory;
  std::string name;
  bool named = false;
  bool swapBytes = false;
  FormatOptions format;
  std::optional<Target> target;
  // --for: a header laid out for a display library's call.
  std::optional<Library> library;
  std::optional<std::string> check;
  // --alpha, or --transparent: the transparency kept (format.reduction.alpha
  // says how).
  bool alpha = false;
  DecodeOptions decode;
  std::vector<std::string> files;
  std::vector<std::string> arrayNames;  // one for every file
};

// Parses the command line with getopt_long: "--name=NAME", "--name NAME",
// "-oFILE", "-o FILE", "--" and abbreviations of long options all work.
// Throws UsageError.
Options parseArguments(int argc, char** argv);

// The file name without its folder and last extension.
std::string stemOf(const std::string& file);

// What -d names each output: DIR/<stem> and this, .h or, for --raw, .bin.
std::string outputExtension(const Options& options);

}  // namespace bmp565
