/*
 * Turns a picture into a C header for a drawing library, or into the raw bytes of that library's
 * image. writeLibraryHeader sends every line through a HashingSink: comment lines on size, format
 * and the call to draw, includes and version checks, size macros, AVR flash checks or LVGL checks,
 * the data array, then a mask array, a TFT_eSPI grey palette or an LVGL descriptor as they apply,
 * and last writeGuardEnd with the hash. Lines enter the hash only while `hashing` is set, and byte
 * arrays enter it as bytes through HashedBytes. writeLibraryImage writes the same data without
 * text: LVGL's header and palette, the packed pixels, then any alpha tail.
 */
#include "profiles/library_header.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "write/byte_lines.h"
#include "write/dither.h"
#include "write/header_parts.h"
#include "write/rgb565.h"
#include "write/value_lines.h"

namespace bmp565 {

namespace {

using enum PixelFormat;

// Lowest byte first; bits above 8 * count are dropped: 0x1234 with count 2 gives 0x34, 0x12.
void putLittleEndian(std::vector<std::uint8_t>& bytes, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// What the header says of the layout, after the format's name.
std::string layoutWords(Library library, PixelFormat format, bool swap, bool invert, AlphaLayout alpha) {
  const std::string order = swap ? "high byte first" : "low byte first";
  // Layouts that carry alpha are described here; any other (no alpha, or Key) breaks to the
  // colour-only words below.
  switch (alpha) {
    case AlphaLayout::AlphaOnly:
      switch (format) {
        case Gray8: return "the alpha alone, a byte a pixel, 0 transparent to 255 opaque; no colour";
        case Gray4:
          return "the alpha alone, 4 bits a pixel (its top bits), two a byte, the left in the high nibble, rows "
                 "padded; 0 transparent to 15 opaque; no colour";
        // Any format but Gray8 and Gray4 is kept as 1 bit a pixel.
        default:
          return "the alpha alone, 8 pixels a byte, the leftmost in bit 7, rows padded; 1 drawn, 0 transparent; "
                 "no colour";
      }
    case AlphaLayout::Bytes:
      return "the 5-6-5 values, 2 bytes a pixel " + order + ", then the alpha, a byte a pixel (0 transparent)";
    case AlphaLayout::Interleaved:
      return format == Rgb888 ? "4 bytes a pixel: blue, green, red, alpha (0 transparent)"
                              : "3 bytes a pixel: the 5-6-5 value " + order + ", then the alpha (0 transparent)";
    case AlphaLayout::Mask:
      // The colour is described as formatLayout gives it (Rgb565 as its 16-bit word), uninverted,
      // then the mask.
      return (format == Rgb565 ? std::string("16 bits a pixel, red in bits 15-11, green 10-5, blue 4-0")
                               : formatLayout(format, false)) +
             "; " + "its mask 1 bit a pixel, set where alpha >= 128, bit 7 leftmost, rows padded to a byte";
    default: break;
  }
  // The library's packing is checked before the format's own words.
  if (libraryLayout(library, format) == PackLayout::Bgr) return "3 bytes a pixel: blue, green, red";
  if (libraryLayout(library, format) == PackLayout::NibbleBytes)
    return "one grey level a byte, 0 black to 15 white (Y >> 4)";
  // Word arrays are described by their bits, since their byte order is the compiler's.
  if (format == Rgb565 && libraryWords(library, format))
    return std::string("16 bits a pixel, red in bits 15-11, green 10-5, blue 4-0") + (swap ? ", bytes swapped" : "");
  if (format == Rgb565) return "2 bytes a pixel, the 5-6-5 value " + order;
  // Each palette entry takes four bytes, B, G, R, A: 64 bytes make 16 greys.
  const auto palette = libraryPalette(library, format).size() / 4;
  std::string words = formatLayout(format, invert);
  if (palette > 0) words = "a palette of " + std::to_string(palette) + " greys (B, G, R, A), then " + words;
  return words;
}

// On AVR the libraries read the data with near pgm_read_* calls, which
// reach the first 64 KiB of flash alone: the pictures are kept there, as
// PROGMEM data are, and one source file's pictures may take at most
// BMP565_NEAR_FLASH_BYTES of it, counted in slots that each picture takes
// the first free one of. A picture larger than avr-gcc's largest object
// stops the build at once.
// `flash`: what the picture takes of the first 64 KiB, its mask's bytes
// beside its array's `bytes`.
void writeAvrChecks(LineSink& sink, const std::string& name, std::uint64_t bytes, std::uint64_t flash,
                    const std::string& read) {
  const std::string size = std::to_string(bytes);
  // Past 32767 bytes only the AVR #error is written; the near-flash checks below are skipped.
  if (bytes > 32767) {
    writeLines(sink, {"#ifdef __AVR__",
                      "#error \"" + name + ": the picture's " + size +
                          " bytes are more than an AVR array holds (32,767): convert a smaller picture, or convert "
                          "it with bmp565 --target avr and draw it pixel by pixel with " + name + "_pixel(x, y)\"",
                      "#endif", ""});
    return;
  }
  // These checks apply only on AVR parts with more than 64 KiB of flash; BMP565_NEAR_FLASH_BYTES
  // defaults to kNearFlashBytes unless defined before.
  writeLines(sink, {"#if defined(__AVR__) && defined(FLASHEND) && FLASHEND > 0xFFFF", "#ifndef BMP565_NEAR_FLASH_BYTES",
                    "#define BMP565_NEAR_FLASH_BYTES " + std::to_string(kNearFlashBytes), "#endif"});
  // The count is one file's: a second source file of the program that
  // includes such a picture defines the same symbol again, and the link
  // stops ("multiple definition of ...", its name the remedy), with or
  // without link-time optimisation.
  writeLines(sink, {"#ifndef BMP565_NEAR_ONE_FILE", "#define BMP565_NEAR_ONE_FILE", "#ifdef __cplusplus", "extern \"C\" {",
                    "#endif", "extern const char " + std::string(kNearOneFileSymbol) + ";",
                    "const char " + std::string(kNearOneFileSymbol) + " __attribute__((used)) = 0;", "#ifdef __cplusplus",
                    "}", "#endif", "#endif"});
  // An #if/#elif chain: each included picture defines the first BMP565_NEAR_n not yet defined to
  // its flash bytes, so the third one included takes slot 2; with every slot taken, the #else
  // below stops the build.
  for (int slot = 0; slot < kNearSlots; ++slot) {
    const std::string macro = "BMP565_NEAR_" + std::to_string(slot);
    sink.appendLine(std::string(slot == 0 ? "#if" : "#elif") + " !defined(" + macro + ")");
    sink.appendLine("#define " + macro + " " + std::to_string(flash));
  }
  writeLines(sink, {"#else",
                    "#error \"" + name + ": more than " + std::to_string(kNearSlots) +
                        " pictures for calls that read flash with " + read +
                        ", which reaches only the first 64 KiB: convert fewer, or convert some with bmp565 --target "
                        "avr and draw them pixel by pixel with NAME_pixel(x, y)\"",
                    "#endif"});
  // Builds "#if BMP565_NEAR_0 + BMP565_NEAR_1 + ..."; a slot not defined counts 0 in #if, so only
  // the pictures included are summed.
  std::string sum = "#if ";
  for (int slot = 0; slot < kNearSlots; ++slot) sum += (slot ? " + BMP565_NEAR_" : "BMP565_NEAR_") + std::to_string(slot);
  // The two #endif lines close this sum and the FLASHEND condition.
  writeLines(sink, {sum + " > BMP565_NEAR_FLASH_BYTES",
                    "#error \"" + name + ": the pictures of this file take more than BMP565_NEAR_FLASH_BYTES of "
                        "flash, and the library reads them with " + read +
                        ", which reaches only the first 64 KiB: convert fewer or smaller pictures, or convert them "
                        "with bmp565 --target avr and draw them pixel by pixel with NAME_pixel(x, y); "
                        "define BMP565_NEAR_FLASH_BYTES before the headers to set the limit yourself\"",
                    "#endif", "#endif", ""});
}

void writeLvglInclude(LineSink& sink, Library library, PixelFormat format, const std::string& name, bool swap,
                      AlphaLayout alpha) {
  // The include path follows LV_LVGL_H_INCLUDE_SIMPLE; the major version check then stops a build
  // against the other LVGL.
  const bool nine = library == Library::Lvgl9;
  writeLines(sink, {"#if defined(LV_LVGL_H_INCLUDE_SIMPLE)", "#include \"lvgl.h\"", "#else", "#include \"lvgl/lvgl.h\"",
                    "#endif", ""});
  writeLines(sink, {nine ? "#if LVGL_VERSION_MAJOR != 9" : "#if LVGL_VERSION_MAJOR != 8",
                    "#error \"" + name + ": this picture is for LVGL " + (nine ? "9" : "8") +
                        "; for this LVGL convert it with bmp565 --for " + (nine ? "lvgl8" : "lvgl9") + "\"",
                    "#endif"});
  // Only 5-6-5 data depends on the colour depth and byte swap checked below.
  if (format != Rgb565) return;
  if (nine) {
    // LVGL 9 needs a minor of 3 or more for the swapped 5-6-5 format.
    if (swap)
      writeLines(sink, {"#if LVGL_VERSION_MAJOR == 9 && LVGL_VERSION_MINOR < 3",
                        "#error \"" + name +
                            ": LV_COLOR_FORMAT_RGB565_SWAPPED needs LVGL 9.3 or later; convert the picture without "
                            "--swap-bytes\"",
                        "#endif"});
    return;
  }
  // LVGL 8 must match the data: LV_COLOR_DEPTH 16, and LV_COLOR_16_SWAP set exactly when the bytes
  // were swapped.
  writeLines(sink, {"#if LV_COLOR_DEPTH != 16",
                    "#error \"" + name +
                        (alpha == AlphaLayout::None
                             ? ": this picture holds RGB 5-6-5 colours, which LVGL 8 draws only with LV_COLOR_DEPTH "
                               "16 (lv_conf.h); for another depth convert it with --format gray8, gray4 or mono\""
                             : ": this picture holds RGB 5-6-5 colours with their alpha, which LVGL 8 draws only "
                               "with LV_COLOR_DEPTH 16 (lv_conf.h); for another depth set LV_COLOR_DEPTH 16, or "
                               "keep the alpha alone with --format gray8, gray4 or mono\""),
                    "#endif",
                    swap ? "#if !LV_COLOR_16_SWAP" : "#if LV_COLOR_16_SWAP",
                    "#error \"" + name + ": LV_COLOR_16_SWAP is " + (swap ? "0" : "1") +
                        " in lv_conf.h: convert the picture " + (swap ? "without" : "with") + " --swap-bytes\"",
                    "#endif"});
}

// The descriptor of LVGL's image, after NAME_map.
void writeLvglDescriptor(LineSink& sink, Library library, PixelFormat format, const std::string& name, bool swap,
                         std::int64_t width, std::int64_t height, AlphaLayout alpha) {
  const bool nine = library == Library::Lvgl9;
  const std::string type = nine ? "lv_image_dsc_t" : "lv_img_dsc_t";
  const std::string w = std::to_string(width), h = std::to_string(height);
  const std::string cf = lvglFormat(library, format, swap, alpha).name;
  // LVGL 9's header also holds the magic and the row stride from lvglStride; LVGL 8's holds the
  // format, width and height.
  const std::string header =
      nine ? "    .header = { .magic = LV_IMAGE_HEADER_MAGIC, .cf = " + cf + ", .flags = 0, .w = " + w + ", .h = " + h +
                 ", .stride = " + std::to_string(lvglStride(format, static_cast<std::uint64_t>(width), alpha)) +
                 ", .reserved_2 = 0 },"
           : "    .header = { .cf = " + cf + ", .always_zero = 0, .reserved = 0, .w = " + w + ", .h = " + h + " },";
  // Under GCC the descriptor is declared weak, so each file including the header may define it and
  // the linker keeps one.
  writeLines(sink, {"", "// The descriptor, written so that C and C++ (an Arduino sketch) both take it.",
                    "#if defined(__GNUC__)", "extern const " + type + " " + name + " __attribute__((weak));", "#endif",
                    "const " + type + " " + name + " = {", header,
                    "    .data_size = " + std::to_string(libraryDataBytes(library, format, width, height, alpha)) + ",",
                    "    .data = " + name + "_map,"});
  // Named, so that g++ -Wextra has no field to miss, where LVGL has them.
  if (nine)
    writeLines(sink, {"#if LVGL_VERSION_MAJOR == 9 && LVGL_VERSION_MINOR >= 5", "    .reserved = NULL,",
                      "    .reserved_2 = NULL,", "#endif"});
  // The descriptor's initialiser ends here, after the fields LVGL 9.5 adds.
  sink.appendLine("};");
}

// Bytes handed on, and added to the guard's hash as they pass.
class HashedBytes final : public ByteSink {
 public:
  // Bytes enter the hash before they are passed on, so the hash sees them in the order written.
  HashedBytes(HashingSink& hash, ByteSink& inner) : hash_(hash), inner_(inner) {}
  void putBytes(std::span<const std::uint8_t> bytes) override {
    hash_.add(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    inner_.putBytes(bytes);
  }

 private:
  HashingSink& hash_;
  ByteSink& inner_;
};

}  // namespace

// LVGL 8: one 32-bit word, cf | w << 10 | h << 21; cf 4, 100 x 50 gives 4 + 102400 + 104857600 =
// 104960004, little-endian. LVGL 9: 12 bytes: 0x19 and cf in the first two of a 4-byte field, then
// width, height, stride and a zero, 2 bytes each.
std::vector<std::uint8_t> lvglImageHeader(Library library, PixelFormat format, int width, int height, bool swapBytes,
                                          AlphaLayout alpha) {
  std::vector<std::uint8_t> header;
  const auto cf = lvglFormat(library, format, swapBytes, alpha).value;
  const auto w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(height);
  if (library == Library::Lvgl8) {
    putLittleEndian(header, cf | w << 10 | h << 21, 4);
  } else {
    putLittleEndian(header, 0x19u | static_cast<unsigned>(cf) << 8, 4);
    putLittleEndian(header, w, 2);
    putLittleEndian(header, h, 2);
    putLittleEndian(header, lvglStride(format, w, alpha), 2);
    putLittleEndian(header, 0, 2);
  }
  return header;
}

// Passed to colourSink as the size of one pixel's colour, so the alpha can be placed after each;
// doubled where the library keeps the nibble format a byte each.
std::size_t interleavedUnit(Library library, PixelFormat format) {
  return formatUnitBytes(format, 1) * (libraryLayout(library, format) == PackLayout::NibbleBytes ? 2 : 1);
}

namespace {

// A second array of bytes after the picture's, stored as it is: its
// section's group named after it.
void writeSecondArray(HashingSink& sink, const std::string& array, const std::string& comment, SpoolBytes& bytes,
                      bool nearReads) {
  // The bytes are replayed through HashedBytes so they enter the guard's hash as the array's do;
  // nearReads places the array in its own .progmem.data section.
  sink.appendLine("");
  sink.appendLine(comment);
  const std::string avr =
      nearReads ? onceDeclaration("uint8_t", array, onceSection(".progmem.data.bmp565." + array, array, ";")) : "";
  writeOnceDeclarations(sink, "uint8_t", array, array, avr);
  sink.appendLine("const uint8_t " + array + "[] = ");
  sink.appendLine("{");
  ByteLineWriter lines(sink);
  HashedBytes hashed(sink, lines);
  bytes.replay(hashed);
  // Ends the byte lines before the closing brace.
  lines.finish();
  sink.appendLine("};");
}

}  // namespace

void writeLibraryHeader(PixelSource& picture, LineSink& out, Library library, const ArrayOptions& options,
                        const Reduction& packing, AlphaOutput* alpha) {
  const std::string& name = options.name;
  const PixelFormat format = packing.format;
  const bool swap = options.swapBytes;
  const std::int64_t width = picture.Width(), height = picture.Height();
  // Thrown before anything is written to `out`.
  if (width <= 0 || height <= 0) throw std::invalid_argument("a picture without pixels makes no array");
  const AlphaLayout kept = alpha ? alpha->layout() : AlphaLayout::None;
  const bool words = libraryWords(library, format);
  const bool lvgl = isLvgl(library);
  const std::uint64_t bytes = libraryDataBytes(library, format, width, height, kept);
  // Non-zero only for the Mask layout; it is added to the flash the AVR checks count.
  const std::uint64_t maskBytes = AlphaTail::byteCount(kept == AlphaLayout::Mask ? kept : AlphaLayout::None, width, height);
  // LVGL's arrays are NAME_map, since the descriptor takes NAME.
  const std::string array = lvgl ? name + "_map" : name;

  HashingSink sink(out);
  // The hash takes size, library, format and whether alpha is kept directly, beside what the lines
  // add.
  sink.add(std::to_string(width) + " x " + std::to_string(height) + "\n" + std::string(libraryInfo(library).name) +
           " " + std::string(formatInfo(format).name) + (kept != AlphaLayout::None ? " alpha" : "") + "\n");
  writeLines(sink, {imageSizeLine(width, height), "// ",
                    "// Format: " + std::string(formatInfo(format).name) + ", " +
                        layoutWords(library, format, swap, packing.invert, kept),
                    "// " + std::string(libraryInfo(library).title) + ": " + libraryCall(library, format, name, kept)});
  // NAME_SWAP_BYTES is 1 when the bytes were not swapped: such values need setSwapBytes(true).
  if (library == Library::TftEspi && format == Rgb565)
    sink.appendLine(std::string("// The values suit TFT_eSPI ") +
                    (swap ? "as it starts (no byte swap)." : "with setSwapBytes(true), as " + name + "_SWAP_BYTES says."));
  if (kept == AlphaLayout::Key)
    writeLines(sink, {"// " + name + "_TRANSPARENT, the value of every pixel more than half transparent, is a plain",
                      "// 5-6-5 value no other pixel has; pushImage swaps it itself when swapBytes is",
                      "// false, so pass it as it is, after setSwapBytes(" + name + "_SWAP_BYTES)."});
  // This #ifndef is closed by writeGuardEnd at the end.
  sink.appendLine("#ifndef BMP565_" + name + "_H");
  if (lvgl) {
    writeLvglInclude(sink, library, format, name, swap, kept);
  } else {
    writeLines(sink, {"#include <stdint.h>", "#ifdef __AVR__", "#include <avr/pgmspace.h>", "#endif"});
  }
  sink.appendLine("");
  writeMacroChecks(sink, name, libraryHeaderNames(library, format, name, kept));
  writeLines(sink, {"", "#define " + name + "_WIDTH " + std::to_string(width), "#define " + name + "_HEIGHT " +
                    std::to_string(height)});
  if (library == Library::TftEspi && format == Rgb565)
    sink.appendLine("#define " + name + "_SWAP_BYTES " + (swap ? "0" : "1"));
  if (kept == AlphaLayout::Key) {
    // "0x" and four hex digits take 7 of the 8 bytes with the NUL; the line is hashed, so a
    // different key changes the hash.
    char key[8];
    std::snprintf(key, sizeof key, "0x%04X", alpha->key());
    sink.hashing = true;
    sink.appendLine("#define " + name + "_TRANSPARENT " + key);
    sink.hashing = false;
  }
  sink.appendLine("");

  std::string avr;
  // The read named in the AVR errors follows the format: memcpy_P for MonoPages, pgm_read_word for
  // word arrays, pgm_read_byte otherwise.
  if (!lvgl) {
    // The mask is read the same way, from the same first 64 KiB.
    writeAvrChecks(sink, name, bytes, bytes + maskBytes,
                   format == MonoPages ? "memcpy_P" : words ? "pgm_read_word" : "pgm_read_byte");
    // In .progmem.data.*, which avr-libc's linker scripts place with the
    // PROGMEM data, in the first 64 KiB.
    avr = onceDeclaration(words ? "uint16_t" : "uint8_t", array,
                          onceSection(".progmem.data.bmp565." + name, name, ";"));
    // The byte count stated is the same `bytes` the AVR checks take.
    writeLines(sink, {"// " + std::to_string(bytes) +
                          " bytes of const data (in flash on AVR, where the library reads them), stored once",
                      "// however many files include this header (with GCC and GNU ld)."});
  } else {
    writeLines(sink, {"// " + std::to_string(bytes) + " bytes of const data, stored once however many files include",
                      "// this header (with GCC and GNU ld)."});
  }
  // LVGL reads 16- and 32-bit values from its data: aligned as its own
  // buffers are.
  writeOnceDeclarations(sink, words ? "uint16_t" : "uint8_t", array, name, avr, lvgl ? ", aligned(4)" : "");
  sink.appendLine(std::string("const ") + (words ? "uint16_t " : "uint8_t ") + array + "[] = ");
  sink.appendLine("{");
  // Word arrays enter the hash as the text of their values.
  sink.hashing = true;
  if (words) {
    writeValueLines(picture, sink, swap);
  } else {
    // The guard's hash takes the bytes rather than their text, a sixth as
    // much: the text is made from them alone.
    sink.hashing = false;
    ByteLineWriter lines(sink);
    HashedBytes hashed(sink, lines);
    // The palette comes first in the array, before any pixel, and is hashed with it.
    const auto palette = libraryPalette(library, format, kept);
    if (!palette.empty()) hashed.putBytes(palette);
    // With alpha kept, colourSink places it beside each pixel's colour where the layout
    // interleaves.
    ByteSink& colour = alpha ? alpha->colourSink(hashed, interleavedUnit(library, format)) : hashed;
    packPicture(picture, packing, swap, colour);
    // RGB565A8: the alpha plane after the colour's, in the same array.
    if (kept == AlphaLayout::Bytes) alpha->tail()->replay(hashed);
    // Ends the byte lines before "};" is appended.
    lines.finish();
  }
  sink.hashing = false;
  sink.appendLine("};");
  // The mask is a second array, NAME_mask, placed in flash as the picture is.
  if (kept == AlphaLayout::Mask)
    writeSecondArray(sink, name + "_mask",
                     "// The mask: 1 bit a pixel, set where the pixel is drawn (alpha >= 128), bit 7 leftmost.",
                     *alpha->tail(), true);
  if (library == Library::TftEspi && format == Gray4) {
    // pushImage takes the palette as uint16_t *, so it is not const: in RAM.
    std::string values;
    for (unsigned n = 0; n < 16; ++n) {
      // n * 17 spreads 0 to 15 over 0 to 255: 8 gives 136.
      const auto grey = static_cast<std::uint8_t>(n * 17);
      // "0x%04X, " takes 8 characters and the NUL.
      char text[9];
      std::snprintf(text, sizeof text, "0x%04X, ", packRgb565(grey, grey, grey));
      values += text;
    }
    writeLines(sink, {"", "// The grey of each nibble, 0 black to 15 white, as pushImage takes it.",
                      "#if defined(__GNUC__)", "extern uint16_t " + name + "_palette[16] __attribute__((weak));",
                      "#else", "static", "#endif", "uint16_t " + name + "_palette[16] = ", "{"});
    sink.hashing = true;
    // Drops only the trailing space, so the line ends with a comma.
    sink.appendLine(values.substr(0, values.size() - 1));
    sink.hashing = false;
    sink.appendLine("};");
  }
  if (lvgl) writeLvglDescriptor(sink, library, format, name, swap, width, height, kept);
  // Written to `out` directly, with the hash of everything hashed above.
  writeGuardEnd(out, name, sink.hash());
}

void writeLibraryImage(PixelSource& picture, ByteSink& sink, Library library, bool swapBytes, const Reduction& packing,
                       AlphaOutput* alpha) {
  const AlphaLayout kept = alpha ? alpha->layout() : AlphaLayout::None;
  // Only LVGL's image bytes start with a header and, where the format has one, a palette.
  if (isLvgl(library)) {
    sink.putBytes(lvglImageHeader(library, packing.format, picture.Width(), picture.Height(), swapBytes, kept));
    const auto palette = libraryPalette(library, packing.format, kept);
    if (!palette.empty()) sink.putBytes(palette);
  }
  packPicture(picture, packing, swapBytes, alpha ? alpha->colourSink(sink, interleavedUnit(library, packing.format)) : sink);
  // Any alpha tail (an alpha plane or mask) follows all the colour bytes.
  if (alpha && alpha->tail()) alpha->tail()->replay(sink);
}

}  // namespace bmp565
