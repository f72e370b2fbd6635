#include "check/array_check.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <stdexcept>

#include "write/rgb565.h"

namespace bmp565 {

namespace {

std::string hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool startsIdentifier(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool inIdentifier(unsigned char c) { return startsIdentifier(c) || isDigit(c); }

unsigned hexValue(unsigned char c) {
  if (isDigit(c)) return static_cast<unsigned>(c - '0');
  return (c | 0x20u) - 'a' + 10u;
}

// Blanks of C source outside a line break.
bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The printable characters that are not C source outside comments and
// literals. Control characters and bytes past ASCII are not either.
bool isStrayPrintable(unsigned char c) { return c == '@' || c == '`'; }

// The value of an integer literal as the checker takes it, or nothing: hex
// in either case or decimal (no octal: a leading 0 with more digits), one
// optional u or U. Values past 16 bits come back as 0x10000.
std::optional<unsigned> literalValue(std::string_view text) {
  if (!text.empty() && (text.back() == 'u' || text.back() == 'U')) text.remove_suffix(1);
  unsigned value = 0;
  auto add = [&](unsigned base, unsigned digit) { value = std::min(value * base + digit, 0x10000u); };
  if (text.size() > 2 && text[0] == '0' && (text[1] | 0x20) == 'x') {
    for (const char c : text.substr(2)) {
      if (!isHexDigit(static_cast<unsigned char>(c))) return std::nullopt;
      add(16, hexValue(static_cast<unsigned char>(c)));
    }
    return value;
  }
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  for (const char c : text) {
    if (!isDigit(static_cast<unsigned char>(c))) return std::nullopt;
    add(10, static_cast<unsigned>(c - '0'));
  }
  return value;
}

// The size a "// Image Wpx * Hpx." comment declares; `text` follows the "//".
bool declaredSize(std::string_view text, long long& width, long long& height) {
  constexpr std::string_view kLead = " Image ";
  if (text.substr(0, kLead.size()) != kLead) return false;
  const char* end = text.data() + text.size();
  auto r = std::from_chars(text.data() + kLead.size(), end, width);
  if (r.ec != std::errc{} || std::string_view(r.ptr, static_cast<std::size_t>(end - r.ptr)).substr(0, 5) != "px * ")
    return false;
  r = std::from_chars(r.ptr + 5, end, height);
  return r.ec == std::errc{};
}

}  // namespace

// Three layers, each fed one byte by the one before, so that a piece may end
// anywhere: line splices (a backslash before a line break) are removed first,
// as a C compiler does; then the bytes become tokens, comments, literals and
// preprocessor lines left out; then the tokens are read for array
// initializers and their values compared with the picture's.
class ArrayTextChecker::Reader {
 public:
  Reader(PixelSource& picture, const ArrayOptions& options)
      : picture_(picture),
        swap_(options.swapBytes),
        width_(picture.Width()),
        height_(picture.Height()),
        total_(static_cast<std::uint64_t>(std::max(picture.Width(), 0)) *
               static_cast<std::uint64_t>(std::max(picture.Height(), 0))) {}

  bool feed(std::string_view piece) {
    for (const char ch : piece) {
      if (failed_) break;
      const auto c = static_cast<unsigned char>(ch);
      if (offset_ < kBom.size() && bomSeen_ == offset_ && c == kBom[offset_]) {
        ++bomSeen_;  // an editor's UTF-8 mark at the very start
        ++offset_;
        continue;
      }
      ++offset_;
      splice(c);
    }
    return !failed_;
  }

  CheckResult finish() {
    if (!failed_ && pendingBackslash_) {
      take('\\');
      if (pendingReturn_) take('\r');
    }
    if (!failed_) endOfText();
    if (failed_) return {false, message_};
    if (offset_ == 0) return {false, "the text is empty: no array to check"};
    if (arrays_ == 0) return {false, "no array found: the text has no initializer such as NAME[] = { ... }"};
    if (index_ < total_) {
      return {false, "the text ends after " + std::to_string(index_) + " values; the picture has " +
                         std::to_string(total_) + " (the next is " + pixelAt(index_) + ")"};
    }
    std::string arrays = arrays_ > 1 ? ", in " + std::to_string(arrays_) + " arrays" : "";
    return {true, "all " + std::to_string(total_) + " values match (" + std::to_string(width_) + " x " +
                      std::to_string(height_) + " pixels" + arrays + ")"};
  }

