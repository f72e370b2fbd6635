#include "atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace bmp565 {

namespace {

// --- the temporary file's name, for the signal handler ----------------------

int gCleanupDir = -1;
char gCleanupName[32];
volatile sig_atomic_t gCleanupArmed = 0;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void removeTemporaryAndDie(int sig) {
  if (gCleanupArmed) ::unlinkat(gCleanupDir, gCleanupName, 0);
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered as the handler returns
}

void installSignalHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = removeTemporaryAndDie;
  ::sigemptyset(&action.sa_mask);
  for (const int sig : kEndingSignals) ::sigaddset(&action.sa_mask, sig);
  for (const int sig : kEndingSignals) {
    struct sigaction old {};
    ::sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // nohup and the like: stay immune
    ::sigaction(sig, &action, nullptr);
  }
}

// Holds back the ending signals while a name is made and recorded, so that a
// signal never finds a name it does not know of.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    ::sigemptyset(&set);
    for (const int sig : kEndingSignals) ::sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

void arm(int dirFd, const std::string& name) {
  std::strncpy(gCleanupName, name.c_str(), sizeof gCleanupName - 1);
  gCleanupDir = dirFd;
  gCleanupArmed = 1;
}

void disarm() { gCleanupArmed = 0; }

// ".bmp565-" and six random letters or digits: short, so that a target name
// of any allowed length still works.
std::string randomTemporaryName() {
  constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[6] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    static unsigned counter = 0;
    const unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter * 40503u;
    for (std::size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(seed >> (4 * i));
  }
  std::string name = ".bmp565-";
  for (const unsigned char r : random) name += kAlphabet[r % (sizeof kAlphabet - 1)];
  return name;
}

// --- following links -------------------------------------------------------

std::string parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// /proc and /sys hold files that can be written but not replaced, and
// descriptor links (/proc/self/fd/1, behind /dev/stdout) that name an open
// file rather than a path.
bool inPseudoFileSystem(const std::string& dir) {
  struct statfs info {};
  if (::statfs(dir.c_str(), &info) != 0) return false;
  return info.f_type == PROC_SUPER_MAGIC || info.f_type == SYSFS_MAGIC;
}

struct LinkWalk {
  std::string finalPath;  // where the links end: a file, or a name with nothing there
  bool throughPseudoFiles = false;
  int error = 0;
};

// Follows the chain of symbolic links at `path` as open() would.
LinkWalk walkLinks(std::string path) {
  LinkWalk walk;
  for (int hops = 0;; ++hops) {
    if (hops > 40) {
      walk.error = ELOOP;
      return walk;
    }
    if (inPseudoFileSystem(parentOf(path))) walk.throughPseudoFiles = true;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    // Room for any target: the size lstat gives is no guide, as descriptor
    // links in /proc (/dev/stdout's) report 64 whatever path they hold.
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) {
      walk.error = n < 0 ? errno : ENAMETOOLONG;
      return walk;
    }
    const std::string next(target.data(), static_cast<std::size_t>(n));
    path = next.starts_with('/') ? next : parentOf(path) + "/" + next;
  }
  walk.finalPath = path;
  return walk;
}

}  // namespace

