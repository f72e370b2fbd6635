#include "read/bmp_pixels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "io/fd.h"

namespace bmp565 {

namespace {

// The most pixel bytes held at a time.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
constexpr std::size_t kPiecePixels = kPieceBytes / 3;

std::unique_ptr<std::uint8_t[]> uninitialisedBytes(std::uint64_t size) {
  return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[static_cast<std::size_t>(size)]);
}

// Rows read from a file at their offsets as the converter reaches them: a
// run of whole rows when a row is short, one part of a row at a time when it
// is long, into one buffer that is reused.
class FileRows final : public PixelSource {
 public:
  // `dataOffset` is where the first stored row starts in `fd`.
  FileRows(UniqueFd fd, std::uint64_t dataOffset, const BmpHeader& header)
      : fd_(std::move(fd)),
        dataOffset_(dataOffset),
        stride_(header.stride),
        rowBytes_(static_cast<std::uint64_t>(header.width) * 3),
        width_(static_cast<int>(header.width)),
        height_(static_cast<int>(header.height)),
        topDown_(header.topDown),
        wholeRows_(stride_ <= kPieceBytes),
        chunkRows_(wholeRows_ && stride_ > 0 ? std::clamp<std::uint64_t>(kPieceBytes / stride_, 1, static_cast<std::uint64_t>(height_)) : 1) {
    if (width_ > 0 && height_ > 0)
      buffer_ = uninitialisedBytes(wholeRows_ ? (chunkRows_ - 1) * stride_ + rowBytes_ : std::uint64_t{3} * kPiecePixels);
  }

  int Width() const override { return width_; }
  int Height() const override { return height_; }

  std::span<const std::uint8_t> NextPixels(std::size_t maxPixels) override {
    if (y_ >= height_ || width_ == 0) return {};
    const std::uint8_t* first = nullptr;
    std::uint64_t available = 0;  // pixels from x_ on held in the buffer
    if (wholeRows_) {
      if (y_ < first_ || y_ >= first_ + count_) loadRows();
      const std::int64_t i = y_ - first_;
      const auto slot = static_cast<std::uint64_t>(topDown_ ? i : count_ - 1 - i);
      first = buffer_.get() + slot * stride_ + 3 * x_;
      available = static_cast<std::uint64_t>(width_) - x_;
    } else {
      if (y_ != pieceRow_ || x_ < pieceX_ || x_ >= pieceX_ + pieceCount_) loadPiece();
      first = buffer_.get() + 3 * (x_ - pieceX_);
      available = pieceX_ + pieceCount_ - x_;
    }
    const auto run = static_cast<std::size_t>(std::min<std::uint64_t>(maxPixels, available));
    x_ += run;
    if (x_ == static_cast<std::uint64_t>(width_)) {
      x_ = 0;
      ++y_;
    }
    return {first, 3 * run};
  }

 private:
  std::uint64_t storedRow(std::int64_t y) const { return static_cast<std::uint64_t>(topDown_ ? y : height_ - 1 - y); }

  void read(std::uint64_t bytes, std::uint64_t offset) {
    if (auto failure = readFailure(readAt(fd_.get(), {reinterpret_cast<std::byte*>(buffer_.get()), static_cast<std::size_t>(bytes)},
                              offset), LoadError::PixelDataMissing))
      throw RowReadError(*failure);
  }

  // Top rows y_, y_ + 1, ...: consecutive in the file either way round,
  // ascending when stored top-down, descending when bottom-up.
  void loadRows() {
    const auto count = std::min<std::int64_t>(static_cast<std::int64_t>(chunkRows_), height_ - y_);
    const std::uint64_t firstStored = topDown_ ? storedRow(y_) : storedRow(y_ + count - 1);
    first_ = -1;
    read(static_cast<std::uint64_t>(count - 1) * stride_ + rowBytes_, dataOffset_ + firstStored * stride_);
    first_ = y_;
    count_ = count;
  }

