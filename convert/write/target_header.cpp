/*
 * Writes a C header that embeds a picture for an AVR or ARM build: NAME_WIDTH and NAME_HEIGHT
 * macros, the packed data as const arrays, an inline NAME_pixel(x, y) reading one pixel's value,
 * and optionally NAME_alpha with NAME_alpha_pixel. writeTargetHeader derives a Layout from the
 * format and size and writes the guard, the target check and the macro checks. It then calls
 * writeAvr or writeArm, which emit declarations, fill the arrays through writeArrays and generate
 * a reader from indexExpression and valueExpression. On AVR a picture too large for one array is
 * split into NAME_0, NAME_1 and so on, and its reader picks the part with a switch. All lines pass
 * through one HashingSink whose hashing flag is set only while array values are written, and its
 * hash closes the guard.
 */
#include "write/target_header.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "write/byte_lines.h"
#include "write/dither.h"
#include "write/header_parts.h"
#include "write/value_lines.h"

namespace bmp565 {

namespace {

// What a header of a format holds: its array elements and how NAME_pixel
// finds a pixel's value among them.
struct Layout {
  PixelFormat format;
  bool words;                 // uint16_t elements (rgb565); bytes otherwise
  // Array elements: bytes for the byte formats, half the bytes for rgb565.
  std::uint64_t elements;     // in the whole picture
  std::uint64_t partElements; // in each AVR part of a split picture
  std::uint64_t bytes() const { return words ? 2 * elements : elements; }
  const char* elementType() const { return words ? "uint16_t" : "uint8_t"; }
};

Layout layoutOf(PixelFormat format, std::int64_t width, std::int64_t height) {
  const bool words = format == PixelFormat::Rgb565;
  const std::uint64_t bytes = formatByteCount(format, width, height);
  // Parts of 16 KiB, or 24 KiB for rgb888 so that no pixel's three bytes
  // are cut in two; 8192 pixels either way for the formats of whole pixels.
  const std::uint64_t part = words ? kAvrPartPixels : format == PixelFormat::Rgb888 ? 3 * kAvrPartPixels : 2 * kAvrPartPixels;
  return {format, words, words ? bytes / 2 : bytes, part};
}

// headerNames and writeAvr both decide splitting here, so the names checked and the arrays written
// agree.
bool splitOnAvr(const Layout& layout) { return layout.bytes() > 2 * kAvrNearPixels + 1; }

std::uint64_t avrParts(const Layout& layout) {
  // Ceiling division: 20000 elements in parts of 8192 give (20000 + 8191) / 8192 = 3 parts, the
  // last holding 3616.
  return splitOnAvr(layout) ? (layout.elements + layout.partElements - 1) / layout.partElements : 1;
}

// The type NAME_pixel returns.
const char* valueType(PixelFormat format) {
  switch (format) {
    case PixelFormat::Rgb565: return "uint16_t";
    case PixelFormat::Rgb888: return "uint32_t";
    default: return "uint8_t";
  }
}

// The index of the element that holds pixel (x, y), or its first element,
// in arithmetic of `type` (uint32_t, or uint16_t where the picture is small).
std::string indexExpression(PixelFormat format, const std::string& name, const std::string& type) {
  // Casting y first makes the row product be computed in `type`, so the uint32_t form does not
  // wrap at 16 bits where int is 16 bits wide, as on AVR.
  const std::string row = "(" + type + ")y * ";
  switch (format) {
    case PixelFormat::Rgb888: return "3u * (" + row + name + "_WIDTH + x)";
    // Packed rows are padded to whole bytes: gray4 rows take (W + 1) / 2 bytes and mono rows (W +
    // 7) / 8; for mono width 10, pixel (9, 1) is element 1 * 2 + 9 / 8 = 3.
    case PixelFormat::Gray4: return row + "((" + name + "_WIDTH + 1u) / 2u) + x / 2u";
    case PixelFormat::Mono:
    case PixelFormat::MonoLsb: return row + "((" + name + "_WIDTH + 7u) / 8u) + x / 8u";
    // Mono-pages stores pages of 8 rows, one byte a column, so page y / 8 times the width plus x
    // finds the byte.
    case PixelFormat::MonoPages: return "(" + type + ")(y / 8u) * " + name + "_WIDTH + x";
    default: return row + name + "_WIDTH + x";
  }
}

// The pixel's value from its elements; element(k) reads the k-th from the
// index.
std::string valueExpression(PixelFormat format, const std::function<std::string(int)>& element) {
  // These mirror decodeFormatRow: rgb888 joins three bytes as 0xRRGGBB, gray4 takes the high
  // nibble for even x, mono reads bit 7 first, mono-lsb bit 0 first, and mono-pages bit y % 8.
  switch (format) {
    case PixelFormat::Rgb888:
      return "(uint32_t)" + element(0) + " << 16 | (uint32_t)" + element(1) + " << 8 | (uint32_t)" + element(2);
    case PixelFormat::Gray4: return "(uint8_t)(" + element(0) + " >> (x % 2u ? 0u : 4u) & 15)";
    case PixelFormat::Mono: return "(uint8_t)(" + element(0) + " >> (7u - x % 8u) & 1)";
    case PixelFormat::MonoLsb: return "(uint8_t)(" + element(0) + " >> (x % 8u) & 1)";
    case PixelFormat::MonoPages: return "(uint8_t)(" + element(0) + " >> (y % 8u) & 1)";
    default: return element(0);
  }
}

// An offset of 0 leaves the base as it is, so the generated code reads name[i] rather than name[i
// + 0].
std::string plusOffset(const std::string& base, int k) { return k == 0 ? base : base + " + " + std::to_string(k); }

std::string pixelComment(PixelFormat format, bool swap) {
  const std::string start = "// The ";
  const std::string place = " of pixel (x, y), y = 0 the top row";
  switch (format) {
    case PixelFormat::Rgb565: return start + "RGB 5-6-5 value" + place + (swap ? ", bytes swapped." : ".");
    case PixelFormat::Rgb888: return start + "colour" + place + ", as 0xRRGGBB.";
    case PixelFormat::Rgb332: return start + "byte" + place + ": red in bits 7-5, green 4-2, blue 1-0.";
    case PixelFormat::Gray8: return start + "grey level" + place + ", 0 black to 255 white.";
    case PixelFormat::Gray4: return start + "grey nibble" + place + ", 0 black to 15 white.";
    default: return start + "bit" + place + ": 1 lit, 0 dark (the other way round with --invert).";
  }
}

// Hands the packed bytes of a byte format on as value lines, closing one
// array and opening the next every `partBytes` bytes.
class ArrayParts final : public ByteSink {
 public:
  // Each array opened takes the next entry of declarations, so there must be one for every part
  // the bytes fill.
  ArrayParts(HashingSink& sink, const std::vector<std::string>& declarations, bool separated, std::uint64_t partBytes)
      : sink_(sink), lines_(sink), declarations_(declarations), separated_(separated), partBytes_(partBytes) {}