 private:
  static constexpr std::array<unsigned char, 3> kBom{0xEF, 0xBB, 0xBF};
  static constexpr std::size_t kWordCapacity = 40;
  static constexpr std::size_t kCommentCapacity = 64;
  static constexpr std::size_t kRunPixels = 4096;

  enum class Lex : std::uint8_t { Code, Word, Slash, LineComment, BlockComment, BlockStar, Quote, QuoteEscape };
  enum class Mode : std::uint8_t { File, Value, Comma };  // outside any array; in one, before a value or a comma
  enum class Kind : std::uint8_t { Punct, Identifier, Number, Literal };

  struct Token {
    Kind kind;
    std::string_view text;  // a few dozen bytes at most
    std::uint64_t line;
  };

  void fail(std::uint64_t line, const std::string& why) {
    failed_ = true;
    message_ = "line " + std::to_string(line) + ": " + why;
  }

  // Layer 1: "\\\n" and "\\\r\n" vanish; the line count goes on.
  void splice(unsigned char c) {
    if (pendingBackslash_) {
      if (c == '\n') {
        pendingBackslash_ = pendingReturn_ = false;
        ++line_;
        return;
      }
      if (c == '\r' && !pendingReturn_) {
        pendingReturn_ = true;
        return;
      }
      const bool hadReturn = pendingReturn_;
      pendingBackslash_ = pendingReturn_ = false;
      take('\\');
      if (hadReturn) take('\r');
    }
    if (c == '\\') {
      pendingBackslash_ = true;
      return;
    }
    take(c);
  }

  // Layer 2: bytes to tokens.
  void take(unsigned char c) {
    if (failed_) return;
    switch (lex_) {
      case Lex::Code:
        code(c);
        break;
      case Lex::Word:
        if (inIdentifier(c) || (wordIsNumber_ && (c == '.' || ((c == '+' || c == '-') && wordEndsWithExponent())))) {
          if (wordLength_ < kWordCapacity) word_[wordLength_] = static_cast<char>(c);
          ++wordLength_;
          break;
        }
        lex_ = Lex::Code;
        endWord();
        code(c);
        break;
      case Lex::Slash:
        if (c == '/') {
          lex_ = Lex::LineComment;
          commentLength_ = 0;
        } else if (c == '*') {
          lex_ = Lex::BlockComment;
          tokenLine_ = line_;
        } else {
          lex_ = Lex::Code;
          atLineStart_ = false;
          punct('/');
          code(c);
        }
        break;
      case Lex::LineComment:
        if (c == '\n') {
          lex_ = Lex::Code;
          endLineComment();
          code(c);
        } else if (commentLength_ < kCommentCapacity) {
          comment_[commentLength_++] = static_cast<char>(c);
        }
        break;
      case Lex::BlockComment:
        if (c == '*') lex_ = Lex::BlockStar;
        break;
      case Lex::BlockStar:
        if (c == '/') lex_ = Lex::Code;
        else if (c != '*') lex_ = Lex::BlockComment;
        break;
      case Lex::Quote:
        if (c == '\\') {
          lex_ = Lex::QuoteEscape;
        } else if (c == quote_) {
          lex_ = Lex::Code;
          token({Kind::Literal, quote_ == '"' ? "a string" : "a character literal", tokenLine_});
        } else if (c == '\n') {
          fail(tokenLine_, quote_ == '"' ? "a string that does not end on its line"
                                         : "a character literal that does not end on its line (a lone ')");
        }
        break;
      case Lex::QuoteEscape:
        lex_ = Lex::Quote;
        break;
    }
    if (c == '\n') ++line_;
  }

  void code(unsigned char c) {
    if (failed_) return;
    if (c == '\n') {
      atLineStart_ = true;
      inDirective_ = false;
      return;
    }
    if (isBlank(c)) return;
    const bool lineStart = atLineStart_;
    atLineStart_ = false;
    tokenLine_ = line_;
    if (startsIdentifier(c) || isDigit(c)) {
      lex_ = Lex::Word;
      wordIsNumber_ = isDigit(c);
      word_[0] = static_cast<char>(c);
      wordLength_ = 1;
    } else if (c == '/') {
      lex_ = Lex::Slash;
      atLineStart_ = lineStart;  // a comment before '#' still leaves a directive
    } else if (c == '"' || c == '\'') {
      lex_ = Lex::Quote;
      quote_ = c;
    } else if (c == '#' && lineStart) {
      if (mode_ != Mode::File) {
        fail(line_, "a preprocessor line inside the array that opens on line " + std::to_string(arrayLine_));
        return;
      }
      inDirective_ = true;
    } else if (c > 0x20 && c < 0x7F && !isStrayPrintable(c)) {
      punct(c);
    } else {
      char text[48];
      std::snprintf(text, sizeof text, "byte 0x%02X is not C source text", c);
      fail(line_, text);
    }
  }

