/*
 * Gives LineSink's default appendLines, splitting the text at each '\n' into appendLine calls.
 */
#include "write/line_sink.h"

namespace bmp565 {

void LineSink::appendLines(std::string_view text) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    appendLine(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace bmp565
