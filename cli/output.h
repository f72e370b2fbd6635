// Large buffered writes of the array text to a file descriptor.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>

#include "write/array_text.h"
#include "write/pixel_format.h"

namespace bmp565 {

// Thrown when the output cannot take more bytes (a full disk, a reader that
// went away); osError is the errno of the failed write.
class WriteError : public std::runtime_error {
 public:
  explicit WriteError(int osError);
  int osError() const { return osError_; }

 private:
  int osError_;
};

// Appends "line\n" for every line, in writes of about 256 KiB. The value
// lines are formatted straight into its buffer (lineSpace). The size keeps
// the buffer and the rows being read within the processor's second-level
// cache; a megabyte cost about 10% more time into /dev/null.
class FdLineWriter : public LineSink {
 public:
  explicit FdLineWriter(int fd, std::size_t bufferSize = std::size_t{1} << 18);
  FdLineWriter(const FdLineWriter&) = delete;
  FdLineWriter& operator=(const FdLineWriter&) = delete;

  void appendLine(std::string_view line) override;
  std::span<char> lineSpace(std::size_t minBytes) override;
  void commitLines(std::size_t bytes) override;
  // Writes what is buffered; throws WriteError.
  void flush();

 private:
  void writeAll(std::string_view bytes);

  int fd_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_;
  std::size_t used_ = 0;
};

// The packed bytes of --raw, in writes of about 256 KiB.
class FdByteWriter final : public ByteSink {
 public:
  explicit FdByteWriter(int fd) : lines_(fd) {}
  void putBytes(std::span<const std::uint8_t> bytes) override;
  // Writes what is buffered; throws WriteError.
  void flush() { lines_.flush(); }

 private:
  // Its buffer and its writes; the bytes go in through commitLines, which
  // never looks at them.
  FdLineWriter lines_;
};

}  // namespace bmp565