  bool wordEndsWithExponent() const {
    if (wordLength_ == 0 || wordLength_ > kWordCapacity) return false;
    const char last = static_cast<char>(word_[wordLength_ - 1] | 0x20);
    return last == 'e' || last == 'p';
  }

  void endWord() {
    const std::size_t shown = std::min(wordLength_, kWordCapacity);
    token({wordIsNumber_ ? Kind::Number : Kind::Identifier, std::string_view(word_.data(), shown), tokenLine_});
  }

  void punct(unsigned char c) {
    punct_ = static_cast<char>(c);
    token({Kind::Punct, std::string_view(&punct_, 1), tokenLine_});
  }

  void endLineComment() {
    if (inDirective_ || mode_ != Mode::File || skipDepth_ > 0 || arrays_ > 0) return;
    long long width = 0, height = 0;
    if (declaredSize(std::string_view(comment_.data(), commentLength_), width, height)) {
      declaredWidth_ = width;
      declaredHeight_ = height;
      declaredLine_ = line_;
    }
  }

  void endOfText() {
    switch (lex_) {
      case Lex::Word:
        lex_ = Lex::Code;
        endWord();
        break;
      case Lex::Slash:
        lex_ = Lex::Code;
        punct('/');
        break;
      case Lex::LineComment:
        endLineComment();
        break;
      case Lex::BlockComment:
      case Lex::BlockStar:
        fail(tokenLine_, "a /* comment that never ends");
        return;
      case Lex::Quote:
      case Lex::QuoteEscape:
        fail(tokenLine_, quote_ == '"' ? "a string that never ends" : "a character literal that never ends");
        return;
      case Lex::Code:
        break;
    }
    if (!failed_ && mode_ != Mode::File)
      fail(line_, "the text ends inside the array that opens on line " + std::to_string(arrayLine_));
  }

  // Layer 3: tokens to values.
  void token(const Token& t) {
    if (failed_) return;
    if (mode_ != Mode::File) {
      arrayToken(t);
      return;
    }
    if (inDirective_) return;
    const char p = t.kind == Kind::Punct ? t.text[0] : '\0';
    if (skipDepth_ > 0) {  // in a function body or another non-array brace
      if (p == '{') ++skipDepth_;
      if (p == '}' && --skipDepth_ == 0) bracketSeen_ = afterEquals_ = false;
      return;
    }
    if (p == '{') {
      if (afterEquals_ && bracketSeen_) {
        startArray(t.line);
      } else if (externString_) {
        ++linkageDepth_;  // extern "C" { ... } holds file-scope declarations
      } else {
        skipDepth_ = 1;
      }
    } else if (p == '}') {
      if (linkageDepth_ > 0) --linkageDepth_;
      bracketSeen_ = false;
    } else if (p == '[') {
      bracketSeen_ = true;
    } else if (p == ';' || p == ',') {
      bracketSeen_ = false;
    }
    afterEquals_ = p == '=';
    externString_ = afterExtern_ && t.kind == Kind::Literal;
    afterExtern_ = t.kind == Kind::Identifier && t.text == "extern";
  }

  void startArray(std::uint64_t line) {
    if (arrays_ == 0 && declaredLine_ != 0 && (declaredWidth_ != width_ || declaredHeight_ != height_)) {
      fail(declaredLine_, "the text is for a " + std::to_string(declaredWidth_) + " x " +
                              std::to_string(declaredHeight_) + " picture; this one is " + std::to_string(width_) +
                              " x " + std::to_string(height_));
      return;
    }
    ++arrays_;
    arrayLine_ = line;
    mode_ = Mode::Value;
  }

