#include "picture_to_array.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <exception>
#include <string>

#include "io/fd.h"
#include "read/bmp_pixels.h"

namespace bmp565 {

std::uint64_t arrayTextBytes(std::int64_t width, std::int64_t height) {
  const auto values = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  const std::uint64_t valueLines = (values + kValuesPerLine - 1) / kValuesPerLine;
  const std::uint64_t header = imageSizeLine(width, height).size() + 1 + std::string_view("// \n").size() +
                               std::string_view("static unsigned int [] PROGMEM = \n").size() + 2;
  return header + values * kValueTextSize + valueLines + std::string_view("};\n").size();
}

void convertPicture(ConvertWindow& window) {
  // One guard around the whole command: whatever fails (a read error,
  // exhausted memory) ends the command quietly. The text area is cleared only
  // once the headers have been read and checked, so a load failure leaves it
  // as it was; lines appended before a later failure stay.
  try {
    const std::string path = window.pathText();
    if (path.empty()) {
      window.showMessage(kChooseFileMessage);
      return;
    }
    // Opened without waiting, so that a named pipe without a writer does not
    // hold the command; only regular files are read.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    BmpPixels picture;
    if (openBmpPixels(fd.get(), picture)) return;
    if (picture.format != pf24bit) {
      window.showMessage(kNot24BitMessage);
      return;
    }
    const std::uint64_t textBytes = arrayTextBytes(picture.width, picture.height);
    if (textBytes > kMaxTextBytes) {
      window.showMessage(kTooLargeMessage);
      return;
    }
    window.clearText(textBytes);
    writeArrayText(*picture.pixels, window);
  } catch (const std::exception&) {
  }
}

}  // namespace bmp565