  void putBytes(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      // An array opens only when bytes arrive for it, so no empty array follows the last byte; the
      // previous array is closed first unless none was open yet.
      if (left_ == 0) {
        if (next_ > 0) close();
        open();
      }
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left_, bytes.size()));
      lines_.putBytes(bytes.first(count));
      left_ -= count;
      bytes = bytes.subspan(count);
    }
  }
  // Closes the last array; call it once, after the last bytes.
  void finish() { close(); }

 private:
  void open() {
    if (separated_) sink_.appendLine("");
    writeLines(sink_, {declarations_[next_++], "{"});
    // Hashing is on only from an array's opening brace to its closing line.
    sink_.hashing = true;
    left_ = partBytes_;
  }
  void close() {
    // The line writer's last partial line is flushed before the brace that ends the array.
    lines_.finish();
    sink_.hashing = false;
    sink_.appendLine("};");
  }

  HashingSink& sink_;
  ByteLineWriter lines_;
  const std::vector<std::string>& declarations_;
  bool separated_;
  std::uint64_t partBytes_;
  std::uint64_t left_ = 0;
  std::size_t next_ = 0;
};

// The arrays' definitions, `declarations` each followed by its values
// (after a blank line when `separated`).
void writeArrays(PixelSource& picture, HashingSink& sink, const Layout& layout, const std::vector<std::string>& declarations,
                 bool separated, bool swap, const Reduction& packing) {
  // rgb565 arrays take 16-bit values from writeValueLines, `count` pixels each. With several
  // declarations each gets partElements and the last the remainder: 20000 in parts of 8192 gives
  // 8192, 8192 and 3616.
  if (layout.words) {
    std::uint64_t left = layout.elements;
    for (const auto& declaration : declarations) {
      if (separated) sink.appendLine("");
      writeLines(sink, {declaration, "{"});
      sink.hashing = true;
      const std::uint64_t count = std::min(left, declarations.size() > 1 ? layout.partElements : left);
      writeValueLines(picture, sink, swap, count);
      left -= count;
      sink.hashing = false;
      sink.appendLine("};");
    }
    return;
  }
  // Byte formats go through packPicture into ArrayParts. A split picture starts a new array every
  // partElements bytes (for byte layouts elements are bytes); otherwise all bytes go in one array.
  ArrayParts parts(sink, declarations, separated, declarations.size() > 1 ? layout.partElements : layout.elements);
  packPicture(picture, packing, false, parts);
  parts.finish();
}

