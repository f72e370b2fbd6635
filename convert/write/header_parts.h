// The pieces every header bmp565 writes is made of, whatever its layout
// (--target, --for): the guard that carries a hash of the picture, the
// checks that no name it declares is a macro already, and the attributes
// that store a picture once however many files include the header.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "write/line_sink.h"

namespace bmp565 {

void writeLines(LineSink& sink, std::initializer_list<std::string_view> lines);

// Passes the text on, and keeps a hash of the value lines while `hashing`
// is set: the guard carries the hash of the picture's size and values, so
// that two different pictures of one name are told apart when both are
// included, while the header is still written in one pass over the
// picture. The text is taken 32 bytes at a time, in four lanes of 8 bytes
// (each xor, then a multiply by FNV's 64-bit prime), at about the speed of
// the value lines themselves; hash() folds the lanes to 32 bits.
class HashingSink : public LineSink {
 public:
  explicit HashingSink(LineSink& inner) : inner_(inner) {}

  void appendLine(std::string_view line) override;
  void appendLines(std::string_view text) override;
  std::span<char> lineSpace(std::size_t minBytes) override { return space_ = inner_.lineSpace(minBytes); }
  void commitLines(std::size_t bytes) override;

  void add(std::string_view text);
  std::uint32_t hash() const;

  bool hashing = false;

 private:
  LineSink& inner_;
  std::span<char> space_;
  std::uint64_t lanes_[4] = {14695981039346656037u, 1, 2, 3};
  char pending_[32];  // the bytes of an unfinished block
  std::size_t pendingBytes_ = 0;
};

// Each name the header declares, checked before it is declared: a macro of
// that name (a register of <avr/io.h>, an Arduino macro, another library's)
// would otherwise turn the declaration into a puzzling syntax error.
void writeMacroChecks(LineSink& sink, const std::string& name, const std::vector<std::string>& declared);

// The guard BMP565_NAME_H, defined last to the hash of the values: the same
// header included again passes, another picture of the same name (or a
// macro of the guard's name) stops the build. Written to `out`, past the
// hashing sink.
void writeGuardEnd(LineSink& out, const std::string& name, std::uint32_t hash);

// A section of the picture's name in a COMDAT group of that name, of which
// the linker keeps one: the picture is stored once however many files
// include the header, at any optimisation, with or without --gc-sections
// and link-time optimisation, in C++ of any standard and in C, which has no
// inline variables. GCC puts an object in a group only for C++, so the
// header asks the assembler for it: the section name carries the group
// after it, and the assembler's comment character (";" for AVR, "@" for
// ARM) hides the flags GCC writes after the name.
std::string onceSection(const std::string& section, const std::string& name, const char* comment);

// The declaration before the definition that puts an array in `section`,
// weak. The attributes go there: on the definition itself, avr-g++ 5 takes
// a const array for internal and refuses to make it weak.
// `attributes` go after the others (", aligned(4)").
std::string onceDeclaration(std::string_view elementType, const std::string& array, const std::string& section,
                            std::string_view attributes = "");

// The lines that put `array` in flash on GCC for ARM (.rodata.*), in a
// .gnu.linkonce.r.* section elsewhere with GCC and ELF, and make it static
// with other compilers, written between the #if it opens and the #endif it
// closes: `avr` is the first branch's own declaration, for AVR, or empty.
void writeOnceDeclarations(LineSink& sink, std::string_view elementType, const std::string& array,
                           const std::string& name, const std::string& avr, std::string_view attributes = "");

}  // namespace bmp565
