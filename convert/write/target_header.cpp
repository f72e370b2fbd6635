#include "write/target_header.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "write/value_lines.h"

namespace bmp565 {

namespace {

void writeLines(LineSink& sink, std::initializer_list<std::string_view> lines) {
  for (const auto line : lines) sink.appendLine(line);
}

// Passes the text on, and keeps a 32-bit FNV-1a hash of the value lines
// while `hashing` is set: the guard carries the hash of the picture's size
// and values, so that two different pictures of one name are told apart
// when both are included, while the header is still written in one pass
// over the picture.
class HashingSink : public LineSink {
 public:
  explicit HashingSink(LineSink& inner) : inner_(inner) {}

  void appendLine(std::string_view line) override {
    if (hashing) {
      add(line);
      add("\n");
    }
    inner_.appendLine(line);
  }
  void appendLines(std::string_view text) override {
    if (hashing) add(text);
    inner_.appendLines(text);
  }
  std::span<char> lineSpace(std::size_t minBytes) override { return space_ = inner_.lineSpace(minBytes); }
  void commitLines(std::size_t bytes) override {
    if (hashing) add(std::string_view(space_.data(), bytes));
    inner_.commitLines(bytes);
  }

  void add(std::string_view text) {
    for (const char c : text) {
      hash_ ^= static_cast<unsigned char>(c);
      hash_ *= 16777619u;
    }
  }
  std::uint32_t hash() const { return hash_; }

  bool hashing = false;

