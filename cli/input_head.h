// The first bytes of an input, to tell its format by content, without
// taking them from whoever reads the input next. A file (also one given as
// `< file`) is read with pread, which moves nothing; from a pipe the bytes
// have to be read, and are handed on: to a decoder with ImageInput, or to
// the BMP reader as the bytes it already has.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "read/open_picture.h"

namespace bmp565 {

class InputHead {
 public:
  // Reads up to kSignatureSize bytes of `fd` (which stays the caller's).
  // Throws std::system_error.
  explicit InputHead(int fd);
  ~InputHead();
  InputHead(const InputHead&) = delete;
  InputHead& operator=(const InputHead&) = delete;

  std::span<const std::byte> bytes() const { return head_; }

  // The head was read from a pipe (or another input that cannot seek): the
  // input goes on after it, and whoever reads it next must be handed
  // bytes() first.
  bool taken() const { return taken_; }

  // The input for a decoder; `rewindable` as for ImageInput.
  std::unique_ptr<ImageInput> imageInput(bool rewindable);

 private:
  int fd_;
  std::vector<std::byte> head_;
  bool taken_ = false;  // read from a pipe, not peeked
};

}  // namespace bmp565
