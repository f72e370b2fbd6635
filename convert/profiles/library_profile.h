// The display libraries bmp565 --for writes for: which pixel formats each
// one's calls take, how the bytes lie for it, and the call that draws them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "write/pixel_format.h"

namespace bmp565 {

enum class Library { AdafruitGfx, TftEspi, U8g2, Ssd1306, Lvgl8, Lvgl9 };

struct LibraryInfo {
  Library library;
  std::string_view name;   // as --for takes it
  std::string_view title;  // as the header's comment names it
  // The formats its calls take, the default first.
  std::vector<PixelFormat> formats;
};

std::span<const LibraryInfo> libraries();
const LibraryInfo& libraryInfo(Library library);
std::optional<Library> libraryNamed(std::string_view name);
bool libraryTakes(Library library, PixelFormat format);
// "rgb565, mono, mono-lsb, gray8 or gray4".
std::string formatsTaken(Library library);

// LVGL: a descriptor NAME for the data NAME_map.
bool isLvgl(Library library);

// How the packer lays a format's bytes out for the library.
PackLayout libraryLayout(Library library, PixelFormat format);

// The array holds 16-bit values (uint16_t) rather than bytes.
bool libraryWords(Library library, PixelFormat format);

// The palette the library reads before the indices (LVGL's indexed
// formats): B, G, R, A for each entry, black to white. Empty for the rest,
// and for the alpha-only formats.
std::vector<std::uint8_t> libraryPalette(Library library, PixelFormat format, AlphaLayout alpha = AlphaLayout::None);

// Why the library cannot take a picture of this size in the format (LVGL
// 8's image header holds 11 bits of width and height, LVGL 9's 16 bits of
// width, height and a row's bytes; Adafruit GFX's calls take int16_t,
// u8g2's 16-bit sizes), or empty when it can.
std::string librarySizeProblem(Library library, PixelFormat format, std::int64_t width, std::int64_t height);

// LVGL 8's lv_img_cf_t and LVGL 9's lv_color_format_t of a format, by
// name and value (`swap`: LVGL 9's RGB565_SWAPPED), with the alpha laid
// out as `alpha` says.
struct LvglFormat {
  const char* name;
  std::uint8_t value;
};
LvglFormat lvglFormat(Library library, PixelFormat format, bool swap, AlphaLayout alpha = AlphaLayout::None);

// The bytes of one row of the picture as LVGL 9 strides it (with
// ARGB8888's alpha when `alpha` is Interleaved; RGB565A8's colour plane).
std::uint64_t lvglStride(PixelFormat format, std::uint64_t width, AlphaLayout alpha = AlphaLayout::None);

// The bytes of a header's data for the library: the palette and the
// picture's bytes, and the alpha laid out with them (LVGL's data_size).
// Not a separate mask.
std::uint64_t libraryDataBytes(Library library, PixelFormat format, std::int64_t width, std::int64_t height,
                               AlphaLayout alpha = AlphaLayout::None);

// How the library takes a picture's transparency in the format (--alpha),
// or none where it takes none: LVGL 9's RGB565A8 (rgb565), ARGB8888
// (rgb888) and A8/A4/A1 (gray8, gray4, mono); LVGL 8's TRUE_COLOR_ALPHA
// (rgb565) and ALPHA_8/4/1BIT; Adafruit GFX's mask (rgb565, gray8);
// TFT_eSPI's key colour (rgb565).
std::optional<AlphaLayout> libraryAlpha(Library library, PixelFormat format);
// The formats that take transparency, for a message: "rgb565 or gray8".
std::string alphaFormatsTaken(Library library);

// The call that draws the picture, as the header's comment shows it.
std::string libraryCall(Library library, PixelFormat format, const std::string& name,
                        AlphaLayout alpha = AlphaLayout::None);

// Every name a header for the library declares beside its guard.
std::vector<std::string> libraryHeaderNames(Library library, PixelFormat format, const std::string& name,
                                            AlphaLayout alpha = AlphaLayout::None);

}  // namespace bmp565
