#include "read/open_picture.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "io/fd.h"
#include "read/bmp_pixels.h"
#include "read/jpeg_pixels.h"
#include "read/oriented_pixels.h"
#include "read/png_pixels.h"

namespace bmp565 {

namespace {

bool isPng(std::span<const std::byte> head) {
  static constexpr unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return head.size() >= 8 && std::memcmp(head.data(), kPng, 8) == 0;
}

// SOI, then the 0xFF of the next marker.
bool isJpeg(std::span<const std::byte> head) {
  return head.size() >= 3 && head[0] == std::byte{0xFF} && head[1] == std::byte{0xD8} && head[2] == std::byte{0xFF};
}

bool isBmp(std::span<const std::byte> head) {
  return head.size() >= 2 && head[0] == std::byte{'B'} && head[1] == std::byte{'M'};
}

// The first bytes of an input, without taking them from whoever reads it
// next: a file (also one given as `< file`) is read with pread, which moves
// nothing; from a pipe they have to be read, and are handed on.
struct InputHead {
  std::vector<std::byte> bytes;
  bool taken = false;  // read from a pipe: whoever reads on must be handed `bytes` first
};

InputHead readHead(int fd) {
  InputHead head;
  head.bytes.resize(kSignatureSize);
  int err = 0;
  const off_t offset = ::lseek(fd, 0, SEEK_CUR);
  std::size_t got = 0;
  if (offset >= 0) {
    got = preadUpTo(fd, head.bytes, static_cast<std::uint64_t>(offset), err);
  } else {
    head.taken = true;
    got = readUpTo(fd, head.bytes, err);
  }
  if (err != 0) throw ImageError(ImageError::Kind::CannotRead, LoadFailure{LoadError::CannotOpen, err}.message());
  head.bytes.resize(got);
  return head;
}

Picture openBmp(int fd, InputHead& head, const DecodeOptions&) {
  OpenedBmp bmp;
  const auto taken = head.taken ? std::span<const std::byte>(head.bytes) : std::span<const std::byte>{};
  if (const auto failure = openBmpPixels(fd, bmp, taken)) throw RowReadError(*failure);
  Picture picture;
  picture.format = ImageFormat::Bmp;
  picture.bmpFormat = bmp.format;
  picture.pixels = std::move(bmp.pixels);
  return picture;
}

Picture openDecoded(ImageFormat format, int fd, InputHead& head, const DecodeOptions& options) {
  if (!head.taken && ::lseek(fd, static_cast<off_t>(head.bytes.size()), SEEK_CUR) < 0)
    throw ImageError(ImageError::Kind::CannotRead, LoadFailure{LoadError::CannotOpen, errno}.message());
  Picture picture;
  picture.format = format;
  picture.bmpFormat = pf24bit;
  // A PNG from a pipe may be read twice (see png_pixels.h): its bytes wait
  // in a temporary file.
  const bool rewindable = format == ImageFormat::Png && !options.background;
  picture.input = std::make_unique<ImageInput>(fd, std::move(head.bytes), rewindable);
  picture.pixels = openImage(format, *picture.input, options, &picture.orientation);
  return picture;
}

Picture openPng(int fd, InputHead& head, const DecodeOptions& options) {
  return openDecoded(ImageFormat::Png, fd, head, options);
}

Picture openJpeg(int fd, InputHead& head, const DecodeOptions& options) {
  return openDecoded(ImageFormat::Jpeg, fd, head, options);
}

struct Reader {
  ImageFormat format;
  std::string_view name;
  bool (*sniff)(std::span<const std::byte> head);
  Picture (*open)(int fd, InputHead& head, const DecodeOptions& options);
};

// Tried in order; the BMP reader also takes whatever none recognises, and
// names what it finds wrong.
constexpr Reader kReaders[] = {
    {ImageFormat::Png, "PNG", isPng, openPng},
    {ImageFormat::Jpeg, "JPEG", isJpeg, openJpeg},
    {ImageFormat::Bmp, "BMP", isBmp, openBmp},
};

}  // namespace

ImageFormat detectFormat(std::span<const std::byte> head) {
  for (const Reader& reader : kReaders)
    if (reader.sniff(head)) return reader.format;
  return ImageFormat::Unknown;
}

std::string_view describe(ImageFormat format) {
  for (const Reader& reader : kReaders)
    if (reader.format == format) return reader.name;
  return "unknown format";
}

std::unique_ptr<PixelSource> openImage(ImageFormat format, ImageInput& input, const DecodeOptions& options,
                                       int* orientation) {
  if (orientation != nullptr) *orientation = 0;
  switch (format) {
    case ImageFormat::Png: return std::make_unique<PngPixels>(input, options);
    case ImageFormat::Jpeg: {
      auto jpeg = std::make_unique<JpegPixels>(input, options);
      const int tag = jpeg->orientation();
      if (orientation != nullptr) *orientation = tag;
      if (!options.autoOrient || tag <= 1) return jpeg;
      return std::make_unique<OrientedPixels>(std::move(jpeg), tag, options.maxMemory);
    }
    case ImageFormat::Bmp:
    case ImageFormat::Unknown: break;
  }
  throw ImageError(ImageError::Kind::Damaged, "not a PNG or JPEG file");
}

Picture openPicture(int fd, const DecodeOptions& options) {
  InputHead head = readHead(fd);
  for (const Reader& reader : kReaders)
    if (reader.sniff(head.bytes)) return reader.open(fd, head, options);
  return openBmp(fd, head, options);
}

}  // namespace bmp565
