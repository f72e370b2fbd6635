// An output file that appears whole or not at all: the text goes to a
// temporary file beside the target, which is renamed over it only once every
// byte is written and synced. Until commit() the target is untouched; a
// destroyed, uncommitted AtomicFile removes its temporary file. A target that
// is a symbolic link has the file it names replaced; one that is a device or
// a pipe is written directly, as nothing else is possible there.
#pragma once

#include <string>

namespace bmp565 {

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  // Creates the temporary file; returns an errno, 0 on success.
  int open(const std::string& requested);
  int fd() const { return fd_; }
  // Syncs, closes and renames into place; returns an errno, 0 on success.
  int commit();

 private:
  void discard();

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
};

}  // namespace bmp565
