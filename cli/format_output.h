// The tool's output in the pixel format asked for: the classic text, a
// target header, a library's header, a byte format's text or --raw bytes, with the --preview
// PNG fed beside them, all from one reading of the picture.
#pragma once

#include <optional>
#include <string>

#include "profiles/library_profile.h"
#include "read/pixel_source.h"
#include "write/alpha.h"
#include "write/array_text.h"
#include "write/dither.h"
#include "write/pixel_format.h"
#include "write/target_header.h"

namespace bmp565 {

struct FormatOptions {
  // --format, --round, --dither, --threshold, --invert.
  Reduction reduction;
  // --raw: the bytes as the array holds them, no text.
  bool raw = false;
  // --preview FILE.png.
  std::optional<std::string> preview;

  // The classic text, byte for byte as the window writes it, by the fast
  // value-line writer: rgb565 neither rounded nor dithered, as text.
  bool classic() const {
    return reduction.format == PixelFormat::Rgb565 && !reductionChangesPixels(reduction) && !raw;
  }
};

// Writes the output for `picture` to `fd` (with `target` or `library`, its
// header) and, when `preview` is given, the picture's packed bytes to it as they
// are written. With transparency kept (reduction.alpha), `previewAlpha`
// takes the alpha the preview shows. Throws WriteError when `fd` fails,
// PreviewError when the preview does.
void writeFormatted(PixelSource& picture, const FormatOptions& format, const ArrayOptions& arrayOptions,
                    std::optional<Target> target, std::optional<Library> library, int fd, ByteSink* preview,
                    ByteSink* previewAlpha = nullptr);

// What the writers hold for each pixel of a picture's width when it has
// more than one row: Floyd-Steinberg's rows and errors, mono-pages' page,
// and the preview's (write/preview_png.h). The decoders count it with their
// own memory against --max-memory.
std::uint64_t heldPerColumn(const FormatOptions& format);

}  // namespace bmp565