// Gives the declarations C linkage when a C++ file includes the header.
void writeOpenC(LineSink& sink) { writeLines(sink, {"#ifdef __cplusplus", "extern \"C\" {", "#endif"}); }
void writeCloseC(LineSink& sink) { writeLines(sink, {"#ifdef __cplusplus", "}", "#endif"}); }

std::vector<std::string> partNames(const std::string& name, std::uint64_t parts) {
  std::vector<std::string> names;
  // Parts are numbered from 0: NAME_0, NAME_1, and so on.
  for (std::uint64_t part = 0; part < parts; ++part) names.push_back(name + "_" + std::to_string(part));
  return names;
}

// The arrays' declarations before their definitions (write/header_parts.h):
// .text.* places them after the program's code on AVR (so in flash beyond
// the firmware's own PROGMEM data), .rodata.* in flash on ARM.
std::string onceDeclaration(const Layout& layout, const std::string& array, const std::string& section) {
  return bmp565::onceDeclaration(layout.elementType(), array, section);
}

std::string pixelSignature(const Layout& layout, const std::string& name) {
  return std::string("static inline ") + valueType(layout.format) + " " + name + "_pixel(uint16_t x, uint16_t y)";
}

// Writes the AVR arrays, their reader and compile-time checks; the values go through writeArrays
// as on ARM, but the reader uses pgm_read_* calls.
void writeAvr(PixelSource& picture, HashingSink& sink, const std::string& name, bool swap, const Layout& layout,
              const Reduction& packing) {
  const bool split = splitOnAvr(layout);
  const std::uint64_t parts = avrParts(layout);
  const std::vector<std::string> arrays = split ? partNames(name, parts) : std::vector<std::string>{name};
  const std::string bytes = std::to_string(layout.bytes());
  const std::string partElements = std::to_string(layout.partElements);
  const std::string read = layout.words ? "pgm_read_word" : "pgm_read_byte";
  // A split picture needs far reads, so the header stops the build when FLASHEND is missing or at
  // most 0xFFFF.
  if (split) {
    writeLines(sink, {
        "#if !defined(FLASHEND) || FLASHEND <= 0xFFFF",
        "#error \"" + name + ": " + std::to_string(picture.Width()) + " x " + std::to_string(picture.Height()) +
            " pixels need far reads from flash beyond 64 KiB: build for a part with more flash "
            "(ATmega1280, ATmega2560), or convert a picture of at most " +
            (layout.words ? std::to_string(kAvrNearPixels) + " pixels\""
                          : std::to_string(2 * kAvrNearPixels + 1) + " bytes in this format\""),
        "#endif",
    });
  }
  // Any AVR build whose FLASHEND is below the data's size fails here.
  writeLines(sink, {"#if defined(FLASHEND) && " + bytes + " > FLASHEND",
                    "#error \"" + name + ": the picture's " + bytes + " bytes do not fit this part's flash\"",
                    "#endif", ""});
  if (split) {
    writeLines(sink, {
        "// " + bytes + " bytes of flash in " + std::to_string(parts) + " arrays of up to " + partElements +
            " values (more than one",
        "// AVR array holds), stored once however many files include this header,",
        "// after the program's code, and read with far reads, as " + name + "_pixel does.",
    });
  } else {
    writeLines(sink, {
        "// " + bytes + " bytes of flash, stored once however many files include this header,",
        "// after the program's code: on parts of up to 64 KiB of flash " + read,
        "// reads them (" + read + "(&" + name + "[i])); on larger parts only far reads do,",
        "// as " + name + "_pixel does.",
    });
  }
  writeOpenC(sink);
  // Each array is declared with onceDeclaration's section before its definition.
  for (const auto& array : arrays)
    sink.appendLine(onceDeclaration(layout, array, onceSection(".text.bmp565." + name, name, ";")));
  std::vector<std::string> definitions;
  for (const auto& array : arrays) definitions.push_back(std::string("const ") + layout.elementType() + " " + array + "[] = ");
  writeArrays(picture, sink, layout, definitions, true, swap, packing);
  // Far reads take a byte address: rgb565 elements are 2 bytes, so element k is at + 2k, while
  // byte formats step 1.
  const auto far = [&](int k) { return read + "_far(" + plusOffset("at", layout.words ? 2 * k : k) + ")"; };
  // pgm_get_far_address yields a byte address, so word indexes are doubled.
  const std::string scale = layout.words ? "2 * " : "";
  writeLines(sink, {"", pixelComment(layout.format, swap), pixelSignature(layout, name), "{"});
  // One array: parts above 64 KiB of flash read it at a far address with a 32-bit index, and
  // smaller parts read it near by subscript with a 16-bit index.
  if (!split) {
    const auto near = [&](int k) { return read + "(&" + name + "[" + plusOffset("i", k) + "])"; };
    writeLines(sink, {
        "#if FLASHEND > 0xFFFF",
        "    uint32_t at = pgm_get_far_address(" + name + ") + " + scale + "(" +
            indexExpression(layout.format, name, "uint32_t") + ");",
        "    return " + valueExpression(layout.format, far) + ";",
        "#else",
        "    uint16_t i = (uint16_t)(" + indexExpression(layout.format, name, "uint16_t") + ");",
        "    return " + valueExpression(layout.format, near) + ";",
        "#endif",
        "}",
    });
  } else {
    // The part number fits uint8_t for up to 256 parts (numbers 0 to 255).
    const std::string partType = parts <= 256 ? "uint8_t" : "uint32_t";
    // i indexes elements over the whole picture; i % partElements is the place inside a part, and
    // the switch adds the far address of part i / partElements.
    writeLines(sink, {"    uint32_t i = " + indexExpression(layout.format, name, "uint32_t") + ";",
                      "    uint32_t at = " + scale + "(i % " + partElements + "u);",
                      "    switch ((" + partType + ")(i / " + partElements + "u))", "    {"});
    for (std::uint64_t part = 0; part < parts; ++part) {
      // The last part takes the default label, so every value of the switch sets a base address.
      const std::string label = part + 1 < parts ? "case " + std::to_string(part) : "default";
      sink.appendLine("    " + label + ": at += pgm_get_far_address(" + arrays[part] + "); break;");
    }
    writeLines(sink, {"    }", "    return " + valueExpression(layout.format, far) + ";", "}"});
  }
  writeCloseC(sink);
}

