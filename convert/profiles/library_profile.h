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
// formats): B, G, R, A for each entry, black to white. Empty for the rest.
std::vector<std::uint8_t> libraryPalette(Library library, PixelFormat format);

// The call that draws the picture, as the header's comment shows it.
std::string libraryCall(Library library, PixelFormat format, const std::string& name);

// Every name a header for the library declares beside its guard.
std::vector<std::string> libraryHeaderNames(Library library, PixelFormat format, const std::string& name);

}  // namespace bmp565
