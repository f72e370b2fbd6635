#include "write/header_parts.h"

#include <cstdio>

namespace bmp565 {

void writeLines(LineSink& sink, std::initializer_list<std::string_view> lines) {
  for (const auto line : lines) sink.appendLine(line);
}

void HashingSink::appendLine(std::string_view line) {
  if (hashing) {
    add(line);
    add("\n");
  }
  inner_.appendLine(line);
}

void HashingSink::appendLines(std::string_view text) {
  if (hashing) add(text);
  inner_.appendLines(text);
}

void HashingSink::commitLines(std::size_t bytes) {
  if (hashing) add(std::string_view(space_.data(), bytes));
  inner_.commitLines(bytes);
}

void HashingSink::add(std::string_view text) {
  for (const char c : text) {
    hash_ ^= static_cast<unsigned char>(c);
    hash_ *= 16777619u;
  }
}

void writeMacroChecks(LineSink& sink, const std::string& name, const std::vector<std::string>& declared) {
  for (const auto& each : declared) {
    writeLines(sink, {"#ifdef " + each,
                      "#error \"" + name + ": " + each +
                          " is already a macro, defined before this header; convert the picture with another name "
                          "(bmp565 --name NAME)\"",
                      "#endif"});
  }
}

void writeGuardEnd(LineSink& out, const std::string& name, std::uint32_t hash) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", hash);
  const std::string guard = "BMP565_" + name + "_H";
  writeLines(out, {"", "#define " + guard + " " + text, "#endif", "#if " + guard + " + 0 != " + text,
                   "#error \"" + name + ": another picture named " + name + " is included before this one (or " +
                       guard + " is defined elsewhere); convert one of them with another name (bmp565 --name NAME)\"",
                   "#endif"});
}

std::string onceSection(const std::string& section, const std::string& name, const char* comment) {
  return section + ",\\\"aG\\\",%progbits,bmp565." + name + ",comdat " + comment;
}

std::string onceDeclaration(std::string_view elementType, const std::string& array, const std::string& section,
                            std::string_view attributes) {
  return "extern const " + std::string(elementType) + " " + array + "[] __attribute__((weak, section(\"" + section +
         "\")" + std::string(attributes) + "));";
}

void writeOnceDeclarations(LineSink& sink, std::string_view elementType, const std::string& array,
                           const std::string& name, const std::string& avr, std::string_view attributes) {
  // Other compilers: GNU ld keeps one of the .gnu.linkonce sections of a
  // name, and its scripts read .gnu.linkonce.r.* with .rodata.
  if (!avr.empty()) writeLines(sink, {"#if defined(__AVR__)", avr});
  writeLines(sink, {std::string(avr.empty() ? "#if" : "#elif") +
                        " defined(__GNUC__) && !defined(__clang__) && defined(__ELF__) && defined(__arm__)",
                    onceDeclaration(elementType, array, onceSection(".rodata.bmp565." + name, name, "@"), attributes),
                    "#elif defined(__GNUC__) && defined(__ELF__)",
                    onceDeclaration(elementType, array, ".gnu.linkonce.r.bmp565." + name, attributes), "#else", "static",
                    "#endif"});
}

}  // namespace bmp565
