/*
 * Turns the leading bytes of a BMP file into a BmpHeader or a LoadError, and gives the English
 * text for errors, compression methods and formats. parseBmpHeader reads the 14-byte file header
 * and then the information header in order through a ByteReader. It maps the compression field,
 * whose meaning depends on the header size for OS/2 files, and rejects bit counts, compressions
 * and row orders that contradict each other. It also checks that the pixel offset and, for plain
 * rows, the declared pixel bytes fit inside fileSize. Nothing is kept between calls.
 */
#include "read/bmp_header.h"

#include <cstring>
#include <limits>

#include "read/byte_reader.h"

namespace bmp565 {

std::string_view describe(LoadError error) {
  switch (error) {
    case LoadError::CannotOpen: return "cannot open or read the file";
    case LoadError::NotBmp: return "not a BMP file";
    case LoadError::Truncated: return "file ends inside its headers";
    case LoadError::BadHeader: return "damaged BMP header";
    case LoadError::UnsupportedHeader: return "unsupported BMP header version";
    case LoadError::Unsupported: return "unsupported BMP compression";
    case LoadError::TooLarge: return "picture dimensions too large";
    case LoadError::PixelDataMissing: return "pixel data cut short";
    case LoadError::CannotSpool: return "cannot keep the rows from the pipe in a temporary file";
    case LoadError::OutOfMemory: return "not enough memory for the picture";
  }
  return "unknown error";
}

std::string LoadFailure::message() const {
  std::string text(describe(error));
  // Only the two operating-system failures carry an errno, and only a nonzero one is appended
  // after a colon.
  if ((error == LoadError::CannotOpen || error == LoadError::CannotSpool) && osError != 0) {
    text += ": ";
    text += std::strerror(osError);
  }
  return text;
}

std::string_view describe(Compression compression) {
  switch (compression) {
    case Compression::None: return "uncompressed";
    case Compression::Rle8: return "RLE8";
    case Compression::Rle4: return "RLE4";
    case Compression::BitFields: return "BITFIELDS";
    case Compression::Jpeg: return "JPEG";
    case Compression::Png: return "PNG";
    case Compression::AlphaBitFields: return "ALPHABITFIELDS";
    case Compression::Huffman1D: return "Huffman 1D";
    case Compression::Rle24: return "RLE24";
    case Compression::Cmyk: return "CMYK";
    case Compression::CmykRle8: return "CMYK RLE8";
    case Compression::CmykRle4: return "CMYK RLE4";
  }
  return "unknown compression";
}

std::string describe(const BitmapFormat& format) {
  // The default format, 0 bits and no compression, stands for a 0-byte file. Any other format
  // gives its bit count and names its compression unless that is None.
  if (format == BitmapFormat{}) return "empty file";
  std::string text = std::to_string(format.bitsPerPixel) + " bits per pixel";
  if (format.compression != Compression::None) {
    text += ", ";
    text += describe(format.compression);
  }
  return text;
}

namespace {

constexpr std::uint32_t kOs2V1HeaderSize = 12;

// Any other size stops the parse as UnsupportedHeader.
bool isKnownInfoHeaderSize(std::uint32_t size) {
  switch (size) {
    case 12:   // OS/2 1.x BITMAPCOREHEADER
    case 16:   // OS/2 2.x, shortened
    case 40:   // BITMAPINFOHEADER (also OS/2 2.x cut at 40)
    case 52:   // BITMAPV2INFOHEADER
    case 56:   // BITMAPV3INFOHEADER
    case 64:   // OS/2 2.x BITMAPINFOHEADER2
    case 108:  // BITMAPV4HEADER
    case 124:  // BITMAPV5HEADER
      return true;
    default:
      return false;
  }
}

// Values 7 to 10 and above 13 give nullopt, which the parse reports as Unsupported.
std::optional<Compression> compressionFromField(std::uint32_t value, std::uint32_t headerSize) {
  // OS/2 2.x reuses 3 and 4 for its own methods; its headers are the only
  // ones that are 16 or 64 bytes long.
  const bool os2 = headerSize == 16 || headerSize == 64;
  switch (value) {
    case 0: return Compression::None;
    case 1: return Compression::Rle8;
    case 2: return Compression::Rle4;
    case 3: return os2 ? Compression::Huffman1D : Compression::BitFields;
    case 4: return os2 ? Compression::Rle24 : Compression::Jpeg;
    case 5: return Compression::Png;
    case 6: return Compression::AlphaBitFields;
    case 11: return Compression::Cmyk;
    case 12: return Compression::CmykRle8;
    case 13: return Compression::CmykRle4;
    default: return std::nullopt;
  }
}

bool isKnownBitCount(int bits) {
  switch (bits) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: case 64:
      return true;
    default:
      return false;
  }
}

// The error is meaningful only because the header is left empty.
HeaderResult fail(LoadError error) { return HeaderResult{std::nullopt, error}; }

}  // namespace

// These methods store rows of a fixed size that follows from the width and bit count. The
// run-length, Huffman, JPEG and PNG methods do not, so their pixel size cannot be checked in
// advance.
bool storesPlainRows(Compression compression) {
  return compression == Compression::None || compression == Compression::BitFields ||
         compression == Compression::AlphaBitFields || compression == Compression::Cmyk;
}

