#include "format_output.h"

#include "output.h"
#include "profiles/library_header.h"
#include "write/byte_lines.h"
#include "write/preview_png.h"

namespace bmp565 {

void writeFormatted(PixelSource& picture, const FormatOptions& format, const ArrayOptions& arrayOptions,
                    std::optional<Target> target, std::optional<Library> library, int fd, ByteSink* preview,
                    ByteSink* previewAlpha) {
  const Reduction& reduction = format.reduction;
  const PixelFormat pixelFormat = reduction.format;
  // Transparency kept: the picture with its alpha settled, which the
  // writers take as any picture, and the alpha's own way to the output.
  std::optional<AlphaOutput> alpha;
  PixelSource* source = &picture;
  if (reduction.alpha != AlphaLayout::None) {
    alpha.emplace(picture, reduction, reduction.alpha == AlphaLayout::AlphaOnly ? nullptr : previewAlpha);
    source = &alpha->pixels();
  }
  // The classic writer, and the preview of a dithered picture, take the
  // picture reduced first. The packer reduces the others as it goes:
  // through its level tables, or dithering through ReducedPixels, which
  // hands a grey format's levels over one byte a pixel. The 16-bit values
  // of a header (the classic text's writer) take it reduced too, and so
  // does the search for a key colour, which must see the values written.
  Reduction packing = reduction;
  std::optional<ReducedPixels> reduced;
  PixelSource* pixels = source;
  const bool values = pixelFormat == PixelFormat::Rgb565 && !format.raw &&
                      (!library || libraryWords(*library, pixelFormat));
  if (reductionChangesPixels(reduction) && (values || reduction.alpha == AlphaLayout::Key ||
                                            (reduction.dither != Dither::None && preview != nullptr))) {
    pixels = &reduced.emplace(*source, reduction);
    packing = Reduction{.format = pixelFormat, .invert = reduction.invert, .layout = reduction.layout,
                        .pixelsShown = true, .alpha = reduction.alpha};
  }
  if (alpha) pixels = &alpha->keyed(*pixels);
  // The preview decodes the format's own layout, whatever the library's.
  Reduction previewPacking = packing;
  previewPacking.layout = PackLayout::Standard;
  std::optional<PackingTap> tap;
  if (preview) pixels = &tap.emplace(*pixels, pixelFormat, arrayOptions.swapBytes, *preview, &previewPacking);
  AlphaOutput* const kept = alpha ? &*alpha : nullptr;
  if (format.raw) {
    FdByteWriter out(fd);
    if (library) {
      writeLibraryImage(*pixels, out, *library, arrayOptions.swapBytes, packing, kept);
    } else {
      packPicture(*pixels, packing, arrayOptions.swapBytes, out);
      if (kept && kept->tail()) kept->tail()->replay(out);
    }
    out.flush();
    return;
  }
  FdLineWriter out(fd);
  if (library) {
    writeLibraryHeader(*pixels, out, *library, arrayOptions, packing, kept);
  } else if (target) {
    writeTargetHeader(*pixels, out, *target, arrayOptions, packing, kept ? kept->tail() : nullptr);
  } else {
    if (pixelFormat == PixelFormat::Rgb565) writeArrayText(*pixels, out, arrayOptions);
    else writeByteArrayText(*pixels, out, packing, arrayOptions.name);
    if (kept) writeAlphaArrayText(*kept->tail(), out, arrayOptions.name);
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
  // Floyd-Steinberg among visible pixels: a row of pixels, alpha and two
  // rows of errors, 4 + 24 bytes a column (counted above as 30).
  // Interleaved alpha waits for the packer between the pixels: at most
  // the dither's rows.
  if (format.reduction.alpha == AlphaLayout::Interleaved && format.reduction.dither == Dither::FloydSteinberg) bytes += 2;
  return bytes;
}

}  // namespace bmp565
