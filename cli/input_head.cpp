#include "input_head.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace bmp565 {

namespace {

[[noreturn]] void throwErrno() { throw std::system_error(errno, std::generic_category()); }

}  // namespace

// Copies the head, then the rest of the input, into a pipe, until the input
// ends, the reader closes its end, or we are told to stop: a reader that
// has what it needs must not wait for a writer that is still writing.
class InputHead::Pump {
 public:
  Pump(int from, std::span<const std::byte> head) : from_(from) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throwErrno();
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    ::fcntl(writeEnd_, F_SETFL, O_NONBLOCK);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    if (stop_ < 0) {
      const int error = errno;
      closeAll();
      throw std::system_error(error, std::generic_category());
    }
    buffer_.assign(head.begin(), head.end());
    thread_ = std::thread([this] { run(); });
  }

  ~Pump() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(stop_, &one, sizeof one);
    thread_.join();
    closeAll();
  }
  Pump(const Pump&) = delete;
  Pump& operator=(const Pump&) = delete;

  int readEnd() const { return readEnd_; }

 private:
  // Waits until `fd` is ready for `events`; false when told to stop.
  bool wait(int fd, short events) const {
    pollfd fds[2] = {{fd, events, 0}, {stop_, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      return (fds[1].revents & POLLIN) == 0;
    }
  }

  void run() {
    std::size_t used = buffer_.size();
    buffer_.resize(std::size_t{1} << 16);
    for (;;) {
      std::size_t sent = 0;
      while (sent < used) {
        if (!wait(writeEnd_, POLLOUT)) return;
        const ssize_t n = ::write(writeEnd_, buffer_.data() + sent, used - sent);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return;  // the reader went away
        sent += static_cast<std::size_t>(n);
      }
      if (!wait(from_, POLLIN)) return;
      const ssize_t n = ::read(from_, buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR) {
        used = 0;
        continue;
      }
      if (n <= 0) break;  // the end of the input (or an error, which the reader sees as an early end)
      used = static_cast<std::size_t>(n);
    }
    ::close(writeEnd_);
    writeEnd_ = -1;
  }

  void closeAll() {
    for (int fd : {readEnd_, writeEnd_, stop_})
      if (fd >= 0) ::close(fd);
  }

  int from_;
  int readEnd_ = -1;
  int writeEnd_ = -1;
  int stop_ = -1;
  std::vector<std::byte> buffer_;
  std::thread thread_;
};

InputHead::InputHead(int fd) : fd_(fd), head_(kSignatureSize) {
  const off_t offset = ::lseek(fd, 0, SEEK_CUR);
  std::size_t got = 0;
  if (offset >= 0) {
    for (;;) {
      const ssize_t n = ::pread(fd, head_.data() + got, head_.size() - got, offset + static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throwErrno();
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
      if (got == head_.size()) break;
    }
  } else {
    taken_ = true;
    while (got < head_.size()) {
      const ssize_t n = ::read(fd, head_.data() + got, head_.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throwErrno();
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
  }
  head_.resize(got);
}

InputHead::~InputHead() = default;

int InputHead::wholeInput() {
  if (!taken_) return fd_;
  if (!pump_) pump_ = std::make_unique<Pump>(fd_, head_);
  return pump_->readEnd();
}

std::unique_ptr<ImageInput> InputHead::imageInput(bool rewindable) {
  if (!taken_ && ::lseek(fd_, static_cast<off_t>(head_.size()), SEEK_CUR) < 0) throwErrno();
  return std::make_unique<ImageInput>(fd_, head_, rewindable);
}

}  // namespace bmp565