int resolveOutput(const std::string& requested, OutputTarget& out) {
  out = OutputTarget{};
  if (requested.empty()) return ENOENT;
  struct stat info {};
  if (::stat(requested.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (S_ISREG(info.st_mode)) out.existing = FileId{info.st_dev, info.st_ino};
    const LinkWalk walk = walkLinks(requested);
    if (walk.error != 0) return walk.error;
    if (!S_ISREG(info.st_mode) || walk.throughPseudoFiles) {
      out.kind = OutputTarget::Kind::InPlace;
      out.path = requested;
      return 0;
    }
    struct stat found {};
    if (::stat(walk.finalPath.c_str(), &found) != 0 || found.st_dev != info.st_dev || found.st_ino != info.st_ino)
      return EAGAIN;  // a link changed while we followed it
    out.kind = OutputTarget::Kind::Replace;
    out.path = walk.finalPath;
    out.mode = info.st_mode & 07777;
    out.owner = info.st_uid;
    out.group = info.st_gid;
    return 0;
  }
  if (errno != ENOENT) return errno;
  // Nothing there, or a link that leads nowhere.
  const LinkWalk walk = walkLinks(requested);
  if (walk.error != 0) return walk.error;
  // A descriptor link to a descriptor that is not open (/dev/stdout with
  // standard output closed): there is no file to make.
  if (walk.throughPseudoFiles) return ENOENT;
  if (walk.finalPath.ends_with('/')) return EISDIR;
  out.kind = OutputTarget::Kind::NewFile;
  out.path = walk.finalPath;
  return 0;
}

std::optional<OutputIdentity> outputIdentity(const OutputTarget& target) {
  if (target.kind == OutputTarget::Kind::Replace && target.existing) return OutputIdentity{*target.existing, {}};
  const bool newFile = target.kind == OutputTarget::Kind::NewFile;
  struct stat info {};
  if (::stat(newFile ? parentOf(target.path).c_str() : target.path.c_str(), &info) != 0) return std::nullopt;
  return OutputIdentity{{info.st_dev, info.st_ino}, newFile ? nameOf(target.path) : std::string()};
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  if (!temporaryName_.empty()) {
    ::unlinkat(dirFd_, temporaryName_.c_str(), 0);
    disarm();
    temporaryName_.clear();
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (dirFd_ >= 0) ::close(dirFd_);
  dirFd_ = -1;
}

// A Unix socket cannot be opened, only connected to (a stream socket: the
// text goes to whoever listens, as through a pipe).
int AtomicFile::connectSocket(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return ENXIO;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return ENAMETOOLONG;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return errno;
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    return err;
  }
  return 0;
}

int AtomicFile::open(const OutputTarget& target, Temporary temporary) {
  discard();
  target_ = target;
  if (target.kind == OutputTarget::Kind::InPlace) {
    fd_ = ::open(target.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0 && errno == ENXIO) return connectSocket(target.path);
    return fd_ < 0 ? errno : 0;
  }
  installSignalHandlers();
  base_ = nameOf(target.path);
  dirFd_ = ::open(parentOf(target.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd_ < 0) return errno;

  // An unnamed file gets its name through /proc/self/fd (linkat with
  // AT_EMPTY_PATH needs a privilege we should not count on).
  if (::access("/proc/self/fd", F_OK) != 0) temporary = Temporary::Named;
  // Made 0666 less the umask, as the shell's > would make a new file.
  if (temporary == Temporary::Unnamed) fd_ = ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    const bool unsupported = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
    if (temporary == Temporary::Unnamed && !unsupported) {
      const int err = errno;
      discard();
      return err;
    }
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      const SignalsHeld held;
      const std::string name = randomTemporaryName();
      fd_ = ::openat(dirFd_, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        temporaryName_ = name;
        arm(dirFd_, name);
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (fd_ < 0) {
      const int err = errno;
      discard();
      return err;
    }
  }

  if (target.kind == OutputTarget::Kind::Replace) {
    // The replacement keeps the old file's owners (where we may set them)
    // and permissions.
    if (target.owner != ::geteuid() || target.group != ::getegid()) {
      // Where we may not, the file stays ours. (With _FORTIFY_SOURCE glibc
      // marks fchown warn_unused_result, which a cast to void does not quiet.)
      [[maybe_unused]] const int owned = ::fchown(fd_, target.owner, target.group);
    }
    if (::fchmod(fd_, target.mode) != 0) {
      const int err = errno;
      discard();
      return err;
    }
  }
  return 0;
}

// Gives the unnamed temporary file a short name beside the target, for the
// rename over it.
int AtomicFile::linkUnderTemporaryName() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const SignalsHeld held;
    const std::string name = randomTemporaryName();
    int linked = ::linkat(AT_FDCWD, self.c_str(), dirFd_, name.c_str(), AT_SYMLINK_FOLLOW);
    if (linked != 0 && errno == ENOENT) linked = ::linkat(fd_, "", dirFd_, name.c_str(), AT_EMPTY_PATH);  // no /proc
    if (linked == 0) {
      temporaryName_ = name;
      arm(dirFd_, name);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int AtomicFile::commit() {
  if (fd_ < 0) return EBADF;
  if (target_.kind == OutputTarget::Kind::InPlace) {
    const int err = ::close(fd_) != 0 ? errno : 0;
    fd_ = -1;
    return err;
  }
  int err = ::fsync(fd_) != 0 ? errno : 0;
  bool placed = false;
  if (err == 0 && temporaryName_.empty() && target_.kind == OutputTarget::Kind::NewFile) {
    // A new file appears under its name in one step, whole.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    int linked = ::linkat(AT_FDCWD, self.c_str(), dirFd_, base_.c_str(), AT_SYMLINK_FOLLOW);
    if (linked != 0 && errno == ENOENT) linked = ::linkat(fd_, "", dirFd_, base_.c_str(), AT_EMPTY_PATH);
    if (linked == 0) {
      placed = true;
    } else if (errno != EEXIST) {  // EEXIST: a file appeared there meanwhile; replace it
      err = errno;
    }
  }
  if (err == 0 && !placed && temporaryName_.empty()) err = linkUnderTemporaryName();
  if (err == 0 && !placed) {
    if (::renameat(dirFd_, temporaryName_.c_str(), dirFd_, base_.c_str()) != 0) {
      err = errno;
    } else {
      disarm();
      temporaryName_.clear();
    }
  }
  if (err != 0) {
    discard();
    return err;
  }
  if (::close(fd_) != 0) err = errno;
  fd_ = -1;
  // The new name is in the folder; make it stay there.
  if (err == 0 && ::fsync(dirFd_) != 0 && errno != EINVAL) err = errno;
  discard();
  return err;
}

}  // namespace bmp565
