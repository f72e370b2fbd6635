// Small helpers over file descriptors for the readers: reads that report a
// short file precisely, and a descriptor that closes itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "bmp_header.h"

namespace bmp565 {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Reads exactly out.size() bytes at `offset`. A file that ends first (it
// shrank after we sized it) is reported as `atEnd`.
std::optional<LoadFailure> readAt(int fd, std::span<std::byte> out, std::uint64_t offset, LoadError atEnd);

// Reads from the current position until `out` is full or the file or pipe
// ends; returns how many bytes came, or sets `osError`.
std::size_t readUpTo(int fd, std::span<std::byte> out, int& osError);

// A duplicate of `fd` numbered 3 or higher (close-on-exec), so that a file
// of ours never takes the place of a closed standard stream, where
// /dev/stdout would find it. Returns -1 and sets errno on failure.
int duplicateAboveStandardStreams(int fd);

// An unnamed file in $TMPDIR (or /tmp) for spooling: it has no name from the
// start where the file system allows, and otherwise loses it at once. Gives
// -1 and sets errno on failure.
int makeSpoolFile();

}  // namespace bmp565
