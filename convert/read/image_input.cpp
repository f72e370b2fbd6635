/*
 * Parses a hex colour, builds the messages for the pixel, memory and transparency limits, and
 * gives ImageInput, which hands out the input's bytes in order: the head bytes already taken
 * first, then the descriptor. A rewind seeks the descriptor back to its offset at construction and
 * replays the head. A rewindable input without a known offset, a pipe say, is first copied to a
 * spool file, so that rewinding has a file to seek in.
 */
#include "read/image_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "io/fd.h"

namespace bmp565 {

// One optional '#' and then exactly six hex digits in either case; "#FF8000" builds value
// 0xFF8000, which gives the bytes 0xFF, 0x80 and 0x00 in that order.
std::optional<Rgb> parseColour(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    value = value << 4 | digit;
  }
  return Rgb{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
             static_cast<std::uint8_t>(value)};
}

std::string tooLargeMessage(std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels) {
  return "picture is " + std::to_string(width) + " x " + std::to_string(height) + " pixels, more than the limit of " +
         std::to_string(maxPixels) + "; --max-pixels N raises it";
}

std::string tooMuchMemoryMessage(std::uint64_t bytes, std::uint64_t maxMemory, const std::string& why) {
  // Rounds up to whole MiB: 1 byte gives 1, 1048576 gives 1 and 1048577 gives 2.
  const auto mib = [](std::uint64_t n) { return std::to_string((n + (1u << 20) - 1) >> 20); };
  return "decoding this picture needs about " + mib(bytes) + " MiB (" + why + "), more than the limit of " +
         mib(maxMemory) + " MiB; --max-memory MIB raises it";
}

std::string needsBackgroundMessage(std::uint64_t x, std::uint64_t y, unsigned alpha, unsigned opaque) {
  return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is not fully opaque (alpha " +
         std::to_string(alpha) + " of " + std::to_string(opaque) +
         "); --background RRGGBB gives the colour to put behind it";
}

namespace {

std::size_t readFully(int fd, void* out, std::size_t size, int& osError) noexcept {
  return readUpTo(fd, {static_cast<std::byte*>(out), size}, osError);
}

[[noreturn]] void cannotRead(int osError) {
  throw ImageError(ImageError::Kind::CannotRead, std::string("cannot read the file: ") + std::strerror(osError));
}

}  // namespace

// start_ is set only for a regular file whose current offset lseek can report.
ImageInput::ImageInput(int fd, std::vector<std::byte> head, bool rewindable) : head_(std::move(head)), fd_(fd) {
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const off_t offset = ::lseek(fd, 0, SEEK_CUR);
    if (offset >= 0) start_ = offset;
  }
  // An input that need not be rewound is read once, straight from fd.
  if (!rewindable || start_ >= 0) return;
  // A pipe, say: keep what is left of it where it can be read twice.
  spool_ = makeSpoolFile();
  if (spool_ < 0)
    throw ImageError(ImageError::Kind::CannotRead,
                     std::string("cannot make a temporary copy of the input: ") + std::strerror(errno));
  // No limit: all that is left of the input is copied until it ends.
  const SpoolCopy copy = copyToSpool(fd_, spool_, std::numeric_limits<std::uint64_t>::max());
  if (copy.readError != 0) cannotRead(copy.readError);
  if (copy.writeError != 0)
    throw ImageError(ImageError::Kind::CannotRead,
                     std::string("cannot keep a copy of the input in a temporary file: ") + std::strerror(copy.writeError));
  fd_ = spool_;
  start_ = 0;
  // The copy left the spool's offset at its end, so it is set back to the first byte before any
  // read.
  if (::lseek(spool_, 0, SEEK_SET) != 0) cannotRead(errno);
}

ImageInput::~ImageInput() {
  if (spool_ >= 0) ::close(spool_);
}

std::size_t ImageInput::read(void* out, std::size_t size, int& osError) noexcept {
  auto* to = static_cast<unsigned char*>(out);
  std::size_t done = 0;
  // With 10 head bytes unread, a request for 16 takes those 10 and then 6 from fd_.
  if (headPos_ < head_.size()) {
    done = std::min(size, head_.size() - headPos_);
    std::memcpy(to, head_.data() + headPos_, done);
    headPos_ += done;
  }
  return done + readFully(fd_, to + done, size - done, osError);
}

void ImageInput::rewind() {
  if (start_ < 0) throw ImageError(ImageError::Kind::CannotRead, "cannot read the input a second time");
  // start_ was taken after the head bytes had been read, so seeking there and replaying head_ from
  // its first byte gives the same bytes in the same order.
  if (::lseek(fd_, static_cast<off_t>(start_), SEEK_SET) != static_cast<off_t>(start_)) cannotRead(errno);
  headPos_ = 0;
}

}  // namespace bmp565
