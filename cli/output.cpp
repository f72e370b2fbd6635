#include "output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bmp565 {

WriteError::WriteError(int osError)
    : std::runtime_error(std::strerror(osError)), osError_(osError) {}

FdLineWriter::FdLineWriter(int fd, std::size_t bufferSize) : fd_(fd), buffer_(bufferSize) {}

void FdLineWriter::appendLine(std::string_view line) {
  if (buffer_.size() - used_ < line.size() + 1) {
    flush();
    if (buffer_.size() < line.size() + 1) {
      writeAll(line);
      writeAll("\n");
      return;
    }
  }
  std::memcpy(buffer_.data() + used_, line.data(), line.size());
  used_ += line.size();
  buffer_[used_++] = '\n';
}

std::span<char> FdLineWriter::lineSpace(std::size_t minBytes) {
  if (buffer_.size() - used_ < minBytes) {
    flush();
    if (buffer_.size() < minBytes) buffer_.resize(minBytes);
  }
  return {buffer_.data() + used_, buffer_.size() - used_};
}

void FdLineWriter::commitLines(std::size_t bytes) { used_ += bytes; }

void FdLineWriter::flush() {
  const std::string_view pending(buffer_.data(), used_);
  used_ = 0;
  writeAll(pending);
}

void FdLineWriter::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw WriteError(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace bmp565
