// Where the tool's output goes is decided by what the target is, never by
// how its name is spelled:
//   - a regular file, or a symbolic link to one, is replaced atomically: the
//     text goes to a temporary file without a name (O_TMPFILE; where the file
//     system has none, one with a short hidden name, .bmp565-XXXXXX), which is
//     synced and only then put in place, after which the folder is synced, so
//     that a power cut cannot lose the new file. The old file keeps its
//     permissions.
//   - a name that does not exist, or a link that leads to one, gets a new file
//     made the same way (0666 less the umask), the link itself left alone: the
//     file the shell's > would create.
//   - a character device, a pipe, a socket, and a file reached through a
//     descriptor link of /proc (/dev/stdout) are written in place, appended
//     to: nothing else is possible or meant there.
// Until commit() nothing is visible; a destroyed, uncommitted AtomicFile
// leaves nothing behind. SIGINT, SIGTERM or SIGHUP while a temporary file has
// a name remove it, and the program then dies by the same signal. One
// AtomicFile at a time.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace bmp565 {

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

struct OutputTarget {
  enum class Kind { NewFile, Replace, InPlace };
  Kind kind = Kind::NewFile;
  // NewFile, Replace: the file to create or replace, all links followed.
  // InPlace: the path as given.
  std::string path;
  // The regular file the output would change, if there is one.
  std::optional<FileId> existing;
  mode_t mode = 0;  // Replace: the old file's permissions and owners
  uid_t owner = 0;
  gid_t group = 0;
};

// Finds where `requested` leads and how it is to be written, changing
// nothing. Returns 0 or an errno.
int resolveOutput(const std::string& requested, OutputTarget& out);

// What an output changes, whatever name it was given: the file, device,
// pipe or socket there, or for a file not made yet, its folder and its name
// in it. Two outputs with the same identity are one file.
struct OutputIdentity {
  FileId file;
  std::string newName;  // NewFile: the name in the folder `file`
  friend bool operator==(const OutputIdentity&, const OutputIdentity&) = default;
};

// Empty when the target cannot be looked at (it is then refused when
// opened).
std::optional<OutputIdentity> outputIdentity(const OutputTarget& target);

class AtomicFile {
 public:
  // Named is what happens where O_TMPFILE is not supported; tests ask for it.
  enum class Temporary { Unnamed, Named };

  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  // Creates the temporary file (or opens an in-place target); returns an
  // errno, 0 on success.
  int open(const OutputTarget& target, Temporary temporary = Temporary::Unnamed);
  int fd() const { return fd_; }
  // Syncs and puts the file in place; returns an errno, 0 on success. On
  // failure nothing is left behind and the target is as it was.
  int commit();

 private:
  int connectSocket(const std::string& path);
  void discard();
  int linkUnderTemporaryName();

  OutputTarget target_;
  std::string base_;           // the target's name in its folder
  std::string temporaryName_;  // a temporary file's name in the folder, while it has one
  int dirFd_ = -1;
  int fd_ = -1;
};

}  // namespace bmp565
