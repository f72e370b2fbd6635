#include "check/array_check.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "check/c_tokens.h"
#include "check/picture_values.h"
#include "write/target_header.h"

namespace bmp565 {

namespace {

// 'text', built by appending: GCC 12 at -O3 sees a false overlap in
// "'" + std::string(...) (-Wrestrict).
std::string quoted(std::string_view text, bool cut = false) {
  std::string out;
  out.reserve(text.size() + 5);
  out += '\'';
  out.append(text);
  out.append(cut ? "...'" : "'");
  return out;
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

unsigned hexValue(unsigned char c) {
  if (isDigit(c)) return static_cast<unsigned>(c - '0');
  return (c | 0x20u) - 'a' + 10u;
}

// The value of an integer literal as the checker takes it, or nothing: hex
// in either case or decimal (no octal: a leading 0 with more digits), one
// optional u or U. Values past 16 bits come back as 0x10000, however many
// digits they have.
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

// The value of a macro's body that is one integer literal, hex or decimal,
// with any of the suffixes u, l, ll; nothing for anything else. Values past
// what 64 bits hold come back as the largest.
std::optional<std::uint64_t> macroNumber(std::string_view text) {
  while (!text.empty() && (text.back() == 'u' || text.back() == 'U' || text.back() == 'l' || text.back() == 'L'))
    text.remove_suffix(1);
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] | 0x20) == 'x';
  if (hex) text.remove_prefix(2);
  if (text.empty() || (!hex && text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const unsigned base = hex ? 16 : 10;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (hex ? !isHexDigit(u) : !isDigit(u)) return std::nullopt;
    const unsigned digit = hex ? hexValue(u) : static_cast<unsigned>(u - '0');
    value = value > (UINT64_MAX - digit) / base ? UINT64_MAX : value * base + digit;
  }
  return value;
}

// "logo" for a part "logo_3" of a split picture, with 3 in `index`.
std::optional<std::string_view> partStem(std::string_view name, std::uint64_t& index) {
  const std::size_t underscore = name.rfind('_');
  if (underscore == std::string_view::npos || underscore == 0 || underscore + 1 == name.size()) return std::nullopt;
  const std::string_view digits = name.substr(underscore + 1);
  if (digits.size() > 9 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  index = 0;
  for (const char c : digits) {
    if (!isDigit(static_cast<unsigned char>(c))) return std::nullopt;
    index = index * 10 + static_cast<unsigned>(c - '0');
  }
  return name.substr(0, underscore);
}

// The format a "// Format: NAME, ..." comment names; `text` follows the
// "//". A name the tool does not write is a comment like any other.
std::optional<PixelFormat> declaredFormat(std::string_view text) {
  constexpr std::string_view kLead = " Format: ";
  if (text.substr(0, kLead.size()) != kLead) return std::nullopt;
  text.remove_prefix(kLead.size());
  return pixelFormatNamed(text.substr(0, text.find_first_of(",. ")));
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

// Words before a declarator that say nothing of the element's type.
bool isQualifier(std::string_view w) {
  static constexpr std::string_view kWords[] = {
      "static", "const", "constexpr", "constinit", "extern", "volatile", "inline", "register", "thread_local",
      "_Thread_local", "__thread", "__flash", "__flash1", "__flash2", "__flash3", "__flash4", "__flash5",
      "__memx", "__extension__", "std", "PROGMEM", "__attribute__", "__attribute", "alignas", "_Alignas",
      "__declspec", "_Pragma", "typename"};
  return std::find(std::begin(kWords), std::end(kWords), w) != std::end(kWords);
}

// C's own words for a type: never an array's name.
bool isTypeKeyword(std::string_view w) {
  static constexpr std::string_view kWords[] = {"char", "short", "int", "long", "signed", "unsigned", "bool",
                                                "_Bool", "float", "double", "void", "wchar_t", "char8_t",
                                                "char16_t", "char32_t"};
  return std::find(std::begin(kWords), std::end(kWords), w) != std::end(kWords);
}

// The values an element type holds: every value of so many bits, or,
// for plain char, whatever the compiler makes of it.
constexpr int kPlainChar = -1;
constexpr int kUnknownType = -2;

int typeBits(const std::vector<std::string>& words) {
  static constexpr std::string_view kWide[] = {
      "uint16_t", "uint32_t", "uint64_t", "int32_t", "int64_t", "uint_least16_t", "uint_fast16_t",
      "uint_least32_t", "uint_fast32_t", "int_least32_t", "int_fast32_t", "uint_least64_t", "uint_fast64_t",
      "int_least64_t", "int_fast64_t", "uintmax_t", "intmax_t", "size_t", "uintptr_t", "word",
      "prog_uint16_t", "prog_uint32_t", "char16_t", "char32_t"};
  static constexpr std::string_view kByte[] = {"uint8_t", "uint_least8_t", "uint_fast8_t", "byte",
                                               "prog_uint8_t", "char8_t", "uint8"};
  static constexpr std::string_view kSignedByte[] = {"int8_t", "int_least8_t", "int_fast8_t", "prog_int8_t", "int8"};
  static constexpr std::string_view kSignedShort[] = {"int16_t", "int_least16_t", "int_fast16_t", "prog_int16_t"};
  static constexpr std::string_view kTruth[] = {"bool", "_Bool", "boolean"};
  const auto in = [](const auto& list, const std::string& w) {
    return std::find(std::begin(list), std::end(list), w) != std::end(list);
  };
  if (words.size() == 1) {
    const std::string& w = words[0];
    if (in(kWide, w)) return 16;
    if (in(kByte, w)) return 8;
    if (in(kSignedByte, w)) return 7;
    if (in(kSignedShort, w)) return 15;
    if (in(kTruth, w)) return 1;
    if (w == "prog_char") return kPlainChar;
  }
  bool isUnsigned = false, isSigned = false, isShort = false, isChar = false;
  for (const auto& w : words) {
    if (w == "unsigned") isUnsigned = true;
    else if (w == "signed") isSigned = true;
    else if (w == "short") isShort = true;
    else if (w == "char") isChar = true;
    else if (w != "long" && w != "int") return kUnknownType;
  }
  if (isChar) return isUnsigned ? 8 : isSigned ? 7 : kPlainChar;
  if (isShort) return isUnsigned ? 16 : 15;
  return 16;  // int, long and their unsigned kinds hold at least 16 bits
}

// Whether elements of the type named by `words` (qualifiers removed) hold
// every value up to 0xFFFF (`bytes` false) or 0xFF: empty when they do,
// else the reason.
std::string elementTypeProblem(const std::vector<std::string>& words, bool bytes) {
  if (words.empty()) return "has no element type";
  std::string type;
  for (const auto& w : words) type += (type.empty() ? "" : " ") + w;
  const int bits = typeBits(words);
  const int needed = bytes ? 8 : 16;
  if (bits >= needed) return {};
  const std::string values = bytes ? "byte values such as 0xFF" : "16-bit values such as 0xF800";
  if (bits == kUnknownType)
    return "has elements of type " + type + ", which this check does not know to hold " +
           (bytes ? "byte values (uint8_t, unsigned char do)" : "16-bit values (uint16_t, unsigned short, unsigned int do)");
  const std::string repair = bytes ? " (uint8_t, unsigned char do)" : "";
  if (bits == kPlainChar && bytes)
    return "has elements of type " + type + ", which is signed on many compilers and then cannot hold " + values +
           repair;
  return "has elements of type " + type + ", which cannot hold " + values + repair;
}

constexpr std::size_t kMaxMacros = 4096;
constexpr std::size_t kMaxArrayNames = 4096;
constexpr std::size_t kMaxNesting = 256;
constexpr std::size_t kMaxDeclarationWords = 16;

}  // namespace

// Reads the tokens of the text (c_tokens.h) for the preprocessor's groups
// and macros and the file's declarations, and compares the values of every
// array initializer with the picture's.
class ArrayTextChecker::Reader : public CTokenSink {
 public:
  Reader(PixelSource& picture, const ArrayOptions& options, const Reduction& reduction, std::optional<Library> library)
      : values_(picture, reduction, options.swapBytes, library),
        library_(library),
        swap_(options.swapBytes),
        width_(picture.Width()),
        height_(picture.Height()),
        total_(values_.count()),
        tokens_(*this) {}

  bool feed(std::string_view piece) { return tokens_.feed(piece); }

  CheckResult finish() {
    tokens_.finish();
    if (!tokens_.failed()) endOfText();
    if (tokens_.failed()) return {false, tokens_.message()};
    if (tokens_.offset() == 0) return {false, "the text is empty: no array to check"};
    if (arrays_ == 0) return {false, "no array found: the text has no initializer such as NAME[] = { ... }"};
    if (index_ < total_) {
      return {false, "the text ends after " + std::to_string(index_) + " " + unit() + "s; the picture has " +
                         std::to_string(total_) + inFormat() + " (the next is " + nextPlace(index_) + ")"};
    }
    if (const std::string problem = headerNumbersProblem(); !problem.empty()) return {false, problem};
    if (const std::string problem = lvglDescriptorProblem(); !problem.empty()) return {false, problem};
    std::string arrays = arrays_ > 1 ? ", in " + std::to_string(arrays_) + " arrays" : "";
    return {true, "all " + std::to_string(total_) + " " + unit() + "s match (" + std::to_string(width_) + " x " +
                      std::to_string(height_) + " pixels" + inFormat() +
                      (values_.alpha() != AlphaLayout::None ? ", with their alpha" : "") + arrays + ")"};
  }

  void token(const CToken& t) override {
    if (tokens_.failed()) return;
    if (t.directiveStart) {
      if (mode_ != Mode::File) {
        fail(t.line, "a preprocessor line inside the array that opens on line " + std::to_string(arrayLine_));
        return;
      }
      directive_ = Directive{};
      directive_.line = t.line;
      return;
    }
    if (t.inDirective) {
      directiveToken(t);
      return;
    }
    if (t.kind == CToken::Kind::LineEnd) return;
    if (t.kind == CToken::Kind::LineComment) {
      if (!skipping() && mode_ == Mode::File && skipDepth_ == 0 && arrays_ == 0) headerLine(t);
      return;
    }
    if (skipping()) return;
    if (mode_ != Mode::File) {
      arrayToken(t);
      return;
    }
    fileToken(t);
  }

 private:
  enum class Mode : std::uint8_t { File, Value, Comma };  // outside any array; in one, before a value or a comma
  // Where a file-scope declaration is: before or in a declarator, in a
  // non-array initializer, in an array's [ ], after them.
  enum class Phase : std::uint8_t { Declarator, Initializer, ArraySize, AfterArray, AfterArrayEquals };
  enum class Taken : std::uint8_t { No, Yes, Maybe };

  struct Group {
    bool dead;   // inside a skipped group: every branch is skipped
    Taken taken; // whether an earlier branch was taken
    bool live;   // this branch is read
  };

  struct Directive {
    std::uint64_t line = 0;
    std::string name;
    std::size_t count = 0;  // tokens after the name
    std::string first;      // the first of them
    bool firstIsNumber = false;
    std::string second;     // a #define's body, when it is one number
    bool secondIsNumber = false;
    long long braces = 0;   // { less } in a #define's body
  };

  struct Macro {
    bool body = false;
    bool unbalanced = false;
    std::uint64_t line = 0;
    std::optional<std::uint64_t> number;  // a body of one integer literal
  };

  void fail(std::uint64_t line, const std::string& why) { tokens_.fail(line, why); }

  bool skipping() const { return !groups_.empty() && !groups_.back().live; }

  // ---- The preprocessor: groups and macros

  void directiveToken(const CToken& t) {
    if (t.kind == CToken::Kind::LineEnd) {
      endDirective();
      return;
    }
    if (t.kind == CToken::Kind::LineComment) return;
    if (directive_.name.empty() && directive_.count == 0 && t.kind == CToken::Kind::Identifier) {
      directive_.name = std::string(t.text);
      return;
    }
    if (directive_.name.empty()) directive_.name = "?";
    if (directive_.count == 0) {
      directive_.first = std::string(t.text);
      directive_.firstIsNumber = t.kind == CToken::Kind::Number;
    }
    if (directive_.count == 1 && directive_.name == "define") {
      directive_.second = std::string(t.text);
      directive_.secondIsNumber = t.kind == CToken::Kind::Number && !t.truncated;
    }
    if (directive_.name == "define" && directive_.count > 0 && t.kind == CToken::Kind::Punct) {
      if (t.text == "{") ++directive_.braces;
      if (t.text == "}") --directive_.braces;
    }
    ++directive_.count;
  }

  // The value of "#if N" or "#elif N", when N is a plain integer literal.
  std::optional<bool> condition() const {
    if (directive_.count != 1 || !directive_.firstIsNumber) return std::nullopt;
    std::string_view text = directive_.first;
    while (!text.empty() && (text.back() == 'u' || text.back() == 'U' || text.back() == 'l' || text.back() == 'L'))
      text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    std::string_view digits = text;
    if (text.size() > 2 && text[0] == '0' && (text[1] | 0x20) == 'x') digits = text.substr(2);
    bool zero = true;
    for (const char c : digits) {
      if (!isHexDigit(static_cast<unsigned char>(c))) return std::nullopt;
      if (c != '0') zero = false;
    }
    return !zero;
  }

  void endDirective() {
    const std::string& name = directive_.name;
    const std::uint64_t line = directive_.line;
    if (name == "if" || name == "ifdef" || name == "ifndef") {
      if (groups_.size() >= kMaxNesting) {
        fail(line, "#if groups nested more than " + std::to_string(kMaxNesting) + " deep");
        return;
      }
      if (skipping()) {
        groups_.push_back({true, Taken::Yes, false});
      } else {
        const auto value = name == "if" ? condition() : std::nullopt;
        if (!value) groups_.push_back({false, Taken::Maybe, true});
        else groups_.push_back({false, *value ? Taken::Yes : Taken::No, *value});
      }
    } else if (name == "elif" || name == "elifdef" || name == "elifndef" || name == "else") {
      if (groups_.empty()) {
        fail(line, "#" + name + " without #if");
        return;
      }
      Group& g = groups_.back();
      if (!g.dead) {
        if (g.taken == Taken::Yes) {
          g.live = false;
        } else if (name == "else") {
          g.live = true;
          g.taken = Taken::Yes;
        } else {
          const auto value = name == "elif" ? condition() : std::nullopt;
          if (!value) {
            g.live = true;
            g.taken = Taken::Maybe;
          } else {
            g.live = *value;
            if (*value) g.taken = Taken::Yes;
          }
        }
      }
    } else if (name == "endif") {
      if (groups_.empty()) {
        fail(line, "#endif without #if");
        return;
      }
      groups_.pop_back();
    } else if (name == "define" && !skipping() && directive_.count > 0) {
      if (macros_.size() >= kMaxMacros && !macros_.contains(directive_.first)) {
        fail(line, "more than " + std::to_string(kMaxMacros) + " macros");
        return;
      }
      Macro& m = macros_[directive_.first];
      m.body = m.body || directive_.count > 1;
      m.unbalanced = m.unbalanced || directive_.braces != 0;
      m.line = line;
      m.number = directive_.count == 2 && directive_.secondIsNumber ? macroNumber(directive_.second) : std::nullopt;
    } else if (name == "undef" && !skipping() && directive_.count > 0) {
      macros_.erase(directive_.first);
    }
    tokens_.setSkipping(skipping());
    directive_ = Directive{};
  }

  // A name the preprocessor would replace: refused where it could change
  // the arrays, since it is not expanded here. True when the token is to be
  // passed over (a macro with an empty body).
  bool macroUse(const CToken& t, bool inBraces) {
    if (t.kind != CToken::Kind::Identifier) return false;
    const auto found = macros_.find(std::string(t.text));
    if (found == macros_.end()) return false;
    const Macro& m = found->second;
    if (inBraces) {
      if (m.unbalanced)
        fail(t.line, quoted(t.text) + " is a macro with unbalanced braces (defined on line " +
                         std::to_string(m.line) + "); this check does not expand macros");
      return false;
    }
    // PROGMEM is often given a body for one compiler and none for another;
    // either way it places the array and leaves its values alone.
    if (!m.body || t.text == "PROGMEM") return true;
    fail(t.line, quoted(t.text) + " is a macro (defined on line " + std::to_string(m.line) +
                     "); this check does not expand macros outside function bodies");
    return false;
  }

  // The comments the tool writes above the array: the picture's size and
  // its pixel format.
  void headerLine(const CToken& t) {
    long long width = 0, height = 0;
    if (declaredSize(t.text, width, height)) {
      declaredWidth_ = width;
      declaredHeight_ = height;
      declaredLine_ = t.line;
    }
    if (const auto format = declaredFormat(t.text)) {
      declaredFormat_ = *format;
      formatLine_ = t.line;
    }
  }

  void endOfText() {
    if (mode_ != Mode::File) {
      fail(tokens_.line(), "the text ends inside the array that opens on line " + std::to_string(arrayLine_));
      return;
    }
    if (!groups_.empty()) fail(tokens_.line(), "the text ends inside an #if group");
  }

  // ---- File-scope declarations

  void resetDeclaration() {
    phase_ = Phase::Declarator;
    words_.clear();
    wordsOverflow_ = false;
    frozen_ = false;
    typeProblem_.clear();
    functionDeclarator_ = false;
    newDeclarator();
    namespacePending_ = afterExtern_ = externString_ = false;
  }

  void newDeclarator() {
    pointer_ = false;
    dimensions_ = 0;
    sizeState_ = SizeState::None;
    sizeValue_ = 0;
    arrayName_.clear();
  }

  // The declaration's specifiers end here; `withName`: its last word is the
  // first declarator's name.
  void freeze(bool withName) {
    frozen_ = true;
    std::vector<std::string> type;
    for (const auto& w : words_)
      if (!isQualifier(w)) type.push_back(w);
    // A declaration without a name ("unsigned char [] = { ... }", as the
    // tool writes when given no name) ends with its type.
    named_ = withName && type.size() > 1 && !isTypeKeyword(type.back());
    if (named_) type.pop_back();
    typeProblem_ = wordsOverflow_ ? "has a declaration this check cannot read" : elementTypeProblem(type, values_.bytes());
  }

  void fileToken(const CToken& t) {
    const char p = t.kind == CToken::Kind::Punct ? t.text[0] : '\0';
    if (skipDepth_ > 0) {  // in a function body or another non-array brace
      macroUse(t, true);
      noteDesignator(t, p);
      if (p == '{') ++skipDepth_;
      if (p == '}' && --skipDepth_ == 0 && bodyEndsDeclaration_) resetDeclaration();
      return;
    }
    if (macroUse(t, false) || tokens_.failed()) return;
    const bool afterIdentifier = lastWasIdentifier_;
    const bool afterCloseBracket = lastWasCloseBracket_;
    lastWasIdentifier_ = t.kind == CToken::Kind::Identifier;
    lastWasCloseBracket_ = p == ']';

    if (p == '{' && parenDepth_ == 0 && bracketDepth_ == 0 &&
        (phase_ == Phase::AfterArray || phase_ == Phase::AfterArrayEquals)) {
      startArray(t.line);
      return;
    }
    if (p == '{') {
      if ((externString_ || namespacePending_) && parenDepth_ == 0 && bracketDepth_ == 0) {
        ++scopeDepth_;  // extern "C" { ... } and namespaces hold file-scope declarations
        resetDeclaration();
      } else {
        skipDepth_ = 1;
        bodyEndsDeclaration_ = functionDeclarator_ && phase_ == Phase::Declarator;
      }
      return;
    }
    if (p == '}') {
      if (scopeDepth_ > 0) --scopeDepth_;
      resetDeclaration();
      return;
    }
    if (p == '(') {
      if (parenDepth_++ == 0 && bracketDepth_ == 0 && phase_ == Phase::Declarator) {
        const bool attribute = !words_.empty() && afterIdentifier && isQualifier(words_.back());
        if (!attribute && !frozen_ && afterIdentifier) {
          freeze(true);
          functionDeclarator_ = true;
        } else if (frozen_ && afterIdentifier) {
          functionDeclarator_ = true;
        }
      }
      return;
    }
    if (p == ')') {
      if (parenDepth_ > 0) --parenDepth_;
      return;
    }
    if (parenDepth_ > 0) return;

    if (p == '[') {
      if (bracketDepth_++ > 0) return;
      if (phase_ == Phase::Declarator && afterIdentifier) {
        const bool first = !frozen_;
        if (first) freeze(true);
        arrayName_ = !first ? lastIdentifier_ : named_ ? words_.back() : "";
        dimensions_ = 1;
        sizeState_ = SizeState::None;
        phase_ = Phase::ArraySize;
      } else if (phase_ == Phase::AfterArray && afterCloseBracket) {
        ++dimensions_;
        phase_ = Phase::ArraySize;
      }
      return;
    }
    if (bracketDepth_ > 0) {
      if (p == ']') {
        if (--bracketDepth_ == 0 && phase_ == Phase::ArraySize) phase_ = Phase::AfterArray;
        else lastWasCloseBracket_ = false;
        return;
      }
      if (bracketDepth_ == 1 && phase_ == Phase::ArraySize) {
        if (sizeState_ == SizeState::None && t.kind == CToken::Kind::Number) {
          sizeState_ = SizeState::Number;
          sizeValue_ = literalValue(t.text).value_or(0x10000);
          if (t.truncated || !literalValue(t.text)) sizeState_ = SizeState::Unknown;
        } else {
          sizeState_ = SizeState::Unknown;
        }
      }
      return;
    }

    if (t.kind == CToken::Kind::Identifier) lastIdentifier_ = std::string(t.text);
    switch (p) {
      case ';':
        resetDeclaration();
        return;
      case ',':
        if (!frozen_) freeze(true);
        phase_ = Phase::Declarator;
        newDeclarator();
        return;
      case '=':
        if (phase_ == Phase::Declarator) {
          if (!frozen_) freeze(true);
          phase_ = Phase::Initializer;
        } else if (phase_ == Phase::AfterArray) {
          phase_ = Phase::AfterArrayEquals;
        }
        return;
      case '*':
      case '&':
        if (phase_ == Phase::Declarator) {
          if (!frozen_) freeze(false);
          pointer_ = true;
        }
        return;
      default:
        break;
    }
    if (phase_ == Phase::AfterArrayEquals) {
      phase_ = Phase::Initializer;  // an array given something other than braces
      return;
    }
    if (phase_ != Phase::Declarator) return;
    if (t.kind == CToken::Kind::Identifier) {
      if (t.text == "namespace") namespacePending_ = true;
      afterExtern_ = t.text == "extern";
      if (!frozen_) {
        if (words_.size() < kMaxDeclarationWords) words_.emplace_back(t.text);
        else wordsOverflow_ = true;
      }
      externString_ = false;
      return;
    }
    externString_ = afterExtern_ && t.kind == CToken::Kind::Literal;
    afterExtern_ = false;
  }

  void startArray(std::uint64_t line) {
    if (arrays_ == 0 && formatLine_ != 0 && declaredFormat_ != values_.format()) {
      const std::string says(formatInfo(declaredFormat_).name);
      fail(formatLine_, "the text is in the " + says + " format; this check is for " +
                            std::string(formatInfo(values_.format()).name) + " (check it with --format " + says + ")");
      return;
    }
    if (arrays_ == 0 && declaredLine_ != 0 && (declaredWidth_ != width_ || declaredHeight_ != height_)) {
      fail(declaredLine_, "the text is for a " + std::to_string(declaredWidth_) + " x " +
                              std::to_string(declaredHeight_) + " picture; this one is " + std::to_string(width_) +
                              " x " + std::to_string(height_));
      return;
    }
    const std::string name = arrayName_.empty() ? "the array" : quoted(arrayName_);
    if (pointer_) return fail(line, name + " is an array of pointers, not of values");
    if (dimensions_ > 1) return fail(line, name + " has " + std::to_string(dimensions_) +
                                               " dimensions; this check reads arrays of one");
    if (!typeProblem_.empty()) return fail(line, name + " " + typeProblem_);
    if (sizeState_ == SizeState::Unknown)
      return fail(line, "the size of " + name + " is not a number this check can read; write [] or [N]");
    ++arrays_;
    arrayLine_ = line;
    arrayFirst_ = index_;
    mode_ = Mode::Value;
  }

  void endArray(std::uint64_t line) {
    mode_ = Mode::File;
    phase_ = Phase::Initializer;
    const std::uint64_t count = index_ - arrayFirst_;
    notePart(count);
    if (sizeState_ == SizeState::Number && count != sizeValue_) {
      fail(line, quoted(arrayName_) + " is declared with " + std::to_string(sizeValue_) + " elements, and its braces hold " +
                     std::to_string(count) + " values" +
                     (count < sizeValue_ ? " (the compiler fills the rest with 0)" : " (the compiler keeps only the first)"));
    }
  }

  void arrayToken(const CToken& t) {
    if (t.kind == CToken::Kind::LineEnd || t.kind == CToken::Kind::LineComment) return;
    const char p = t.kind == CToken::Kind::Punct ? t.text[0] : '\0';
    if (p == '}') {
      endArray(t.line);
      return;
    }
    if (mode_ == Mode::Comma) {
      if (p == ',') mode_ = Mode::Value;
      else fail(t.line, "expected ',' or '}' after a value, found " + shown(t));
      return;
    }
    if (t.kind != CToken::Kind::Number) {
      fail(t.line, "expected a value, found " + shown(t));
      return;
    }
    const auto value = literalValue(t.text);
    const std::string tooLarge =
        values_.maxValue() == 0xFFu ? " is not a byte value (0 to 0xFF)" : " is not a 16-bit value";
    if (!value || t.truncated) {
      if (value && *value > values_.maxValue()) fail(t.line, shown(t) + tooLarge);
      else fail(t.line, shown(t) + " is not a value: write hex (" + (values_.bytes() ? "0xA5" : "0xF800") +
                            ") or decimal, with an optional u");
      return;
    }
    if (*value > values_.maxValue()) {
      fail(t.line, shown(t) + tooLarge);
      return;
    }
    if (index_ >= total_) {
      fail(t.line, "the text holds more than the picture's " + std::to_string(total_) + " " + unit() + "s" + inFormat());
      return;
    }
    const unsigned expected = values_.next();
    if (*value != expected) {
      fail(t.line, unit() + " " + std::to_string(index_) + " (" + values_.place(index_) + ") differs: expected " +
                       values_.hex(expected) + ", found " + values_.hex(*value));
      return;
    }
    ++index_;
    mode_ = Mode::Comma;
  }

  // ---- The numbers a target header's code reads beside the values

  // A run of arrays NAME_0, NAME_1, ... is a picture in parts: the code of
  // a --target avr header finds a value's part and place by the part's
  // size, so every part but the last must hold exactly that many, the last
  // no more.
  void notePart(std::uint64_t count) {
    if (arrayNames_.size() < kMaxArrayNames) arrayNames_.insert(arrayName_);
    std::uint64_t index = 0;
    const auto stem = partStem(arrayName_, index);
    if (stem && index > 0 && index == lastPart_.index + 1 && *stem == partsStem_) {
      if (lastPart_.count != partSize() && partFault_.name.empty()) partFault_ = lastPart_;
      partsAfterFirst_ = true;
    } else {
      partsStem_ = stem && index == 0 ? std::string(*stem) : std::string();
      partsAfterFirst_ = false;
    }
    lastPart_ = {arrayName_, index, count, arrayLine_};
    if (!partsStem_.empty() && partsAfterFirst_ && count > partSize() && partFault_.name.empty()) partFault_ = lastPart_;
    if (!partsStem_.empty() && partsAfterFirst_ && splitStems_.size() < kMaxArrayNames) splitStems_.insert(partsStem_);
  }

  // The values (or bytes) in each part of a split --target avr picture.
  std::uint64_t partSize() const {
    if (!values_.bytes()) return kAvrPartPixels;
    return values_.format() == PixelFormat::Rgb888 ? 3 * kAvrPartPixels : 2 * kAvrPartPixels;
  }

  // NAME_WIDTH and NAME_HEIGHT, for an array NAME, NAME_map or parts NAME_0...: the
  // code that reads a pixel takes the picture's size (and so the rows'
  // padding) from them. Empty when they agree with the picture or are not
  // there.
  std::string headerNumbersProblem() const {
    std::vector<std::string> stems;
    for (const auto& name : arrayNames_) {
      stems.push_back(name);
      // LVGL's data NAME_map, beside its descriptor NAME (bmp565 --for).
      if (name.size() > 4 && name.ends_with("_map")) stems.push_back(name.substr(0, name.size() - 4));
      std::uint64_t index = 0;
      if (const auto stem = partStem(name, index); stem && index == 0) stems.emplace_back(*stem);
    }
    std::sort(stems.begin(), stems.end());
    for (const auto& stem : stems) {
      for (const bool wide : {true, false}) {
        const std::string macro = stem + (wide ? "_WIDTH" : "_HEIGHT");
        const auto found = macros_.find(macro);
        if (found == macros_.end()) continue;
        const Macro& m = found->second;
        const std::string where = "line " + std::to_string(m.line) + ": ";
        const long long size = wide ? width_ : height_;
        if (!m.number)
          return where + macro + " is not a number this check can read; the code that reads a pixel uses it";
        if (*m.number != static_cast<std::uint64_t>(size))
          return where + macro + " is " + std::to_string(*m.number) + ", and the picture is " + std::to_string(size) +
                 (wide ? " pixels wide" : " pixels high") + "; the code that reads a pixel uses " + macro;
      }
    }
    // TFT_eSPI skips the pixels of NAME_TRANSPARENT's value.
    if (values_.alpha() == AlphaLayout::Key) {
      bool found = false;
      for (const auto& stem : stems) {
        const auto macro = macros_.find(stem + "_TRANSPARENT");
        if (macro == macros_.end()) continue;
        found = true;
        const Macro& m = macro->second;
        if (!m.number || *m.number != values_.key())
          return "line " + std::to_string(m.line) + ": " + stem + "_TRANSPARENT is not " + values_.hex(values_.key()) +
                 ", the value the transparent pixels hold; TFT_eSPI skips the pixels of its value";
      }
      if (!found)
        return "no NAME_TRANSPARENT: TFT_eSPI draws the transparent pixels unless it is given their value";
    }
    // Parts of other sizes are a hand-made text's own business; bmp565's
    // header (its guard BMP565_NAME_H) reads them by the size it wrote.
    const std::string split = stemOfPart(partFault_.name);
    if (!partFault_.name.empty() && splitStems_.contains(split) && macros_.contains("BMP565_" + split + "_H"))
      return "line " + std::to_string(partFault_.line) + ": " + quoted(partFault_.name) + " holds " +
             std::to_string(partFault_.count) + " " + unit() + "s; every part of a picture but the last holds " +
             std::to_string(partSize()) + " (the last no more), as the code that reads a pixel counts them";
    return {};
  }

  // LVGL's descriptor (bmp565 --for lvgl8|lvgl9) is no array, but LVGL
  // draws by its numbers: ".w = 37" and the like, inside the braces that are
  // otherwise skipped, are noted, the first of each name.
  void noteDesignator(const CToken& t, char p) {
    if (!library_ || !isLvgl(*library_)) return;
    switch (designator_) {
      case Designator::None:
        if (p == '.') designator_ = Designator::Dot;
        return;
      case Designator::Dot:
        designator_ = t.kind == CToken::Kind::Identifier ? Designator::Name : Designator::None;
        if (designator_ == Designator::Name) designatorName_ = std::string(t.text);
        return;
      case Designator::Name:
        designator_ = p == '=' ? Designator::Equals : p == '.' ? Designator::Dot : Designator::None;
        return;
      case Designator::Equals:
        if ((t.kind == CToken::Kind::Number || t.kind == CToken::Kind::Identifier) && !t.truncated &&
            fields_.size() < kMaxFields)
          fields_.emplace(designatorName_, Field{std::string(t.text), t.line});
        designator_ = p == '.' ? Designator::Dot : Designator::None;
        return;
    }
  }

  // The descriptor's numbers against the picture's, where it has them.
  std::string lvglDescriptorProblem() const {
    if (!library_ || !isLvgl(*library_) || fields_.empty()) return {};
    const PixelFormat format = values_.format();
    const bool nine = *library_ == Library::Lvgl9;
    std::vector<std::pair<std::string, std::string>> expected = {
        {"cf", lvglFormat(*library_, format, swap_, values_.alpha()).name},
        {"w", std::to_string(width_)},
        {"h", std::to_string(height_)},
        {"data_size", std::to_string(libraryDataBytes(*library_, format, width_, height_, values_.alpha()))},
    };
    if (nine) {
      expected.emplace_back("stride",
                            std::to_string(lvglStride(format, static_cast<std::uint64_t>(width_), values_.alpha())));
      expected.emplace_back("magic", "LV_IMAGE_HEADER_MAGIC");
    }
    for (const auto& [name, value] : expected) {
      const auto found = fields_.find(name);
      if (found == fields_.end()) return "the descriptor has no ." + name + "; LVGL reads it";
      const auto number = literalValue(found->second.value);
      const auto wanted = literalValue(value);
      if (number && wanted ? *number != *wanted : found->second.value != value)
        return "line " + std::to_string(found->second.line) + ": the descriptor's ." + name + " is " +
               found->second.value + ", and the picture's is " + value + "; LVGL draws by it";
    }
    return {};
  }

  static std::string stemOfPart(const std::string& name) {
    std::uint64_t index = 0;
    const auto stem = partStem(name, index);
    return stem ? std::string(*stem) : std::string();
  }

  static std::string shown(const CToken& t) {
    if (t.kind == CToken::Kind::Literal) return std::string(t.text);
    return quoted(t.text, t.truncated);
  }

  // What the text holds: 16-bit values, or a byte format's bytes.
  std::string unit() const { return values_.bytes() ? "byte" : "value"; }
  std::string inFormat() const {
    return values_.bytes() ? " in " + std::string(formatInfo(values_.format()).name) : "";
  }
  std::string nextPlace(std::uint64_t index) const {
    return values_.bytes() ? "byte " + std::to_string(index) + ": " + values_.place(index) : values_.place(index);
  }

  PictureValues values_;
  const std::optional<Library> library_;
  const bool swap_;
  // LVGL's descriptor: its designators' values, as written.
  enum class Designator : std::uint8_t { None, Dot, Name, Equals };
  struct Field {
    std::string value;
    std::uint64_t line;
  };
  static constexpr std::size_t kMaxFields = 64;
  Designator designator_ = Designator::None;
  std::string designatorName_;
  std::unordered_map<std::string, Field> fields_;
  const int width_;
  const int height_;
  const std::uint64_t total_;
  CTokenizer tokens_;

  // The preprocessor
  Directive directive_;
  std::vector<Group> groups_;
  std::unordered_map<std::string, Macro> macros_;

  // Declarations
  enum class SizeState : std::uint8_t { None, Number, Unknown };
  Mode mode_ = Mode::File;
  Phase phase_ = Phase::Declarator;
  std::uint64_t skipDepth_ = 0;
  bool bodyEndsDeclaration_ = false;
  std::uint64_t scopeDepth_ = 0;
  std::uint64_t parenDepth_ = 0;
  std::uint64_t bracketDepth_ = 0;
  std::vector<std::string> words_;
  bool wordsOverflow_ = false;
  bool frozen_ = false;
  bool named_ = false;
  std::string typeProblem_;
  bool functionDeclarator_ = false;
  bool pointer_ = false;
  std::uint64_t dimensions_ = 0;
  SizeState sizeState_ = SizeState::None;
  std::uint64_t sizeValue_ = 0;
  std::string arrayName_;
  std::string lastIdentifier_;
  bool lastWasIdentifier_ = false;
  bool lastWasCloseBracket_ = false;
  bool namespacePending_ = false;
  bool afterExtern_ = false;
  bool externString_ = false;

  // The size and format lines, and the values
  PixelFormat declaredFormat_ = PixelFormat::Rgb565;
  std::uint64_t formatLine_ = 0;
  long long declaredWidth_ = 0;
  long long declaredHeight_ = 0;
  std::uint64_t declaredLine_ = 0;
  std::uint64_t arrays_ = 0;
  std::uint64_t arrayLine_ = 0;
  std::uint64_t arrayFirst_ = 0;
  std::uint64_t index_ = 0;

  // The arrays' names and their parts' counts
  struct Part {
    std::string name;
    std::uint64_t index = 0;
    std::uint64_t count = 0;
    std::uint64_t line = 0;
  };
  std::unordered_set<std::string> arrayNames_;
  std::string partsStem_;
  bool partsAfterFirst_ = false;
  Part lastPart_;
  Part partFault_;
  std::unordered_set<std::string> splitStems_;
};

ArrayTextChecker::ArrayTextChecker(PixelSource& picture, const ArrayOptions& options, const Reduction& reduction,
                                   std::optional<Library> library)
    : reader_(std::make_unique<Reader>(picture, options, reduction, library)) {}

ArrayTextChecker::~ArrayTextChecker() = default;

bool ArrayTextChecker::feed(std::string_view piece) { return reader_->feed(piece); }

CheckResult ArrayTextChecker::finish() { return reader_->finish(); }

CheckResult checkArrayText(PixelSource& picture, std::string_view text, const ArrayOptions& options,
                           const Reduction& reduction, std::optional<Library> library) {
  ArrayTextChecker checker(picture, options, reduction, library);
  checker.feed(text);
  return checker.finish();
}

CheckResult checkArrayText(const Bitmap& picture, std::string_view text, const ArrayOptions& options,
                           const Reduction& reduction, std::optional<Library> library) {
  BitmapRows pixels(picture);
  return checkArrayText(pixels, text, options, reduction, library);
}

}  // namespace bmp565
