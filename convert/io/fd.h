// The program's one layer over file descriptors: reads that report a short
// file precisely and retry when a signal interrupts them, a descriptor that
// closes itself, and unnamed spool files. It speaks errno only.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>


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

// What readAt gives when the file ends before `out` is full (it shrank after
// it was sized); any other non-zero result is the errno of a failed read.
inline constexpr int kEndOfFile = -1;

// Reads exactly out.size() bytes at `offset`. Returns 0 when they came.
int readAt(int fd, std::span<std::byte> out, std::uint64_t offset);

// Reads from the current position until `out` is full or the file or pipe
// ends; returns how many bytes came, or sets `osError`.
std::size_t readUpTo(int fd, std::span<std::byte> out, int& osError);

// One read of up to out.size() bytes, retried when a signal interrupts it:
// how many came (0 at the end), or -1 with errno.
ssize_t readSome(int fd, std::span<std::byte> out);

// Reads at `offset` until `out` is full or the file ends; returns how many
// bytes came, or sets `osError`. Moves no file position.
std::size_t preadUpTo(int fd, std::span<std::byte> out, std::uint64_t offset, int& osError);

// Writes all of `bytes`. Returns 0, or the errno of the write that failed.
int writeAll(int fd, std::span<const std::byte> bytes);

// What copyToSpool did: how many bytes it moved, and the errno of a failed
// read from the input or write to the spool (0 when none failed).
struct SpoolCopy {
  std::uint64_t copied = 0;
  int readError = 0;
  int writeError = 0;
};

// Copies what follows in `from` (a pipe, or anything read in order) into
// `to`, until `limit` bytes have gone or the input ends: straight from a
// pipe by splice, past our memory, else through a buffer of a megabyte.
SpoolCopy copyToSpool(int from, int to, std::uint64_t limit);

// A duplicate of `fd` numbered 3 or higher (close-on-exec), so that a file
// of ours never takes the place of a closed standard stream, where
// /dev/stdout would find it. Returns -1 and sets errno on failure.
int duplicateAboveStandardStreams(int fd);

// An unnamed file in $TMPDIR (or /tmp) for spooling: it has no name from the
// start where the file system allows, and otherwise loses it at once. Gives
// -1 and sets errno on failure.
int makeSpoolFile();

}  // namespace bmp565