  // Pixels x_, x_ + 1, ... of row y_, as many as a piece holds.
  void loadPiece() {
    const std::uint64_t count = std::min<std::uint64_t>(kPiecePixels, static_cast<std::uint64_t>(width_) - x_);
    pieceRow_ = -1;
    read(3 * count, dataOffset_ + storedRow(y_) * stride_ + 3 * x_);
    pieceRow_ = y_;
    pieceX_ = x_;
    pieceCount_ = count;
  }

  UniqueFd fd_;
  std::uint64_t dataOffset_;
  std::uint64_t stride_;
  std::uint64_t rowBytes_;
  int width_;
  int height_;
  bool topDown_;
  bool wholeRows_;  // rows short enough to read several whole
  std::uint64_t chunkRows_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::int64_t y_ = 0;   // next pixel: row from the top
  std::uint64_t x_ = 0;  // and column
  std::int64_t first_ = -1;  // whole rows: the top row held, or -1
  std::int64_t count_ = 0;
  std::int64_t pieceRow_ = -1;  // a long row: the row a part of which is held, or -1
  std::uint64_t pieceX_ = 0;
  std::uint64_t pieceCount_ = 0;
};

// The rows of a file held in memory, handed out where they lie.
class MemoryRows final : public PixelSource {
 public:
  MemoryRows(std::span<const std::byte> file, const BmpHeader& header)
      : pixels_(reinterpret_cast<const std::uint8_t*>(file.data()) + header.pixelOffset),
        stride_(static_cast<std::size_t>(header.stride)),
        width_(static_cast<int>(header.width)),
        height_(static_cast<int>(header.height)),
        topDown_(header.topDown) {}

  int Width() const override { return width_; }
  int Height() const override { return height_; }

  std::span<const std::uint8_t> NextPixels(std::size_t maxPixels) override {
    if (y_ >= height_ || width_ == 0) return {};
    const auto row = static_cast<std::size_t>(topDown_ ? y_ : height_ - 1 - y_);
    return takeRun(pixels_ + row * stride_, static_cast<std::size_t>(width_), maxPixels, x_, y_);
  }

 private:
  const std::uint8_t* pixels_;
  std::size_t stride_;
  int width_;
  int height_;
  bool topDown_;
  int y_ = 0;
  std::size_t x_ = 0;
};

// Bytes from a pipe through one buffer of at most a megabyte: taken in the
// order they come, never more than the picture declares.
class ByteStream {
 public:
  // `already` holds bytes read before (the headers); `limit` is how many more
  // may be read from `fd`.
  ByteStream(UniqueFd fd, std::span<const std::byte> already, std::uint64_t limit)
      : fd_(std::move(fd)),
        size_(static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, already.size() + limit))),
        buffer_(new std::byte[size_]),
        unread_(limit) {
    end_ = std::min(already.size(), size_);
    std::memcpy(buffer_.get(), already.data(), end_);
  }

  // The next n bytes (n at most a megabyte), contiguous.
  const std::byte* take(std::size_t n) {
    fill(n);
    const std::byte* first = buffer_.get() + begin_;
    begin_ += n;
    return first;
  }

  // At least one and at most `most` of the next bytes, as many as are at hand.
  std::span<const std::byte> takeSome(std::uint64_t most) {
    if (begin_ == end_) fill(1);
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(most, end_ - begin_));
    return {take(n), n};
  }

  void skip(std::uint64_t n) {
    while (n > 0) n -= takeSome(n).size();
  }

  // Up to `most` of the bytes already at hand, without reading more.
  std::span<const std::byte> takeBuffered(std::uint64_t most) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(most, end_ - begin_));
    return {take(n), n};
  }

  // The input, for a caller that takes over the rest of it once the buffer
  // is empty.
  int fd() const { return fd_.get(); }

 private:
  void fill(std::size_t n) {
    if (end_ - begin_ >= n) return;
    if (begin_ + n > size_) {
      std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    while (end_ - begin_ < n) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size_ - end_, unread_));
      if (want == 0) throw RowReadError(LoadFailure{LoadError::PixelDataMissing});
      const ssize_t got = readSome(fd_.get(), {buffer_.get() + end_, want});
      if (got < 0) throw RowReadError(LoadFailure{LoadError::CannotOpen, errno});
      if (got == 0) throw RowReadError(LoadFailure{LoadError::PixelDataMissing});
      end_ += static_cast<std::size_t>(got);
      unread_ -= static_cast<std::uint64_t>(got);
    }
  }

  UniqueFd fd_;
  std::size_t size_;
  std::unique_ptr<std::byte[]> buffer_;  // not zeroed: every byte read is written first
  std::size_t begin_ = 0;  // bytes [begin_, end_) are at hand
  std::size_t end_ = 0;
  std::uint64_t unread_;
};

