// A stand-in for the main window: records what the Convert command does to
// the path field, the text area and the message box.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "picture_to_array.h"

namespace bmp565::testing {

struct FakeWindow : ConvertWindow {
  std::string path;
  std::vector<std::string> lines{"text the user had before"};
  std::vector<std::string> messages;
  int clears = 0;
  std::uint64_t announcedBytes = 0;  // what clearText said the text would take

  std::string pathText() override { return path; }
  void clearText(std::uint64_t textBytes) override {
    announcedBytes = textBytes;
    lines.clear();
    ++clears;
  }
  void appendLine(std::string_view line) override { lines.emplace_back(line); }
  void showMessage(std::string_view text) override { messages.emplace_back(text); }
};

}  // namespace bmp565::testing
