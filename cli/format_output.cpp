#include "format_output.h"

#include "output.h"
#include "write/byte_lines.h"

namespace bmp565 {

PixelSource& shownPixels(PixelSource& picture, const FormatOptions& format, std::optional<ReducedPixels>& reduced) {
  if (!reductionChangesPixels(format.reduction)) return picture;
  return reduced.emplace(picture, format.reduction);
}

void writeFormatted(PixelSource& picture, const FormatOptions& format, const ArrayOptions& arrayOptions,
                    std::optional<Target> target, int fd, ByteSink* preview) {
  std::optional<ReducedPixels> reduced;
  PixelSource* pixels = &shownPixels(picture, format, reduced);
  const PixelFormat pixelFormat = format.reduction.format;
  std::optional<PackingTap> tap;
  if (preview) pixels = &tap.emplace(*pixels, pixelFormat, arrayOptions.swapBytes, *preview);
  if (format.raw) {
    FdByteWriter out(fd);
    packPicture(*pixels, pixelFormat, arrayOptions.swapBytes, out);
    out.flush();
    return;
  }
  FdLineWriter out(fd);
  if (target) {
    writeTargetHeader(*pixels, out, *target, arrayOptions);
  } else if (pixelFormat == PixelFormat::Rgb565) {
    writeArrayText(*pixels, out, arrayOptions);
  } else {
    writeByteArrayText(*pixels, out, pixelFormat, arrayOptions.name);
  }
  out.flush();
}

}  // namespace bmp565