// ARM headers hold one array at any size, read by plain subscript with a 32-bit index.
void writeArm(PixelSource& picture, HashingSink& sink, const std::string& name, bool swap, const Layout& layout,
              const Reduction& packing) {
  writeLines(sink, {
      "// " + std::to_string(layout.bytes()) + " bytes of const data, in flash on a microcontroller, stored once",
      "// however many files include this header (with GCC and GNU ld; other",
      "// tools may keep a copy in every file).",
  });
  writeOpenC(sink);
  writeOnceDeclarations(sink, layout.elementType(), name, name, "");
  writeArrays(picture, sink, layout, {std::string("const ") + layout.elementType() + " " + name + "[] = "}, false, swap,
              packing);
  const auto element = [&](int k) { return name + "[" + plusOffset("i", k) + "]"; };
  writeLines(sink, {"", pixelComment(layout.format, swap), pixelSignature(layout, name), "{",
                    "    uint32_t i = " + indexExpression(layout.format, name, "uint32_t") + ";",
                    "    return " + valueExpression(layout.format, element) + ";", "}"});
  writeCloseC(sink);
}

// The alpha, a byte a pixel, in NAME_alpha after the picture's arrays, and
// NAME_alpha_pixel(x, y) to read it: on AVR after the program's code as
// the picture is, one array (of at most kAvrAlphaPixels bytes).
void writeAlpha(SpoolBytes& alpha, HashingSink& sink, Target target, const std::string& name) {
  const std::string array = name + "_alpha";
  // The alpha has one byte for every pixel with no row padding, so y * width + x indexes it, with
  // y widened to 32 bits.
  const std::string index = "(uint32_t)y * " + name + "_WIDTH + x";
  writeLines(sink, {"", "// The alpha: a byte a pixel, 0 transparent to 255 opaque."});
  writeOpenC(sink);
  // On AVR the alpha gets its own section, as the picture's arrays do; elsewhere
  // writeOnceDeclarations declares it.
  if (target == Target::Avr) sink.appendLine(bmp565::onceDeclaration("uint8_t", array, onceSection(".text.bmp565." + array, array, ";")));
  else writeOnceDeclarations(sink, "uint8_t", array, array, "");
  writeLines(sink, {"const uint8_t " + array + "[] = ", "{"});
  sink.hashing = true;
  ByteLineWriter lines(sink);
  // The spooled alpha bytes are replayed through a line writer, which is flushed before the
  // closing brace.
  alpha.replay(lines);
  lines.finish();
  sink.hashing = false;
  writeLines(sink, {"};", "", "// The alpha of pixel (x, y), y = 0 the top row.",
                    "static inline uint8_t " + array + "_pixel(uint16_t x, uint16_t y)", "{"});
  // The alpha array is never split: parts above 64 KiB of flash read it far, and smaller parts
  // read it near with a 16-bit index.
  if (target == Target::Avr)
    writeLines(sink, {"#if FLASHEND > 0xFFFF",
                      "    return pgm_read_byte_far(pgm_get_far_address(" + array + ") + " + index + ");", "#else",
                      "    return pgm_read_byte(&" + array + "[(uint16_t)(" + index + ")]);", "#endif"});
  else
    sink.appendLine("    return " + array + "[" + index + "];");
  sink.appendLine("}");
  writeCloseC(sink);
}

}  // namespace

