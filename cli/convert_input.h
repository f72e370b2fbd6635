// One input of bmp565: its picture opened, its text written where the
// options say (or compared with --check's text), its failures said on
// standard error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "atomic_file.h"
#include "options.h"

namespace bmp565 {

// "bmp565: FILE: TEXT" on standard error; "-" is named standard input.
void complain(const std::string& file, const std::string& text);

// Writes `text` to standard output and flushes it; says why it could not
// (unless the reader went away) and returns false.
bool writeToStdout(std::string_view text, const char* what);

// The regular files among the inputs: no output may be written over one.
std::vector<FileId> inputFiles(const std::vector<std::string>& files);

// Outputs that are one file under two names (-o or -d's files and
// --preview, by links, "./" or hard links), or --preview onto standard
// output: what is wrong, in one sentence for the user, or empty. Looked at
// before anything is written.
std::string outputsClash(const Options& options);

// Converts (or checks) `file` with `arrayName`; returns its exit status.
int convertInput(const std::string& file, const std::string& arrayName, const Options& options,
                 const std::vector<FileId>& inputs);

}  // namespace bmp565
