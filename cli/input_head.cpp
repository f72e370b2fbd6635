/*
 * Peeks at up to kSignatureSize bytes of an input. A seekable descriptor is read with pread from
 * its current offset, so it stays where it was until imageInput skips past the head. A descriptor
 * that cannot seek is read outright and marked taken, so the bytes must be handed on. A short
 * input leaves a shorter head.
 */
#include "input_head.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace bmp565 {

namespace {

[[noreturn]] void throwErrno() { throw std::system_error(errno, std::generic_category()); }

}  // namespace

InputHead::InputHead(int fd) : fd_(fd), head_(kSignatureSize) {
  const off_t offset = ::lseek(fd, 0, SEEK_CUR);
  std::size_t got = 0;
  if (offset >= 0) {
    for (;;) {
      const ssize_t n = ::pread(fd, head_.data() + got, head_.size() - got, offset + static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throwErrno();
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
      if (got == head_.size()) break;
    }
  } else {
    taken_ = true;
    while (got < head_.size()) {
      const ssize_t n = ::read(fd, head_.data() + got, head_.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throwErrno();
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
  }
  head_.resize(got);
}

InputHead::~InputHead() = default;

std::unique_ptr<ImageInput> InputHead::imageInput(bool rewindable) {
  // Only a peeked head is skipped here, so the decoder reads on after the bytes it is handed. A
  // taken head was already consumed by read.
  if (!taken_ && ::lseek(fd_, static_cast<off_t>(head_.size()), SEEK_CUR) < 0) throwErrno();
  return std::make_unique<ImageInput>(fd_, head_, rewindable);
}

}  // namespace bmp565
