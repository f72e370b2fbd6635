#include "picture_to_array.h"

#include <exception>
#include <string>

#include "read/bmp_reader.h"

namespace bmp565 {

void convertPicture(ConvertWindow& window) {
  // One guard around the whole command: whatever fails (a read error,
  // exhausted memory) ends the command quietly. The text area is cleared only
  // once the picture has loaded, so a load failure leaves it as it was; lines
  // appended before a later failure stay.
  try {
    const std::string path = window.pathText();
    if (path.empty()) {
      window.showMessage(kChooseFileMessage);
      return;
    }
    Bitmap picture;
    if (picture.LoadFromFile(path)) return;
    if (picture.PixelFormat() != pf24bit) {
      window.showMessage(kNot24BitMessage);
      return;
    }
    window.clearText();
    writeArrayText(picture, window);
  } catch (const std::exception&) {
  }
}

}  // namespace bmp565