// The rows of a top-down picture converted as they arrive from a pipe.
class StreamRows final : public PixelSource {
 public:
  // `stream` is positioned at the first pixel.
  StreamRows(std::unique_ptr<ByteStream> stream, const BmpHeader& header)
      : stream_(std::move(stream)),
        padding_(header.stride - static_cast<std::uint64_t>(header.width) * 3),
        width_(static_cast<int>(header.width)),
        height_(static_cast<int>(header.height)) {}

  int Width() const override { return width_; }
  int Height() const override { return height_; }

  std::span<const std::uint8_t> NextPixels(std::size_t maxPixels) override {
    if (y_ >= height_ || width_ == 0) return {};
    // The padding after a row is passed over only once the next row is
    // wanted: the last row's may be missing.
    if (x_ == 0 && y_ > 0) stream_->skip(padding_);
    const std::size_t run = std::min({maxPixels, static_cast<std::size_t>(width_) - x_, kPiecePixels});
    const auto* first = reinterpret_cast<const std::uint8_t*>(stream_->take(3 * run));
    x_ += run;
    if (x_ == static_cast<std::size_t>(width_)) {
      x_ = 0;
      ++y_;
    }
    return {first, 3 * run};
  }

 private:
  std::unique_ptr<ByteStream> stream_;
  std::uint64_t padding_;
  int width_;
  int height_;
  int y_ = 0;
  std::size_t x_ = 0;
};

// A bottom-up picture from a pipe: its pixel data goes to a temporary file,
// as far as the bytes come, and is read back from there.
std::optional<LoadFailure> spoolRows(ByteStream& stream, const BmpHeader& header, BmpPixels& out) {
  UniqueFd spool(makeSpoolFile());
  if (spool.get() < 0) return LoadFailure{LoadError::CannotSpool, errno};
  std::uint64_t left = header.pixelBytes;
  // What the headers' read brought along, then the rest of the pipe.
  for (auto piece = stream.takeBuffered(left); !piece.empty(); piece = stream.takeBuffered(left)) {
    if (const int err = writeAll(spool.get(), piece)) return LoadFailure{LoadError::CannotSpool, err};
    left -= piece.size();
  }
  const SpoolCopy copy = copyToSpool(stream.fd(), spool.get(), left);
  if (copy.writeError != 0) return LoadFailure{LoadError::CannotSpool, copy.writeError};
  if (copy.readError != 0) return LoadFailure{LoadError::CannotOpen, copy.readError};
  if (copy.copied < left) return LoadFailure{LoadError::PixelDataMissing};
  out.pixels = std::make_unique<FileRows>(std::move(spool), 0, header);
  return std::nullopt;
}

