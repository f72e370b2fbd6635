/*
 * Thin layer over POSIX descriptor calls: reads and writes that retry when a signal interrupts
 * them and loop until the span is full or the input ends, a copier that moves a pipe into a spool
 * file by splice and falls back to buffered reads, and creation of an unnamed spool file kept off
 * descriptors 0 to 2. Failures come back as errno values, never as exceptions; readAt alone also
 * reports a file that ends early, as kEndOfFile.
 */
#include "io/fd.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace bmp565 {

// Closes the descriptor held now, if any, before taking the new one; the result of close is not
// checked.
void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// Each pread starts at `offset` advanced past the bytes already read, so a partial read continues
// where it stopped, and the file position is never moved. kEndOfFile is -1, so it cannot be
// mistaken for an errno.
int readAt(int fd, std::span<std::byte> out, std::uint64_t offset) {
  while (!out.empty()) {
    const ssize_t n = ::pread(fd, out.data(), out.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return kEndOfFile;
    out = out.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return 0;
}

// A pipe may hand over less than asked, so reads repeat until the span is full. On an error the
// bytes already read are still counted in the result, with osError set beside them.
std::size_t readUpTo(int fd, std::span<std::byte> out, int& osError) {
  std::size_t done = 0;
  osError = 0;
  while (done < out.size()) {
    const ssize_t n = readSome(fd, out.subspan(done));
    if (n < 0) {
      osError = errno;
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Returns on data, on the end (0), or on any error but EINTR.
ssize_t readSome(int fd, std::span<std::byte> out) {
  for (;;) {
    const ssize_t n = ::read(fd, out.data(), out.size());
    if (n >= 0 || errno != EINTR) return n;
  }
}

std::size_t preadUpTo(int fd, std::span<std::byte> out, std::uint64_t offset, int& osError) {
  std::size_t done = 0;
  osError = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      osError = errno;
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// A write may take only part of the span; the rest is written on the next pass.
int writeAll(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return 0;
}

namespace {

// A failed splice names no side: these are the spool's.
bool isWriteSideError(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EROFS; }

}  // namespace

SpoolCopy copyToSpool(int from, int to, std::uint64_t limit) {
  // Pieces of 1 MiB: with a limit of 3 MiB plus 5 bytes, three full pieces go, then 5 bytes.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  SpoolCopy result;
  bool splicing = true;
  std::unique_ptr<std::byte[]> buffer;
  while (result.copied < limit) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(limit - result.copied, kPiece));
    if (splicing) {
      // splice moves the pipe's data into the spool inside the kernel, with no user buffer.
      const ssize_t n = ::splice(from, nullptr, to, nullptr, want, SPLICE_F_MOVE);
      if (n > 0) {
        result.copied += static_cast<std::uint64_t>(n);
        continue;
      }
      if (n == 0) break;
      if (errno == EINTR) continue;
      // EINVAL means splice cannot take this input: the buffer is allocated once, and the same
      // pass goes on to the read below.
      if (errno != EINVAL) {
        (isWriteSideError(errno) ? result.writeError : result.readError) = errno;
        break;
      }
      splicing = false;  // not a pipe (a /proc file, say): read it
      buffer.reset(new std::byte[kPiece]);
    }
    // A short `got` with no error means the input ended; the next pass reads 0 and stops.
    const std::size_t got = readUpTo(from, {buffer.get(), want}, result.readError);
    if (result.readError != 0 || got == 0) break;
    // `copied` counts only bytes that reached the spool.
    if ((result.writeError = writeAll(to, {buffer.get(), got})) != 0) break;
    result.copied += got;
  }
  return result;
}

// F_DUPFD_CLOEXEC gives the lowest free number that is 3 or higher.
int duplicateAboveStandardStreams(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }

int makeSpoolFile() {
  const char* env = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  const std::string dir = env && *env ? env : "/tmp";
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // No unnamed files here: a named one, unlinked at once, with the signals
    // that would end us held back until it has lost its name.
    std::string pattern = dir + "/.bmp565-spool-XXXXXX";
    // mkostemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    sigset_t all, old;
    ::sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &old);
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    // Saved at once: unlink and sigprocmask may change errno.
    const int err = errno;
    if (fd >= 0) ::unlink(name.data());
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd < 0) {
      errno = err;
      return -1;
    }
  }
  // Descriptors 0 to 2 are free only when a standard stream was closed. The low one is closed
  // after the duplicate is made; if dup failed, `high` is -1 and errno keeps dup's error.
  if (fd < 3) {
    const int high = duplicateAboveStandardStreams(fd);
    const int err = errno;
    ::close(fd);
    errno = err;
    fd = high;
  }
  return fd;
}

}  // namespace bmp565
