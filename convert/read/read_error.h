// The read layer's one exception: whatever stops a picture from being read,
// from any reader, with what kind of trouble it is, so that the tool can
// decide its exit status in one place and the window can absorb it.
#pragma once

#include <stdexcept>
#include <string>

namespace bmp565 {

class ImageError : public std::runtime_error {
 public:
  enum class Kind {
    CannotRead,       // the operating system failed us (or memory ran out)
    Damaged,          // the decoder's reason: truncated, bad CRC, bad Huffman code ...
    TooLarge,         // over DecodeOptions::maxPixels or maxMemory
    Unsupported,      // valid, but of a kind the decoder does not decode (12-bit or lossless JPEG)
    NeedsBackground,  // a pixel that is not fully opaque, and no background
  };
  ImageError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace bmp565