std::optional<LoadFailure> openStream(UniqueFd fd, std::span<const std::byte> alreadyRead, BmpPixels& out) {
  std::vector<std::byte> head(std::max(kMaxHeaderBytes, alreadyRead.size()));
  std::copy(alreadyRead.begin(), alreadyRead.end(), head.begin());
  int err = 0;
  const std::size_t more = alreadyRead.size() < kMaxHeaderBytes
                               ? readUpTo(fd.get(), std::span(head).subspan(alreadyRead.size()), err)
                               : 0;
  head.resize(alreadyRead.size() + more);
  if (err != 0) return LoadFailure{LoadError::CannotOpen, err};
  if (head.empty()) return std::nullopt;  // nothing at all: an empty picture, as a file of 0 bytes is
  // A stream that ended within the headers has told its size.
  const std::uint64_t size = head.size() < kMaxHeaderBytes ? head.size() : std::numeric_limits<std::uint64_t>::max();
  const auto parsed = parseBmpHeader(head, size);
  if (!parsed.header) return LoadFailure{parsed.error};
  const BmpHeader& header = *parsed.header;
  out.format = header.format;
  out.width = static_cast<int>(header.width);
  out.height = static_cast<int>(header.height);
  // Another format is named, not converted: its pixels are not read.
  if (header.format != pf24bit) return std::nullopt;

  const std::uint64_t end = header.pixelOffset + header.pixelBytes;  // both checked against the size
  const std::uint64_t limit = end > head.size() ? end - head.size() : 0;
  auto stream = std::make_unique<ByteStream>(std::move(fd), head, limit);
  try {
    stream->skip(header.pixelOffset);
  } catch (const RowReadError& error) {
    return error.failure();
  }
  // One row reads the same either way round: no need to keep it first.
  if (header.topDown || header.height <= 1 || header.pixelBytes == 0) {
    out.pixels = std::make_unique<StreamRows>(std::move(stream), header);
    return std::nullopt;
  }
  return spoolRows(*stream, header, out);
}

std::optional<LoadFailure> openFile(UniqueFd fd, std::uint64_t start, std::uint64_t fileSize, BmpPixels& out) {
  std::vector<std::byte> head(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kMaxHeaderBytes)));
  if (auto failure = readFailure(readAt(fd.get(), head, start), LoadError::Truncated)) return failure;
  const auto parsed = parseBmpHeader(head, fileSize);
  if (!parsed.header) return LoadFailure{parsed.error};
  const BmpHeader& header = *parsed.header;
  out.format = header.format;
  out.width = static_cast<int>(header.width);
  out.height = static_cast<int>(header.height);
  if (header.format == pf24bit) out.pixels = std::make_unique<FileRows>(std::move(fd), start + header.pixelOffset, header);
  return std::nullopt;
}

}  // namespace

std::optional<LoadFailure> openBmpPixels(std::span<const std::byte> file, BmpPixels& out) {
  out = BmpPixels{};
  if (file.empty()) return std::nullopt;  // a file of 0 bytes is an empty picture
  const auto parsed = parseBmpHeader(file, file.size());
  if (!parsed.header) return LoadFailure{parsed.error};
  const BmpHeader& header = *parsed.header;
  out.format = header.format;
  out.width = static_cast<int>(header.width);
  out.height = static_cast<int>(header.height);
  if (header.format == pf24bit) out.pixels = std::make_unique<MemoryRows>(file, header);
  return std::nullopt;
}

std::optional<LoadFailure> openBmpPixels(int fd, BmpPixels& out, std::span<const std::byte> alreadyRead) {
  out = BmpPixels{};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return LoadFailure{LoadError::CannotOpen, errno};
  if (S_ISDIR(info.st_mode)) return LoadFailure{LoadError::CannotOpen, EISDIR};
  UniqueFd own(duplicateAboveStandardStreams(fd));
  if (own.get() < 0) return LoadFailure{LoadError::CannotOpen, errno};

  std::optional<LoadFailure> failure;
  try {
    // A size of 0 is not to be believed: /proc and /sys files report it and
    // still have content. Reading tells.
    if (!alreadyRead.empty() || !S_ISREG(info.st_mode) || info.st_size == 0) {
      failure = openStream(std::move(own), alreadyRead, out);
    } else {
      const off_t position = ::lseek(fd, 0, SEEK_CUR);
      const auto start = static_cast<std::uint64_t>(std::max<off_t>(position, 0));
      const auto size = static_cast<std::uint64_t>(info.st_size);
      if (start >= size) return std::nullopt;  // nothing left to read: an empty picture
      failure = openFile(std::move(own), start, size - start, out);
    }
  } catch (const std::bad_alloc&) {
    failure = LoadFailure{LoadError::OutOfMemory};
  }
  if (failure) out = BmpPixels{};
  return failure;
}

}  // namespace bmp565
