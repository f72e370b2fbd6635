// The tool's command line, parsed in-process from words as a shell would
// split them.
#pragma once

#include <string>
#include <vector>

#include "options.h"

namespace bmp565::testing {

inline Options parseWords(std::vector<std::string> words) {
  words.insert(words.begin(), "bmp565");
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return parseArguments(static_cast<int>(words.size()), argv.data());
}

}  // namespace bmp565::testing
