// The tokens of C or C++ source text, read the way GCC's preprocessor reads
// it, a byte at a time, keeping a few dozen bytes whatever the text's size.
// Knows nothing of arrays: the array checker (array_check.h) sits on top.
//
// What it does, in the compiler's order:
//   - line breaks: LF, CRLF and a lone CR each end a line;
//   - a backslash before a line break joins the lines, also when blanks
//     (space, tab, form feed, vertical tab) stand between them, as GCC does;
//   - trigraphs are on in strict modes (-std=c99, -std=c++11, -trigraphs)
//     and off otherwise, so a text whose meaning depends on them is refused:
//     a trigraph in code, ??/ in a literal or ending a // comment's line,
//     ??' in a character literal, *??/ closing a block comment;
//   - digraphs (<: :> <% %> %:) are the punctuators they stand for;
//   - comments are dropped; a // comment's first bytes are handed on, for
//     the "// Image" size line;
//   - string and character literals, raw strings R"d(...)d" included, become
//     one Literal token; inside a raw string nothing is spliced;
//   - a '#' (or '%:') first on a line starts a directive, whose tokens come
//     flagged; a quote left open in a directive or in skipped text ends with
//     its line, as GCC only warns there.
// Anything that is not C source text (a control byte, '@', a byte past
// ASCII outside comments and literals) fails, naming its line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bmp565 {

struct CToken {
  enum class Kind : std::uint8_t {
    Punct,        // one punctuator character, digraphs mapped: { } [ ] # ...
    Identifier,
    Number,       // a preprocessing number: 0xF800u, 12, 1.5e+3
    Literal,      // a string or character literal (text says which)
    LineComment,  // text: the comment's first bytes, after the "//"
    LineEnd,      // the end of a logical line (after splices)
  };
  Kind kind;
  std::string_view text;  // at most CTokenizer::kWordCapacity bytes
  bool truncated;         // the token was longer than the text kept
  bool inDirective;       // part of a preprocessor line
  bool directiveStart;    // the '#' that starts a directive
  std::uint64_t line;
};

class CTokenSink {
 public:
  virtual ~CTokenSink() = default;
  virtual void token(const CToken& token) = 0;
};

class CTokenizer {
 public:
  static constexpr std::size_t kWordCapacity = 40;
  static constexpr std::size_t kCommentCapacity = 64;

  explicit CTokenizer(CTokenSink& sink) : sink_(sink) {}

  // The next piece of the text, of any size. Returns false once failed.
  bool feed(std::string_view piece);
  // The end of the text: ends the last token; fails on an open comment or
  // literal.
  void finish();

  // Text the preprocessor skips (#if 0): quotes left open end with their
  // line and stray bytes are let pass, as in GCC.
  void setSkipping(bool skipping) { skipping_ = skipping; }

  // The sink may fail the reading too (the first failure is kept).
  void fail(std::uint64_t line, const std::string& why);
  bool failed() const { return failed_; }
  const std::string& message() const { return message_; }
  std::uint64_t offset() const { return offset_; }
  std::uint64_t line() const { return line_; }

 private:
  enum class Lex : std::uint8_t {
    Code, Word, Number, Slash, LineComment, BlockComment, BlockStar, Quote, QuoteEscape,
    RawDelimiter, RawBody, PendingPunct,
  };

  void lineBreaks(unsigned char c);
  void splice(unsigned char c);
  void flushBackslash();
  void take(unsigned char c);
  void code(unsigned char c);
  void literalAtLineEnd();
  void trigraphCheck(unsigned char c);
  void endWord();
  void emit(CToken::Kind kind, std::string_view text, bool truncated = false);
  void punct(char c);
  bool lenient() const { return inDirective_ || skipping_; }

  CTokenSink& sink_;
  bool failed_ = false;
  std::string message_;
  bool skipping_ = false;

  // Bytes and line breaks
  std::uint64_t offset_ = 0;
  std::size_t bomSeen_ = 0;
  bool afterReturn_ = false;  // the last byte was a CR, already a line break

  // Splices: a backslash, then blanks, waiting for the line break
  bool pendingBackslash_ = false;
  std::array<char, 16> blanks_{};
  std::size_t blankCount_ = 0;
  bool raw_ = false;  // inside a raw string: no splicing
  std::uint64_t line_ = 1;

  // Tokens
  Lex lex_ = Lex::Code;
  bool atLineStart_ = true;
  bool inDirective_ = false;
  bool directiveNext_ = false;
  std::uint64_t tokenLine_ = 1;
  unsigned char quote_ = 0;
  std::array<char, kWordCapacity> word_{};
  std::size_t wordLength_ = 0;  // may pass the capacity; the rest is not kept
  char pendingPunct_ = 0;
  char punct_ = 0;
  std::array<char, kCommentCapacity> comment_{};
  std::size_t commentLength_ = 0;
  std::array<char, 17> rawDelimiter_{};
  std::size_t rawDelimiterLength_ = 0;
  std::size_t rawMatched_ = 0;  // of ")delimiter\""

  // Trigraphs: the characters before this one, and what a ??/ left behind
  unsigned char before1_ = 0;
  unsigned char before2_ = 0;
  unsigned char before3_ = 0;
  bool trigraphSplice_ = false;       // ??/ then only blanks, in a comment
  bool trigraphSpliceStar_ = false;   // ... and *??/ in a block comment
  bool watchCommentEnd_ = false;      // the line after *??/: a '/' closes it
  std::uint64_t trigraphLine_ = 0;
};

}  // namespace bmp565