HeaderResult parseBmpHeader(std::span<const std::byte> head, std::uint64_t fileSize) {
  ByteReader in(head);
  const auto b = in.u8();
  const auto m = in.u8();
  // A head shorter than two bytes counts as NotBmp, not Truncated.
  if (!b || !m || *b != 'B' || *m != 'M') return fail(LoadError::NotBmp);

  // File header: bfSize is ignored (writers get it wrong), two reserved
  // words are ignored, then the offset of the pixel data.
  if (!in.skip(8)) return fail(LoadError::Truncated);
  const auto offBits = in.u32();
  const auto infoSize = in.u32();
  // An empty read means the field lies past the end of head, so the file ends inside the file
  // header.
  if (!offBits || !infoSize) return fail(LoadError::Truncated);
  if (!isKnownInfoHeaderSize(*infoSize)) return fail(LoadError::UnsupportedHeader);
  // From here on, head holds the whole information header, and the dereferenced reads below take
  // at most as many bytes as infoSize allows: 8 for OS/2 1.x, 12 for the 16-byte header, otherwise
  // 16.
  if (fileSize < 14 + std::uint64_t{*infoSize} || head.size() < 14 + std::size_t{*infoSize})
    return fail(LoadError::Truncated);

  BmpHeader header;
  header.infoHeaderSize = *infoSize;
  header.pixelOffset = *offBits;

  std::uint32_t compressionField = 0;
  std::uint16_t planes = 0;
  if (*infoSize == kOs2V1HeaderSize) {
    // OS/2 1.x: unsigned 16-bit sizes, always bottom-up, never compressed.
    header.width = *in.u16();
    header.height = *in.u16();
    planes = *in.u16();
    header.format.bitsPerPixel = *in.u16();
  } else {
    const std::int32_t width = *in.i32();
    const std::int32_t height = *in.i32();
    planes = *in.u16();
    header.format.bitsPerPixel = *in.u16();
    // A 16-byte OS/2 header ends before the compression field, so the field stays 0, meaning None.
    if (*infoSize > 16) compressionField = *in.u32();
    if (width < 0) return fail(LoadError::BadHeader);
    // -2^31 has no positive counterpart; it cannot be a row count.
    if (height == std::numeric_limits<std::int32_t>::min()) return fail(LoadError::BadHeader);
    header.width = width;
    header.topDown = height < 0;
    // A negative height marks top-down rows and keeps its magnitude in 64 bits: -480 gives height
    // 480 with topDown set.
    header.height = height < 0 ? -std::int64_t{height} : height;
  }

  if (planes != 1) return fail(LoadError::BadHeader);
  const auto compression = compressionFromField(compressionField, *infoSize);
  if (!compression) return fail(LoadError::Unsupported);
  header.format.compression = *compression;

  const int bits = header.format.bitsPerPixel;
  const bool embeddedImage = *compression == Compression::Jpeg || *compression == Compression::Png;
  // A bit count of 0 is allowed only for JPEG or PNG, whose embedded image carries its own depth.
  if (!(isKnownBitCount(bits) || (bits == 0 && embeddedImage))) return fail(LoadError::BadHeader);
  if ((*compression == Compression::Rle8 || *compression == Compression::CmykRle8) && bits != 8)
    return fail(LoadError::BadHeader);
  if ((*compression == Compression::Rle4 || *compression == Compression::CmykRle4) && bits != 4)
    return fail(LoadError::BadHeader);
  // Run-length data is always stored bottom-up.
  const bool plainRows = storesPlainRows(*compression);
  if (!plainRows && header.topDown) return fail(LoadError::BadHeader);

  // The pixels may not begin inside the headers; an offset past the file's end means the pixel
  // data is missing.
  if (header.pixelOffset < 14 + std::uint64_t{*infoSize}) return fail(LoadError::BadHeader);
  if (header.pixelOffset > fileSize) return fail(LoadError::PixelDataMissing);

  if (plainRows) {
    // Row size and pixel-data size in 64 bits with overflow checks: width is
    // below 2^32 and bits at most 64, so the row's bit count fits; the
    // product with the height may not.
    const auto w = static_cast<std::uint64_t>(header.width);
    const auto h = static_cast<std::uint64_t>(header.height);
    const std::uint64_t rowBits = w * static_cast<std::uint64_t>(bits);
    // Rows are padded to whole 4-byte words: 3 pixels at 24 bits are 72 bits, giving a stride of
    // (72 + 31) / 32 * 4 = 12 bytes and a rowBytes of 9.
    header.stride = (rowBits + 31) / 32 * 4;
    const std::uint64_t rowBytes = (rowBits + 7) / 8;
    std::uint64_t needed = 0;
    if (w != 0 && h != 0) {
      // needed is stride * (h - 1) + rowBytes, so the last row is counted without its padding: 3 x
      // 2 pixels at 24 bits need 12 + 9 = 21 bytes. An empty picture needs 0.
      if (__builtin_mul_overflow(header.stride, h - 1, &needed) ||
          __builtin_add_overflow(needed, rowBytes, &needed))
        return fail(LoadError::TooLarge);
    }
    header.pixelBytes = needed;
    // pixelOffset <= fileSize was checked above, so this subtraction cannot wrap.
    if (needed > fileSize - header.pixelOffset) return fail(LoadError::PixelDataMissing);
  } else {
    // For compressed data the size is not known, so every byte after the offset counts, and at
    // least one is required.
    header.pixelBytes = fileSize - header.pixelOffset;
    if (header.pixelBytes == 0) return fail(LoadError::PixelDataMissing);
  }
  // The error field is ignored whenever a header is present.
  return HeaderResult{header, LoadError::NotBmp};
}

}  // namespace bmp565
