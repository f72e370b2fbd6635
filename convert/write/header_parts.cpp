/*
 * Writes the pieces shared by every generated header: the macro checks, the guard that carries a
 * hash, and the declarations that keep one copy of a picture. HashingSink passes every line to its
 * inner sink and, while `hashing` is set, feeds the same bytes into a four-lane hash. The guard is
 * then written to the inner sink with hash(), so the guard's own text stays out of the hash.
 * lineSpace records the inner sink's span, so that commitLines can hash the bytes formatted there.
 */
#include "write/header_parts.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace bmp565 {

void writeLines(LineSink& sink, std::initializer_list<std::string_view> lines) {
  for (const auto line : lines) sink.appendLine(line);
}

// Hashes the line plus "\n", so a line given here hashes the same as in appendLines or
// commitLines, where each line already ends in '\n'.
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
  // space_ is the span from the last lineSpace call, so commitLines must follow it, with `bytes`
  // within that span.
  if (hashing) add(std::string_view(space_.data(), bytes));
  inner_.commitLines(bytes);
}

namespace {

constexpr std::uint64_t kPrime = 1099511628211u;

// The 8 bytes at `p`, the first lowest, on any processor.
inline std::uint64_t wordAt(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

}  // namespace

void HashingSink::add(std::string_view text) {
  const char* p = text.data();
  std::size_t left = text.size();
  if (pendingBytes_ > 0) {
    // First tops up an unfinished block: with 20 bytes pending and 5 new ones, it holds 25 and
    // returns without mixing.
    const std::size_t taken = std::min(left, sizeof pending_ - pendingBytes_);
    std::memcpy(pending_ + pendingBytes_, p, taken);
    pendingBytes_ += taken;
    p += taken;
    left -= taken;
    if (pendingBytes_ < sizeof pending_) return;
    // A full block is mixed exactly as in the main loop, so the hash does not depend on how the
    // text was split across calls.
    for (int lane = 0; lane < 4; ++lane) lanes_[lane] = (lanes_[lane] ^ wordAt(pending_ + 8 * lane)) * kPrime;
    pendingBytes_ = 0;
  }
  // Four chains of multiplies side by side, so that each one's latency is
  // hidden behind the others'.
  std::uint64_t a = lanes_[0], b = lanes_[1], c = lanes_[2], d = lanes_[3];
  for (; left >= 32; left -= 32, p += 32) {
    a = (a ^ wordAt(p)) * kPrime;
    b = (b ^ wordAt(p + 8)) * kPrime;
    c = (c ^ wordAt(p + 16)) * kPrime;
    d = (d ^ wordAt(p + 24)) * kPrime;
  }
  lanes_[0] = a, lanes_[1] = b, lanes_[2] = c, lanes_[3] = d;
  // Between 0 and 31 bytes are left, kept for the next call or for hash().
  std::memcpy(pending_, p, left);
  pendingBytes_ = left;
}

std::uint32_t HashingSink::hash() const {
  // The unfinished block, byte by byte, and its length count too.
  std::uint64_t h = 14695981039346656037u;
  for (const std::uint64_t lane : lanes_) h = (h ^ lane) * kPrime;
  for (std::size_t i = 0; i < pendingBytes_; ++i) h = (h ^ static_cast<unsigned char>(pending_[i])) * kPrime;
  // Mixes in the length of the tail, 0 to 31 bytes.
  h = (h ^ pendingBytes_) * kPrime;
  // XOR of the high and low halves folds 64 bits into the 32 that the guard prints.
  return static_cast<std::uint32_t>(h ^ h >> 32);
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
  // "0x", eight hex digits and the terminator make 11 characters.
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", hash);
  const std::string guard = "BMP565_" + name + "_H";
  // A second include of the same header redefines the guard to the same value and passes the #if.
  // "+ 0" keeps the test valid if the guard is defined empty.
  writeLines(out, {"", "#define " + guard + " " + text, "#endif", "#if " + guard + " + 0 != " + text,
                   "#error \"" + name + ": another picture named " + name + " is included before this one (or " +
                       guard + " is defined elsewhere); convert one of them with another name (bmp565 --name NAME)\"",
                   "#endif"});
}

std::string onceSection(const std::string& section, const std::string& name, const char* comment) {
  // For name logo and comment "@" this gives
  // .rodata.bmp565.logo,\"aG\",%progbits,bmp565.logo,comdat @, with the quotes escaped for the C
  // string it goes into.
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
  // With no AVR branch, the ARM test opens the #if; otherwise it follows as #elif. The final
  // branch writes only "static", which makes the array local to each file.
  writeLines(sink, {std::string(avr.empty() ? "#if" : "#elif") +
                        " defined(__GNUC__) && !defined(__clang__) && defined(__ELF__) && defined(__arm__)",
                    onceDeclaration(elementType, array, onceSection(".rodata.bmp565." + name, name, "@"), attributes),
                    "#elif defined(__GNUC__) && defined(__ELF__)",
                    onceDeclaration(elementType, array, ".gnu.linkonce.r.bmp565." + name, attributes), "#else", "static",
                    "#endif"});
}

}  // namespace bmp565