 private:
  LineSink& inner_;
  std::span<char> space_;
  std::uint32_t hash_ = 2166136261u;
};

std::string hex8(std::uint32_t value) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// The values of the next `count` pixels as one array's initializer.
void writeArray(PixelSource& picture, HashingSink& sink, const std::string& declaration, bool swap,
                std::uint64_t count) {
  writeLines(sink, {declaration, "{"});
  sink.hashing = true;
  writeValueLines(picture, sink, swap, count);
  sink.hashing = false;
  sink.appendLine("};");
}

std::string pixelComment(bool swap) {
  return std::string("// The RGB 5-6-5 value of pixel (x, y), y = 0 the top row") + (swap ? ", bytes swapped." : ".");
}

// Each name the header declares, checked before it is declared: a macro of
// that name (a register of <avr/io.h>, an Arduino macro, another library's)
// would otherwise turn the declaration into a puzzling syntax error.
void writeMacroChecks(LineSink& sink, const std::string& name, const std::vector<std::string>& declared) {
  for (const auto& each : declared) {
    writeLines(sink, {"#ifdef " + each,
                      "#error \"" + name + ": " + each +
                          " is already a macro, defined before this header; convert the picture with another name "
                          "(bmp565 --name NAME)\"",
                      "#endif"});
  }
}

void writeOpenC(LineSink& sink) { writeLines(sink, {"#ifdef __cplusplus", "extern \"C\" {", "#endif"}); }
void writeCloseC(LineSink& sink) { writeLines(sink, {"#ifdef __cplusplus", "}", "#endif"}); }

std::vector<std::string> partNames(const std::string& name, std::uint64_t parts) {
  std::vector<std::string> names;
  for (std::uint64_t part = 0; part < parts; ++part) names.push_back(name + "_" + std::to_string(part));
  return names;
}

// Every file that includes the header defines the arrays, weak, in a COMDAT
// section group of the picture's name, of which the linker keeps one: the
// picture is stored once however many files include it, at any optimisation,
// with or without --gc-sections and link-time optimisation, in C++ of any
// standard and in C, which has no inline variables. GCC puts an object in a
// group only for C++, so the header asks the assembler for it: the section
// name carries the group after it, and the assembler's comment character
// (";" for AVR, "@" for ARM) hides the flags GCC writes after the name. The
// section name itself falls under the linker scripts' own input rules:
// .text.* after the program's code on AVR (so in flash beyond the firmware's
// own PROGMEM data), .rodata.* in flash on ARM.
std::string onceSection(const std::string& section, const std::string& name, const char* comment) {
  return section + ",\\\"aG\\\",%progbits,bmp565." + name + ",comdat " + comment;
}

// The attributes go on a declaration before the definition: on the
// definition itself, avr-g++ 5 takes a const array for internal and refuses
// to make it weak.
std::string onceDeclaration(const std::string& array, const std::string& section) {
  return "extern const uint16_t " + array + "[] __attribute__((weak, section(\"" + section + "\")));";
}

void writeAvr(PixelSource& picture, HashingSink& sink, const std::string& name, bool swap, std::uint64_t pixels) {
  const bool split = pixels > kAvrNearPixels;
  const std::uint64_t parts = split ? (pixels + kAvrPartPixels - 1) / kAvrPartPixels : 1;
  const std::vector<std::string> arrays = split ? partNames(name, parts) : std::vector<std::string>{name};
  const std::string bytes = std::to_string(2 * pixels);
  const std::string partPixels = std::to_string(kAvrPartPixels);
  if (split) {
    writeLines(sink, {
        "#if !defined(FLASHEND) || FLASHEND <= 0xFFFF",
        "#error \"" + name + ": " + std::to_string(picture.Width()) + " x " + std::to_string(picture.Height()) +
            " pixels need far reads from flash beyond 64 KiB: build for a part with more flash "
            "(ATmega1280, ATmega2560), or convert a picture of at most " +
            std::to_string(kAvrNearPixels) + " pixels\"",
        "#endif",
    });
  }
  writeLines(sink, {"#if defined(FLASHEND) && " + bytes + " > FLASHEND",
                    "#error \"" + name + ": the picture's " + bytes + " bytes do not fit this part's flash\"",
                    "#endif", ""});
  if (split) {
    writeLines(sink, {
        "// " + bytes + " bytes of flash in " + std::to_string(parts) + " arrays of up to " + partPixels +
            " values (more than one",
        "// AVR array holds), stored once however many files include this header,",
        "// after the program's code, and read with far reads, as " + name + "_pixel does.",
    });
  } else {
    writeLines(sink, {
        "// " + bytes + " bytes of flash, stored once however many files include this header,",
        "// after the program's code: on parts of up to 64 KiB of flash pgm_read_word",
        "// reads them (pgm_read_word(&" + name + "[i])); on larger parts only far reads do,",
        "// as " + name + "_pixel does.",
    });
  }
  writeOpenC(sink);
  for (const auto& array : arrays) sink.appendLine(onceDeclaration(array, onceSection(".text.bmp565." + name, name, ";")));
  for (std::uint64_t part = 0; part < parts; ++part) {
    sink.appendLine("");
    writeArray(picture, sink, "const uint16_t " + arrays[part] + "[] = ", swap, split ? kAvrPartPixels : pixels);
  }
  writeLines(sink, {"", pixelComment(swap), "static inline uint16_t " + name + "_pixel(uint16_t x, uint16_t y)", "{"});
  if (!split) {
    writeLines(sink, {
        "#if FLASHEND > 0xFFFF",
        "    return pgm_read_word_far(pgm_get_far_address(" + name + ") + 2 * ((uint32_t)y * " + name + "_WIDTH + x));",
        "#else",
        "    return pgm_read_word(&" + name + "[(uint16_t)(y * " + name + "_WIDTH + x)]);",
        "#endif",
        "}",
    });
  } else {
    const std::string partType = parts <= 256 ? "uint8_t" : "uint32_t";
    writeLines(sink, {"    uint32_t i = (uint32_t)y * " + name + "_WIDTH + x;",
                      "    uint16_t at = (uint16_t)(2 * (i % " + partPixels + "));",
                      "    switch ((" + partType + ")(i / " + partPixels + "))", "    {"});
    for (std::uint64_t part = 0; part < parts; ++part) {
      const std::string label = part + 1 < parts ? "case " + std::to_string(part) : "default";
      sink.appendLine("    " + label + ": return pgm_read_word_far(pgm_get_far_address(" + arrays[part] + ") + at);");
    }
    writeLines(sink, {"    }", "}"});
  }
  writeCloseC(sink);
}

void writeArm(PixelSource& picture, HashingSink& sink, const std::string& name, bool swap, std::uint64_t pixels) {
  writeLines(sink, {
      "// " + std::to_string(2 * pixels) + " bytes of const data, in flash on a microcontroller, stored once",
      "// however many files include this header (with GCC and GNU ld; other",
      "// tools may keep a copy in every file).",
  });
  writeOpenC(sink);
  // Other compilers: GNU ld keeps one of the .gnu.linkonce sections of a
  // name, and its scripts read .gnu.linkonce.r.* with .rodata.
  writeLines(sink, {"#if defined(__GNUC__) && !defined(__clang__) && defined(__ELF__) && defined(__arm__)",
                    onceDeclaration(name, onceSection(".rodata.bmp565." + name, name, "@")),
                    "#elif defined(__GNUC__) && defined(__ELF__)",
                    onceDeclaration(name, ".gnu.linkonce.r.bmp565." + name), "#else", "static", "#endif"});
  writeArray(picture, sink, "const uint16_t " + name + "[] = ", swap, pixels);
  writeLines(sink, {"", pixelComment(swap), "static inline uint16_t " + name + "_pixel(uint16_t x, uint16_t y)", "{",
                    "    return " + name + "[(uint32_t)y * " + name + "_WIDTH + x];", "}"});
  writeCloseC(sink);
}

}  // namespace

std::optional<Target> targetNamed(std::string_view name) {
  if (name == "avr") return Target::Avr;
  if (name == "arm") return Target::Arm;
  return std::nullopt;
}

std::vector<std::string> headerNames(std::string_view name, Target target, std::uint64_t pixels) {
  const std::string base(name);
  std::vector<std::string> names;
  if (target == Target::Avr && pixels > kAvrNearPixels)
    names = partNames(base, (pixels + kAvrPartPixels - 1) / kAvrPartPixels);
  else
    names.push_back(base);
  for (const char* suffix : {"_WIDTH", "_HEIGHT", "_pixel"}) names.push_back(base + suffix);
  return names;
}

void writeTargetHeader(PixelSource& picture, LineSink& out, Target target, const ArrayOptions& options) {
  const std::string& name = options.name;
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(picture.Width()) * static_cast<std::uint64_t>(picture.Height());
  if (pixels == 0) throw std::invalid_argument("a picture without pixels makes no array");
  HashingSink sink(out);
  sink.add(std::to_string(picture.Width()) + " x " + std::to_string(picture.Height()) + "\n");
  const std::string width = std::to_string(picture.Width());
  const std::string height = std::to_string(picture.Height());
  const std::string guard = "BMP565_" + name + "_H";
  writeLines(sink, {imageSizeLine(picture.Width(), picture.Height()), "// ", "#ifndef " + guard});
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
  writeMacroChecks(sink, name, headerNames(name, target, pixels));
  writeLines(sink, {"", "#define " + name + "_WIDTH " + width, "#define " + name + "_HEIGHT " + height, ""});
  if (target == Target::Arm)
    writeArm(picture, sink, name, options.swapBytes, pixels);
  else
    writeAvr(picture, sink, name, options.swapBytes, pixels);
  // The guard is defined last, to the hash of the values: the same
  // header included again passes the check below, another picture of the
  // same name (or a macro of the guard's name) stops the build.
  const std::string hash = hex8(sink.hash());
  writeLines(out, {"", "#define " + guard + " " + hash, "#endif",
                   "#if " + guard + " + 0 != " + hash,
                   "#error \"" + name + ": another picture named " + name +
                       " is included before this one (or " + guard +
                       " is defined elsewhere); convert one of them with another name (bmp565 --name NAME)\"",
                   "#endif"});
}

}  // namespace bmp565
