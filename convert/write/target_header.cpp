#include "write/target_header.h"

#include <stdexcept>
#include <string>

#include "write/value_lines.h"

namespace bmp565 {

namespace {

void writeLines(LineSink& sink, std::initializer_list<std::string_view> lines) {
  for (const auto line : lines) sink.appendLine(line);
}

// The values of the next `count` pixels as one array's initializer.
void writeArray(PixelSource& picture, LineSink& sink, const std::string& declaration, bool swap,
                std::uint64_t count) {
  writeLines(sink, {declaration, "{"});
  writeValueLines(picture, sink, swap, count);
  sink.appendLine("};");
}

std::string pixelComment(bool swap) {
  return std::string("// The RGB 5-6-5 value of pixel (x, y), y = 0 the top row") + (swap ? ", bytes swapped." : ".");
}

void writeAvrNear(PixelSource& picture, LineSink& sink, const std::string& name, bool swap, std::uint64_t pixels) {
  const std::string bytes = std::to_string(2 * pixels);
  writeLines(sink, {"#if defined(FLASHEND) && " + bytes + " > FLASHEND",
                    "#error \"" + name + ": the picture's " + bytes + " bytes do not fit this part's flash\"",
                    "#endif", ""});
  writeArray(picture, sink, "static const uint16_t " + name + "[] PROGMEM = ", swap, pixels);
  writeLines(sink, {"", pixelComment(swap), "static inline uint16_t " + name + "_pixel(uint16_t x, uint16_t y)", "{",
                    "    return pgm_read_word(&" + name + "[(uint16_t)(y * " + name + "_WIDTH + x)]);", "}"});
}

void writeAvrFar(PixelSource& picture, LineSink& sink, const std::string& name, bool swap, std::uint64_t pixels) {
  const std::uint64_t parts = (pixels + kAvrPartPixels - 1) / kAvrPartPixels;
  const std::string bytes = std::to_string(2 * pixels);
  const std::string partPixels = std::to_string(kAvrPartPixels);
  const std::string section = "__attribute__((section(\".text.bmp565." + name + "\")))";
  writeLines(sink, {
      "// " + bytes + " bytes, more than one AVR array holds: " + std::to_string(parts) + " arrays of up to " +
          partPixels + " values,",
      "// placed after the program code so that the program's own PROGMEM data",
      "// stays in the first 64 KiB, and read with far reads.",
      "#if !defined(FLASHEND) || FLASHEND <= 0xFFFF",
      "#error \"" + name + ": " + std::to_string(picture.Width()) + " x " + std::to_string(picture.Height()) +
          " pixels need far reads from flash beyond 64 KiB: build for a part with more flash "
          "(ATmega1280, ATmega2560), or convert a picture of at most " +
          std::to_string(kAvrNearPixels) + " pixels\"",
      "#elif " + bytes + " > FLASHEND",
      "#error \"" + name + ": the picture's " + bytes + " bytes do not fit this part's flash\"",
      "#else",
  });
  for (std::uint64_t part = 0; part < parts; ++part) {
    sink.appendLine("");
    writeArray(picture, sink, "static const uint16_t " + name + "_" + std::to_string(part) + "[] " + section + " = ",
               swap, kAvrPartPixels);
  }
  const std::string partType = parts <= 256 ? "uint8_t" : "uint32_t";
  writeLines(sink, {"", pixelComment(swap), "static inline uint16_t " + name + "_pixel(uint16_t x, uint16_t y)", "{",
                    "    uint32_t i = (uint32_t)y * " + name + "_WIDTH + x;",
                    "    uint16_t at = (uint16_t)(2 * (i % " + partPixels + "));",
                    "    switch ((" + partType + ")(i / " + partPixels + "))", "    {"});
  for (std::uint64_t part = 0; part < parts; ++part) {
    const std::string label = part + 1 < parts ? "case " + std::to_string(part) : "default";
    sink.appendLine("    " + label + ": return pgm_read_word_far(pgm_get_far_address(" + name + "_" +
                    std::to_string(part) + ") + at);");
  }
  writeLines(sink, {"    }", "}", "", "#endif"});
}

void writeArm(PixelSource& picture, LineSink& sink, const std::string& name, bool swap, std::uint64_t pixels) {
  writeArray(picture, sink, "static const uint16_t " + name + "[] = ", swap, pixels);
  writeLines(sink, {"", pixelComment(swap), "static inline uint16_t " + name + "_pixel(uint16_t x, uint16_t y)", "{",
                    "    return " + name + "[(uint32_t)y * " + name + "_WIDTH + x];", "}"});
}

}  // namespace

std::optional<Target> targetNamed(std::string_view name) {
  if (name == "avr") return Target::Avr;
  if (name == "arm") return Target::Arm;
  return std::nullopt;
}

void writeTargetHeader(PixelSource& picture, LineSink& sink, Target target, const ArrayOptions& options) {
  const std::string& name = options.name;
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(picture.Width()) * static_cast<std::uint64_t>(picture.Height());
  if (pixels == 0) throw std::invalid_argument("a picture without pixels makes no array");
  const std::string width = std::to_string(picture.Width());
  const std::string height = std::to_string(picture.Height());
  const std::string guard = "BMP565_" + name + "_H";
  writeLines(sink, {imageSizeLine(picture.Width(), picture.Height()), "// ", "#ifndef " + guard, "#define " + guard, "",
                    "#include <stdint.h>"});
  if (target == Target::Avr) sink.appendLine("#include <avr/pgmspace.h>");
  writeLines(sink, {"", "#define " + name + "_WIDTH " + width, "#define " + name + "_HEIGHT " + height, ""});
  if (target == Target::Arm)
    writeArm(picture, sink, name, options.swapBytes, pixels);
  else if (pixels <= kAvrNearPixels)
    writeAvrNear(picture, sink, name, options.swapBytes, pixels);
  else
    writeAvrFar(picture, sink, name, options.swapBytes, pixels);
  writeLines(sink, {"", "#endif"});
}

}  // namespace bmp565
