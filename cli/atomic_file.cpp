#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace bmp565 {

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

int AtomicFile::open(const std::string& requested) {
  discard();
  std::string target = requested;
  struct stat existing {};
  if (::stat(requested.c_str(), &existing) == 0) {
    // A device or a pipe cannot be replaced, only written to; nor can
    // /dev/stdout and its kin, even when they lead to a regular file that
    // the shell opened for us (and perhaps for appending).
    if (!S_ISREG(existing.st_mode) || requested.rfind("/dev/", 0) == 0 || requested.rfind("/proc/", 0) == 0) {
      fd_ = ::open(requested.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      return fd_ < 0 ? errno : 0;
    }
    // Through a symbolic link, replace the file it names, not the link.
    if (char* real = ::realpath(requested.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  target_ = target;
  const auto slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string pattern = dir + "." + base + ".tmp-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) return errno;
  temporary_ = name.data();

  // The new file gets the old one's permissions, or the usual ones for a
  // new file (mkstemp makes it private).
  struct stat old {};
  mode_t mode = 0;
  if (::stat(target.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd_, mode) != 0) {
    const int err = errno;
    discard();
    return err;
  }
  return 0;
}

int AtomicFile::commit() {
  if (fd_ < 0) return EBADF;
  if (temporary_.empty()) {  // written in place
    const int err = ::close(fd_) != 0 ? errno : 0;
    fd_ = -1;
    return err;
  }
  int err = 0;
  if (::fsync(fd_) != 0) err = errno;
  if (::close(fd_) != 0 && err == 0) err = errno;
  fd_ = -1;
  if (err == 0 && ::rename(temporary_.c_str(), target_.c_str()) != 0) err = errno;
  if (err != 0) {
    discard();
    return err;
  }
  temporary_.clear();
  return 0;
}

}  // namespace bmp565
