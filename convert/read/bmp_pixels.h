// A 24-bit BMP file's pixels read as they are converted, in pieces of at
// most about a megabyte, whatever the picture's size and wherever it comes
// from:
//   - a file that can be read at any offset (a path, or a file on standard
//     input) has its rows read on demand, several short rows or a part of
//     one long row at a time;
//   - a pipe (or a file whose size the system gives as 0, as in /proc) with
//     its rows stored top row first is converted as the bytes arrive;
//   - a pipe with its rows stored bottom row first, which the converter needs
//     last-first, has its pixel data copied to an unnamed temporary file
//     first, only as far as bytes actually arrive, and is then read from
//     there as a file is;
//   - a whole file already in memory has its rows handed out in place.
// So the memory used stays about a megabyte for any input.
#pragma once

#include <memory>
#include <optional>
#include <span>

#include "read/bmp_header.h"
#include "read/pixel_source.h"

namespace bmp565 {

struct BmpPixels {
  BitmapFormat format;  // the default (0 bits) for a file of 0 bytes
  int width = 0;
  int height = 0;
  // The pixels of a pf24bit picture; empty for any other format. They throw
  // RowReadError when the file fails under them (a file that shrank, a pipe
  // that ends before its pixels do).
  std::unique_ptr<PixelSource> pixels;
};

// Reads the headers from `fd`, a file or pipe open for reading, and prepares
// its pixels. The descriptor stays the caller's: the source reads from a
// duplicate of its own. A file is read from its current position, as a pipe
// is. `alreadyRead` holds the input's first bytes when the caller has
// already taken them from a pipe (to tell the format, say); the input is
// then read on from where it stands, as a pipe. On failure `out` is left
// empty.
std::optional<LoadFailure> openBmpPixels(int fd, BmpPixels& out, std::span<const std::byte> alreadyRead = {});

// The same for a whole file already in memory, whose rows are handed out in
// place: `file` must outlive the pixels.
std::optional<LoadFailure> openBmpPixels(std::span<const std::byte> file, BmpPixels& out);

}  // namespace bmp565