// Accepts the two target names; any other name yields no target.
std::optional<Target> targetNamed(std::string_view name) {
  if (name == "avr") return Target::Avr;
  if (name == "arm") return Target::Arm;
  return std::nullopt;
}

// Lists the identifiers the header defines: the array names (one per part for a split AVR
// picture), then NAME_WIDTH, NAME_HEIGHT and NAME_pixel. It derives the layout the same way
// writeAvr does, so the names match the arrays written for the same format and size.
std::vector<std::string> headerNames(std::string_view name, Target target, PixelFormat format, std::int64_t width,
                                     std::int64_t height) {
  const std::string base(name);
  std::vector<std::string> names;
  const Layout layout = layoutOf(format, width, height);
  if (target == Target::Avr && splitOnAvr(layout))
    names = partNames(base, avrParts(layout));
  else
    names.push_back(base);
  for (const char* suffix : {"_WIDTH", "_HEIGHT", "_pixel"}) names.push_back(base + suffix);
  return names;
}

void writeTargetHeader(PixelSource& picture, LineSink& out, Target target, const ArrayOptions& options,
                       const Reduction& packing, SpoolBytes* alpha) {
  const std::string& name = options.name;
  const PixelFormat format = packing.format;
  // A zero or negative width or height is refused before any output.
  if (picture.Width() <= 0 || picture.Height() <= 0) throw std::invalid_argument("a picture without pixels makes no array");
  const Layout layout = layoutOf(format, picture.Width(), picture.Height());
  HashingSink sink(out);
  // sink.add takes the size, and for every format but rgb565 the format's name, before any line is
  // written.
  sink.add(std::to_string(picture.Width()) + " x " + std::to_string(picture.Height()) + "\n");
  if (format != PixelFormat::Rgb565) sink.add(std::string(formatInfo(format).name) + "\n");
  const std::string width = std::to_string(picture.Width());
  const std::string height = std::to_string(picture.Height());
  writeLines(sink, {imageSizeLine(picture.Width(), picture.Height()), "// "});
  if (format != PixelFormat::Rgb565) sink.appendLine(formatLine(format, packing.invert));
  // The guard opened here is closed by writeGuardEnd, which writes to `out` directly with the
  // sink's hash.
  sink.appendLine("#ifndef BMP565_" + name + "_H");
  // Each target's header stops a build for the other: the AVR one includes avr/pgmspace.h, and the
  // ARM one would keep the picture in RAM on AVR.
  if (target == Target::Avr) {
    writeLines(sink, {"#ifndef __AVR__",
                      "#error \"" + name + ": this header is for AVR; for this processor convert the picture with "
                                           "bmp565 --target arm\"",
                      "#endif", "", "#include <stdint.h>", "#include <avr/pgmspace.h>"});
  } else {
    writeLines(sink, {"#ifdef __AVR__",
                      "#error \"" + name + ": this header puts the picture in RAM on AVR; convert it with "
                                           "bmp565 --target avr\"",
                      "#endif", "", "#include <stdint.h>"});
  }
  sink.appendLine("");
  auto names = headerNames(name, target, format, picture.Width(), picture.Height());
  // The alpha's names are added to the checked list only when alpha is given.
  if (alpha) names.insert(names.end(), {name + "_alpha", name + "_alpha_pixel"});
  writeMacroChecks(sink, name, names);
  writeLines(sink, {"", "#define " + name + "_WIDTH " + width, "#define " + name + "_HEIGHT " + height, ""});
  if (target == Target::Arm)
    writeArm(picture, sink, name, options.swapBytes, layout, packing);
  else
    writeAvr(picture, sink, name, options.swapBytes, layout, packing);
  // The alpha follows the picture's arrays and reader, inside the same guard.
  if (alpha) writeAlpha(*alpha, sink, target, name);
  writeGuardEnd(out, name, sink.hash());
}

}  // namespace bmp565
