#include "format_output.h"

#include "output.h"
#include "profiles/library_header.h"
#include "write/byte_lines.h"
#include "write/preview_png.h"

namespace bmp565 {

void writeFormatted(PixelSource& picture, const FormatOptions& format, const ArrayOptions& arrayOptions,
                    std::optional<Target> target, std::optional<Library> library, int fd, ByteSink* preview) {
  const Reduction& reduction = format.reduction;
  const PixelFormat pixelFormat = reduction.format;
  // The classic writer, and the preview of a dithered picture, take the
  // picture reduced first. The packer reduces the others as it goes:
  // through its level tables, or dithering through ReducedPixels, which
  // hands a grey format's levels over one byte a pixel. The 16-bit values
  // of a header (the classic text's writer) take it reduced too.
  Reduction packing = reduction;
  std::optional<ReducedPixels> reduced;
  PixelSource* pixels = &picture;
  const bool values = pixelFormat == PixelFormat::Rgb565 && !format.raw &&
                      (!library || libraryWords(*library, pixelFormat));
  if (reductionChangesPixels(reduction) && (values || (reduction.dither != Dither::None && preview != nullptr))) {
    pixels = &reduced.emplace(picture, reduction);
    packing = Reduction{.format = pixelFormat, .invert = reduction.invert, .layout = reduction.layout, .pixelsShown = true};
  }
  // The preview decodes the format's own layout, whatever the library's.
  Reduction previewPacking = packing;
  previewPacking.layout = PackLayout::Standard;
  std::optional<PackingTap> tap;
  if (preview) pixels = &tap.emplace(*pixels, pixelFormat, arrayOptions.swapBytes, *preview, &previewPacking);
  if (format.raw) {
    FdByteWriter out(fd);
    if (library) writeLibraryImage(*pixels, out, *library, arrayOptions.swapBytes, packing);
    else packPicture(*pixels, packing, arrayOptions.swapBytes, out);
    out.flush();
    return;
  }
  FdLineWriter out(fd);
  if (library) {
    writeLibraryHeader(*pixels, out, *library, arrayOptions, packing);
  } else if (target) {
    writeTargetHeader(*pixels, out, *target, arrayOptions, packing);
  } else if (pixelFormat == PixelFormat::Rgb565) {
    writeArrayText(*pixels, out, arrayOptions);
  } else {
    writeByteArrayText(*pixels, out, packing, arrayOptions.name);
  }
  out.flush();
}

std::uint64_t heldPerColumn(const FormatOptions& format) {
  // Floyd-Steinberg holds two rows with their errors and those of the row
  // above, at most 30 bytes a column (write/dither.h); its bands of 16 rows
  // hold more but only up to a fixed width, a megabyte at most.
  constexpr std::uint64_t kFloydSteinberg = 30;
  const PixelFormat pixelFormat = format.reduction.format;
  std::uint64_t bytes = format.reduction.dither == Dither::FloydSteinberg ? kFloydSteinberg : 0;
  if (pixelFormat == PixelFormat::MonoPages) bytes += 1;  // the packer's page
  if (format.preview) bytes += previewHeldBytes(pixelFormat, 1);
  return bytes;
}

}  // namespace bmp565
