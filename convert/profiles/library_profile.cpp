/*
 * Answers every question the converter asks about a display library, from one static table of six
 * entries plus per-library rules written out as comparisons and switches. The table gives each
 * library's --for name, its title and the formats its calls take, the default first. The other
 * functions combine these with format facts from pixel_format to give the byte layout, the LVGL
 * palette and format code, the data size, how transparency is stored, size limits, the drawing
 * call shown in the header's comment and the names the header declares. No state is shared beyond
 * the table, which is built on first use and only read after that.
 */
#include "profiles/library_profile.h"

#include <algorithm>
#include <array>

namespace bmp565 {

namespace {

using enum PixelFormat;

// The entries must stay in the order of the Library enum, because libraryInfo indexes the array by
// the enum's value rather than searching it.
const std::array<LibraryInfo, 6>& table() {
  static const std::array<LibraryInfo, 6> kLibraries{{
      {Library::AdafruitGfx, "adafruit-gfx", "Adafruit GFX", {Rgb565, Mono, MonoLsb, Gray8, Gray4}},
      {Library::TftEspi, "tft-espi", "TFT_eSPI", {Rgb565, Rgb332, Gray4, Mono}},
      {Library::U8g2, "u8g2", "u8g2", {MonoLsb, Mono, MonoPages}},
      {Library::Ssd1306, "ssd1306", "Adafruit SSD1306", {Mono, MonoPages}},
      {Library::Lvgl8, "lvgl8", "LVGL 8", {Rgb565, Mono, Gray4, Gray8}},
      {Library::Lvgl9, "lvgl9", "LVGL 9", {Rgb565, Rgb888, Gray8, Gray4, Mono}},
  }};
  return kLibraries;
}

}  // namespace

std::span<const LibraryInfo> libraries() { return table(); }

const LibraryInfo& libraryInfo(Library library) { return table()[static_cast<std::size_t>(library)]; }

// A linear search by the exact --for spelling; any other spelling, including another letter case,
// gives nullopt.
std::optional<Library> libraryNamed(std::string_view name) {
  for (const auto& info : table())
    if (info.name == name) return info.library;
  return std::nullopt;
}

bool libraryTakes(Library library, PixelFormat format) {
  const auto& formats = libraryInfo(library).formats;
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// Joins the format names with ", " and puts " or " before the last one: three formats give "a, b
// or c", two give "a or b", one gives just its name.
std::string formatsTaken(Library library) {
  const auto& formats = libraryInfo(library).formats;
  std::string list;
  for (std::size_t i = 0; i < formats.size(); ++i) {
    if (i > 0) list += i + 1 == formats.size() ? " or " : ", ";
    list += formatInfo(formats[i]).name;
  }
  return list;
}

bool isLvgl(Library library) { return library == Library::Lvgl8 || library == Library::Lvgl9; }

// Only two pairs leave the packer's standard layout: LVGL 9's rgb888, packed as Bgr, and Adafruit
// GFX's gray4, packed as NibbleBytes.
PackLayout libraryLayout(Library library, PixelFormat format) {
  if (library == Library::Lvgl9 && format == Rgb888) return PackLayout::Bgr;
  if (library == Library::AdafruitGfx && format == Gray4) return PackLayout::NibbleBytes;
  return PackLayout::Standard;
}

// Only rgb565 for Adafruit GFX and TFT_eSPI is written as uint16_t values; every other pair,
// LVGL's rgb565 included, is an array of bytes.
bool libraryWords(Library library, PixelFormat format) {
  return format == Rgb565 && (library == Library::AdafruitGfx || library == Library::TftEspi);
}

std::vector<std::uint8_t> libraryPalette(Library library, PixelFormat format, AlphaLayout alpha) {
  // With any alpha layout there is no palette, since LVGL's formats with alpha hold alpha values
  // rather than palette indices.
  if (!isLvgl(library) || alpha != AlphaLayout::None) return {};
  // LVGL 8 reads gray8 as 8-bit indices; LVGL 9 has L8, a grey of its own.
  const unsigned entries = format == Mono ? 2 : format == Gray4 ? 16 : format == Gray8 && library == Library::Lvgl8 ? 256 : 0;
  std::vector<std::uint8_t> palette;
  for (unsigned n = 0; n < entries; ++n) {
    // The greys are spread evenly from black to white: for gray4, entry n is n * 255 / 15, giving
    // 0, 17, 34 and so on up to 255; for mono they are 0 and 255. Each entry takes four bytes, so
    // gray4's palette is 64 bytes.
    const auto grey = static_cast<std::uint8_t>(n * 255 / (entries - 1));
    palette.insert(palette.end(), {grey, grey, grey, 0xFF});
  }
  return palette;
}

// The checks run in order and the first limit broken gives the message. TFT_eSPI has no limit
// here, so it always gets the empty string.
std::string librarySizeProblem(Library library, PixelFormat format, std::int64_t width, std::int64_t height) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  // Adafruit GFX's calls (and SSD1306's, which are GFX's) take int16_t
  // sizes; u8g2's u8g2_uint_t is 16 bits.
  if ((library == Library::AdafruitGfx || library == Library::Ssd1306) && (width > 32767 || height > 32767))
    return std::string(libraryInfo(library).title) + " takes pictures of at most 32767 x 32767 pixels (int16_t), not " +
           size;
  if (library == Library::U8g2 && (width > 65535 || height > 65535))
    return "u8g2 takes pictures of at most 65535 x 65535 pixels, not " + size;
  if (library == Library::Lvgl8 && (width > 2047 || height > 2047))
    return "LVGL 8 takes images of at most 2047 x 2047 pixels, not " + size;
  if (library == Library::Lvgl9) {
    if (width > 65535 || height > 65535) return "LVGL 9 takes images of at most 65535 x 65535 pixels, not " + size;
    // LVGL 9 also bounds a row's bytes, which a deep format can exceed while the width stays under
    // 65535: at two bytes a pixel, a width of 40000 gives 80000 bytes.
    const std::uint64_t stride = formatByteCount(format, width, 1);
    if (stride > 65535)
      return "LVGL 9 takes rows of at most 65535 bytes; a row of " + size + " in " + std::string(formatInfo(format).name) +
             " takes " + std::to_string(stride);
  }
  return "";
}

// With any alpha layout the alpha branch decides, and `swap` is not consulted. Without alpha,
// `swap` matters only for LVGL 9's rgb565; LVGL 8 ignores it.
LvglFormat lvglFormat(Library library, PixelFormat format, bool swap, AlphaLayout alpha) {
  if (alpha != AlphaLayout::None) {
    const bool eight = library == Library::Lvgl8;
    switch (format) {
      case Mono: return eight ? LvglFormat{"LV_IMG_CF_ALPHA_1BIT", 11} : LvglFormat{"LV_COLOR_FORMAT_A1", 0x0B};
      case Gray4: return eight ? LvglFormat{"LV_IMG_CF_ALPHA_4BIT", 13} : LvglFormat{"LV_COLOR_FORMAT_A4", 0x0D};
      case Gray8: return eight ? LvglFormat{"LV_IMG_CF_ALPHA_8BIT", 14} : LvglFormat{"LV_COLOR_FORMAT_A8", 0x0E};
      case Rgb888: return {"LV_COLOR_FORMAT_ARGB8888", 0x10};
      default: return eight ? LvglFormat{"LV_IMG_CF_TRUE_COLOR_ALPHA", 5} : LvglFormat{"LV_COLOR_FORMAT_RGB565A8", 0x14};
    }
  }
  // For LVGL 8, mono, gray4 and gray8 become indexed formats, which read the greys that
  // libraryPalette writes before the data.
  if (library == Library::Lvgl8) {
    switch (format) {
      case Mono: return {"LV_IMG_CF_INDEXED_1BIT", 7};
      case Gray4: return {"LV_IMG_CF_INDEXED_4BIT", 9};
      case Gray8: return {"LV_IMG_CF_INDEXED_8BIT", 10};
      default: return {"LV_IMG_CF_TRUE_COLOR", 4};
    }
  }
  switch (format) {
    case Mono: return {"LV_COLOR_FORMAT_I1", 0x07};
    case Gray4: return {"LV_COLOR_FORMAT_I4", 0x09};
    // LVGL 9's gray8 maps to L8, which is why libraryPalette gives it no palette.
    case Gray8: return {"LV_COLOR_FORMAT_L8", 0x06};
    case Rgb888: return {"LV_COLOR_FORMAT_RGB888", 0x0F};
    default: return swap ? LvglFormat{"LV_COLOR_FORMAT_RGB565_SWAPPED", 0x1B} : LvglFormat{"LV_COLOR_FORMAT_RGB565", 0x12};
  }
}

// Interleaved alpha widens each pixel to four bytes, or two for a grey format: 100 pixels of
// rgb888 give 400 bytes. In every other case the stride is the format's own bytes for one row,
// without any alpha.
std::uint64_t lvglStride(PixelFormat format, std::uint64_t width, AlphaLayout alpha) {
  if (alpha == AlphaLayout::Interleaved) return (formatInfo(format).grey ? 2 : 4) * width;  // ARGB8888
  return formatByteCount(format, static_cast<std::int64_t>(width), 1);
}

std::uint64_t libraryDataBytes(Library library, PixelFormat format, std::int64_t width, std::int64_t height,
                               AlphaLayout alpha) {
  // Bytes and Interleaved alpha add one byte per pixel to the colour bytes. Every other layout
  // adds the palette instead, which is empty except for LVGL's indexed formats, so a Mask or Key
  // layout adds nothing here. For example, LVGL 8 gray4 without alpha gives 64 palette bytes plus
  // the packed pixels.
  const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  const std::uint64_t colour = formatByteCount(format, width, height, libraryLayout(library, format));
  switch (alpha) {
    case AlphaLayout::Bytes:
    case AlphaLayout::Interleaved: return colour + pixels;
    default: return libraryPalette(library, format, alpha).size() + colour;
  }
}

// For LVGL, every format other than the ones checked first falls through to AlphaOnly. Adafruit
// GFX gives no layout for mono, mono-lsb or gray4, TFT_eSPI gives none for anything but rgb565,
// and u8g2 and SSD1306 give none at all.
std::optional<AlphaLayout> libraryAlpha(Library library, PixelFormat format) {
  switch (library) {
    case Library::Lvgl9:
      if (format == Rgb565) return AlphaLayout::Bytes;
      if (format == Rgb888) return AlphaLayout::Interleaved;
      return AlphaLayout::AlphaOnly;
    case Library::Lvgl8:
      return format == Rgb565 ? AlphaLayout::Interleaved : AlphaLayout::AlphaOnly;
    case Library::AdafruitGfx:
      if (format == Rgb565 || format == Gray8) return AlphaLayout::Mask;
      return std::nullopt;
    case Library::TftEspi:
      if (format == Rgb565) return AlphaLayout::Key;
      return std::nullopt;
    default: return std::nullopt;
  }
}

// Uses the same joining as formatsTaken, but only over the formats for which libraryAlpha gives a
// layout; a library that has none gets the empty string.
std::string alphaFormatsTaken(Library library) {
  std::string list;
  std::vector<PixelFormat> taking;
  for (const PixelFormat format : libraryInfo(library).formats)
    if (libraryAlpha(library, format)) taking.push_back(format);
  for (std::size_t i = 0; i < taking.size(); ++i) {
    if (i > 0) list += i + 1 == taking.size() ? " or " : ", ";
    list += formatInfo(taking[i]).name;
  }
  return list;
}

// Mask and Key are handled before the library switch, because they add a second array or a key
// colour to the call. These strings are text for the header's comment only.
std::string libraryCall(Library library, PixelFormat format, const std::string& name, AlphaLayout alpha) {
  const std::string size = name + "_WIDTH, " + name + "_HEIGHT";
  const std::string screen = name + "_WIDTH x " + name + "_HEIGHT";
  if (alpha == AlphaLayout::Mask)
    return format == Rgb565 ? "display.drawRGBBitmap(x, y, " + name + ", " + name + "_mask, " + size + ");"
                            : "canvas8.drawGrayscaleBitmap(x, y, " + name + ", " + name + "_mask, " + size + ");";
  if (alpha == AlphaLayout::Key)
    return "tft.setSwapBytes(" + name + "_SWAP_BYTES); tft.pushImage(x, y, " + size + ", " + name + ", " + name +
           "_TRANSPARENT);";
  switch (library) {
    case Library::AdafruitGfx:
      switch (format) {
        case Rgb565: return "display.drawRGBBitmap(x, y, " + name + ", " + size + ");";
        case Mono: return "display.drawBitmap(x, y, " + name + ", " + size + ", color);  // or (..., color, bg)";
        case MonoLsb: return "display.drawXBitmap(x, y, " + name + ", " + size + ", color);";
        case Gray8: return "canvas8.drawGrayscaleBitmap(x, y, " + name + ", " + size + ");";
        default: return "oled.drawGrayscaleBitmap(x, y, " + name + ", " + size + ");  // Adafruit_GrayOLED, 16 levels";
      }
    case Library::TftEspi:
      switch (format) {
        case Rgb565:
          return "tft.setSwapBytes(" + name + "_SWAP_BYTES); tft.pushImage(x, y, " + size + ", " + name + ");";
        case Rgb332: return "tft.pushImage(x, y, " + size + ", " + name + ", true);";
        case Gray4: return "tft.pushImage(x, y, " + size + ", " + name + ", false, " + name + "_palette);";
        default: return "tft.setBitmapColor(fg, bg); tft.pushImage(x, y, " + size + ", " + name + ", false);";
      }
    case Library::U8g2:
      switch (format) {
        case MonoLsb: return "u8g2.drawXBMP(x, y, " + size + ", " + name + ");";
        // Here the width is passed in whole bytes, rounded up: a picture 13 pixels wide gives (13
        // + 7) / 8 = 2.
        case Mono: return "u8g2.drawBitmap(x, y, (" + name + "_WIDTH + 7) / 8, " + name + "_HEIGHT, " + name + ");";
        // The remaining format is copied whole into the display buffer, so the picture must be
        // exactly the display's size.
        default:
          return "memcpy(u8g2.getBufferPtr(), " + name + ", sizeof " + name +
                 ");  // memcpy_P on AVR; a display of " + screen + " pixels exactly";
      }
    case Library::Ssd1306:
      if (format == Mono) return "display.drawBitmap(x, y, " + name + ", " + size + ", SSD1306_WHITE);";
      return "memcpy(display.getBuffer(), " + name + ", sizeof " + name + ");  // memcpy_P on AVR; a display of " +
             screen + " pixels exactly";
    case Library::Lvgl8:
      // Alpha-only formats carry no colour, so the comment adds the recolour style that gives them
      // one.
      return "LV_IMG_DECLARE(" + name + "); lv_img_set_src(img, &" + name + ");" +
             (alpha == AlphaLayout::AlphaOnly
                  ? "  // in the colour of lv_obj_set_style_img_recolor(img, c, 0) with "
                    "lv_obj_set_style_img_recolor_opa(img, LV_OPA_COVER, 0)"
                  : "");
    case Library::Lvgl9:
      return "LV_IMAGE_DECLARE(" + name + "); lv_image_set_src(img, &" + name + ");" +
             (alpha == AlphaLayout::AlphaOnly ? "  // in the colour of lv_obj_set_style_image_recolor(img, c, 0)" : "");
  }
  // Reached only for a Library value outside the enum's six.
  return "";
}

std::vector<std::string> libraryHeaderNames(Library library, PixelFormat format, const std::string& name,
                                            AlphaLayout alpha) {
  // The list grows with the layout. Three names are always declared; Mask adds _mask and Key adds
  // _TRANSPARENT; LVGL adds _map for the data behind its descriptor; and TFT_eSPI adds _SWAP_BYTES
  // or _palette for the formats whose calls use them.
  std::vector<std::string> names{name, name + "_WIDTH", name + "_HEIGHT"};
  if (alpha == AlphaLayout::Mask) names.push_back(name + "_mask");
  if (alpha == AlphaLayout::Key) names.push_back(name + "_TRANSPARENT");
  if (isLvgl(library)) names.push_back(name + "_map");
  if (library == Library::TftEspi && format == Rgb565) names.push_back(name + "_SWAP_BYTES");
  if (library == Library::TftEspi && format == Gray4) names.push_back(name + "_palette");
  return names;
}

}  // namespace bmp565