  void arrayToken(const Token& t) {
    const char p = t.kind == Kind::Punct ? t.text[0] : '\0';
    if (p == '}') {
      mode_ = Mode::File;
      afterEquals_ = externString_ = afterExtern_ = false;
      return;
    }
    if (mode_ == Mode::Comma) {
      if (p == ',') mode_ = Mode::Value;
      else fail(t.line, "expected ',' or '}' after a value, found " + shown(t));
      return;
    }
    if (t.kind != Kind::Number) {
      fail(t.line, "expected a value, found " + shown(t));
      return;
    }
    const auto value = literalValue(t.text);
    if (!value || t.text.size() >= kWordCapacity) {
      fail(t.line, shown(t) + " is not a value: write hex (0xF800) or decimal, with an optional u");
      return;
    }
    if (*value > 0xFFFF) {
      fail(t.line, shown(t) + " is not a 16-bit value");
      return;
    }
    if (index_ >= total_) {
      fail(t.line, "the text holds more than the picture's " + std::to_string(total_) + " values");
      return;
    }
    const std::uint16_t expected = nextPixelValue();
    if (*value != expected) {
      fail(t.line, "value " + std::to_string(index_) + " (" + pixelAt(index_) + ") differs: expected " +
                       hex4(expected) + ", found " + hex4(static_cast<std::uint16_t>(*value)));
      return;
    }
    ++index_;
    mode_ = Mode::Comma;
  }

  static std::string shown(const Token& t) {
    if (t.kind == Kind::Literal) return std::string(t.text);
    // Appended piece by piece: GCC 12 at -O3 warns of an overlapping memcpy
    // (-Wrestrict) inside "'" + std::string(...), a false positive in its own
    // std::string (GCC bug 105329).
    std::string text = "'";
    text += t.text;
    text += t.text.size() >= kWordCapacity ? "...'" : "'";
    return text;
  }

  std::uint16_t nextPixelValue() {
    if (runAt_ == run_.size()) {
      run_ = picture_.NextPixels(kRunPixels);
      runAt_ = 0;
      // A source that ends before width x height pixels is broken.
      if (run_.size() < 3) throw std::runtime_error("the picture ends before its last pixel");
    }
    const std::uint8_t* pixel = run_.data() + runAt_;
    runAt_ += 3;
    return pixelValue(pixel, swap_);
  }

  std::string pixelAt(std::uint64_t index) const {
    const auto w = static_cast<std::uint64_t>(std::max(width_, 1));
    return "pixel " + std::to_string(index % w) + ", " + std::to_string(index / w);
  }

  PixelSource& picture_;
  const bool swap_;
  const int width_;
  const int height_;
  const std::uint64_t total_;
  std::span<const std::uint8_t> run_;
  std::size_t runAt_ = 0;

  bool failed_ = false;
  std::string message_;

  // Layer 1
  std::uint64_t offset_ = 0;
  std::size_t bomSeen_ = 0;
  bool pendingBackslash_ = false;
  bool pendingReturn_ = false;
  std::uint64_t line_ = 1;

  // Layer 2
  Lex lex_ = Lex::Code;
  bool atLineStart_ = true;
  bool inDirective_ = false;
  std::uint64_t tokenLine_ = 1;
  unsigned char quote_ = 0;
  std::array<char, kWordCapacity> word_{};
  std::size_t wordLength_ = 0;  // may pass the capacity; the rest is not kept
  bool wordIsNumber_ = false;
  char punct_ = 0;
  std::array<char, kCommentCapacity> comment_{};
  std::size_t commentLength_ = 0;

  // Layer 3
  Mode mode_ = Mode::File;
  std::uint64_t skipDepth_ = 0;
  std::uint64_t linkageDepth_ = 0;
  bool bracketSeen_ = false;
  bool afterEquals_ = false;
  bool afterExtern_ = false;
  bool externString_ = false;
  long long declaredWidth_ = 0;
  long long declaredHeight_ = 0;
  std::uint64_t declaredLine_ = 0;
  std::uint64_t arrays_ = 0;
  std::uint64_t arrayLine_ = 0;
  std::uint64_t index_ = 0;
};

ArrayTextChecker::ArrayTextChecker(PixelSource& picture, const ArrayOptions& options)
    : reader_(std::make_unique<Reader>(picture, options)) {}

ArrayTextChecker::~ArrayTextChecker() = default;

bool ArrayTextChecker::feed(std::string_view piece) { return reader_->feed(piece); }

CheckResult ArrayTextChecker::finish() { return reader_->finish(); }

CheckResult checkArrayText(PixelSource& picture, std::string_view text, const ArrayOptions& options) {
  ArrayTextChecker checker(picture, options);
  checker.feed(text);
  return checker.finish();
}

CheckResult checkArrayText(const Bitmap& picture, std::string_view text, const ArrayOptions& options) {
  BitmapRows pixels(picture);
  return checkArrayText(pixels, text, options);
}

}  // namespace bmp565
