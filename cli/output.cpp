/*
 * Sends text lines and raw bytes to a file descriptor through one buffer, and turns a failed write
 * into a WriteError carrying its errno. A line is copied in, or formatted in place through
 * lineSpace and commitLines, until the next piece would not fit; then the buffer is written whole.
 * FdByteWriter fills the same buffer the same way. Only flush sends the final part, so callers
 * must call it at the end.
 */
#include "output.h"

#include "io/fd.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace bmp565 {

WriteError::WriteError(int osError)
    : std::runtime_error(std::strerror(osError)), osError_(osError) {}

// Not zeroed: every byte is written before it is sent.
FdLineWriter::FdLineWriter(int fd, std::size_t bufferSize)
    : fd_(fd), buffer_(std::make_unique_for_overwrite<char[]>(bufferSize)), size_(bufferSize) {}

void FdLineWriter::appendLine(std::string_view line) {
  // The line needs one extra byte for its newline. If it still does not fit after the flush, it is
  // larger than the whole buffer and is written directly in two writes.
  if (size_ - used_ < line.size() + 1) {
    flush();
    if (size_ < line.size() + 1) {
      writeAll(line);
      writeAll("\n");
      return;
    }
  }
  std::memcpy(buffer_.get() + used_, line.data(), line.size());
  used_ += line.size();
  buffer_[used_++] = '\n';
}

std::span<char> FdLineWriter::lineSpace(std::size_t minBytes) {
  if (size_ - used_ < minBytes) {
    flush();
    if (size_ < minBytes) {
      // Grows the buffer to minBytes so the returned span can hold the request; the buffer never
      // shrinks.
      buffer_ = std::make_unique_for_overwrite<char[]>(minBytes);
      size_ = minBytes;
    }
  }
  return {buffer_.get() + used_, size_ - used_};
}

void FdLineWriter::commitLines(std::size_t bytes) { used_ += bytes; }

void FdLineWriter::flush() {
  const std::string_view pending(buffer_.get(), used_);
  // used_ is cleared before the write, so a write that throws leaves an empty buffer rather than
  // bytes that would be sent twice.
  used_ = 0;
  writeAll(pending);
}

void FdLineWriter::writeAll(std::string_view bytes) {
  if (const int err = bmp565::writeAll(fd_, std::as_bytes(std::span(bytes.data(), bytes.size())))) throw WriteError(err);
}

void FdByteWriter::putBytes(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kPiece = std::size_t{1} << 16;
  while (!bytes.empty()) {
    const std::size_t take = std::min(bytes.size(), kPiece);
    const std::span<char> space = lines_.lineSpace(take);
    std::memcpy(space.data(), bytes.data(), take);
    lines_.commitLines(take);
    bytes = bytes.subspan(take);
  }
}

}  // namespace bmp565
