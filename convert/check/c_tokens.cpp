/*
 * Reads C or C++ text byte by byte through a chain of stages, each feeding the next: feed drops a
 * leading UTF-8 mark, lineBreaks turns CR and CRLF into one '\n', splice joins backslash-newline
 * pairs, and take runs the trigraph check and the lexer state machine held in lex_. Finished
 * tokens go through emit or punct to the sink. All state lives in members between calls, so a
 * token may straddle any two pieces. The first failure, from the lexer or from the sink through
 * fail, stops further output; finish must follow the last piece to close the open token and add a
 * final LineEnd.
 */
#include "check/c_tokens.h"

#include <cstdio>

namespace bmp565 {

namespace {

// The UTF-8 byte order mark; bomSeen_ counts how many of its bytes opened the text.
constexpr std::array<unsigned char, 3> kBom{0xEF, 0xBB, 0xBF};

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool startsIdentifier(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool inIdentifier(unsigned char c) { return startsIdentifier(c) || isDigit(c); }

// What GCC lets stand between a backslash and the line break it splices
// (it warns, and splices).
bool isSpliceBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

// The printable characters that are not C source outside comments and
// literals. Control characters and bytes past ASCII are not either.
bool isStrayPrintable(unsigned char c) { return c == '@' || c == '`'; }

bool isTrigraphEnd(unsigned char c) {
  switch (c) {
    case '=': case '/': case '\'': case '(': case ')': case '!': case '<': case '>': case '-':
      return true;
    default:
      return false;
  }
}

// The prefixes of a raw string literal.
bool isRawPrefix(std::string_view word) {
  return word == "R" || word == "LR" || word == "uR" || word == "UR" || word == "u8R";
}

constexpr const char* kTrigraphModes = "trigraphs are on with -std=c99, -std=c++11 or -trigraphs and off by default";

}  // namespace

// Keeps only the first failure, so a later fail from the sink or the lexer cannot replace the
// message that stopped the reading.
void CTokenizer::fail(std::uint64_t line, const std::string& why) {
  if (failed_) return;
  failed_ = true;
  message_ = "line " + std::to_string(line) + ": " + why;
}

// offset_ counts each input byte, mark bytes included, and is not advanced when held mark bytes
// are replayed.
bool CTokenizer::feed(std::string_view piece) {
  for (const char ch : piece) {
    if (failed_) break;
    const auto c = static_cast<unsigned char>(ch);
    // A byte belongs to the mark only while every earlier byte did too (bomSeen_ == offset_) and
    // it matches the mark's byte at the same place.
    if (offset_ < kBom.size() && bomSeen_ == offset_ && c == kBom[offset_]) {
      ++bomSeen_;  // an editor's UTF-8 mark at the very start
      ++offset_;
      continue;
    }
    // Example: EF BB 41 replays EF and BB as text before 41 goes on; setting bomSeen_ to 3 keeps
    // this from running again.
    if (bomSeen_ > 0 && bomSeen_ < kBom.size() && bomSeen_ == offset_) {
      // A start that looked like a mark and was not: its bytes are text.
      const std::size_t seen = bomSeen_;
      bomSeen_ = kBom.size();
      for (std::size_t i = 0; i < seen; ++i) lineBreaks(kBom[i]);
    }
    ++offset_;
    lineBreaks(c);
  }
  return !failed_;
}

// LF, CRLF and a lone CR each end a line, as in GCC.
void CTokenizer::lineBreaks(unsigned char c) {
  // A CR becomes '\n' at once; afterReturn_ then swallows one LF right after it, so CRLF yields a
  // single line break.
  if (c == '\r') {
    afterReturn_ = true;
    splice('\n');
    return;
  }
  if (c == '\n' && afterReturn_) {
    afterReturn_ = false;
    return;
  }
  afterReturn_ = false;
  splice(c);
}

void CTokenizer::splice(unsigned char c) {
  // In a raw string every byte, backslash included, goes straight to the lexer until raw_ is
  // cleared at the closing quote.
  if (raw_) {
    take(c);
    return;
  }
  if (pendingBackslash_) {
    // A spliced line break never reaches take, so line_ is counted here instead.
    if (c == '\n') {
      pendingBackslash_ = false;
      blankCount_ = 0;
      ++line_;
      return;
    }
    if (isSpliceBlank(c)) {
      // Only their presence matters (inside a literal or a comment); a
      // few are kept.
      if (blankCount_ < blanks_.size()) blanks_[blankCount_++] = static_cast<char>(c);
      return;
    }
    // Any other character shows the backslash was no splice: it and its kept blanks go to the
    // lexer first, then c goes on below, where another backslash may start a new wait.
    flushBackslash();
  }
  if (c == '\\') {
    pendingBackslash_ = true;
    blankCount_ = 0;
    return;
  }
  take(c);
}

void CTokenizer::flushBackslash() {
  pendingBackslash_ = false;
  take('\\');
  // Only the first 16 blanks were kept, so a longer run reaches the lexer shortened.
  for (std::size_t i = 0; i < blankCount_; ++i) take(static_cast<unsigned char>(blanks_[i]));
  blankCount_ = 0;
}

// Whether this character makes the text mean one thing with trigraphs and
// another without; `lex_` is still the state before it.
void CTokenizer::trigraphCheck(unsigned char c) {
  if (watchCommentEnd_) {
    watchCommentEnd_ = false;
    if (c == '/' && (lex_ == Lex::BlockComment || lex_ == Lex::BlockStar)) {
      fail(trigraphLine_, "*?\?/ at the end of the line ends the /* comment when trigraphs are on and not otherwise (" +
                              std::string(kTrigraphModes) + ")");
      return;
    }
  }
  if (trigraphSplice_) {
    if (isSpliceBlank(c)) return;
    trigraphSplice_ = false;
    if (c == '\n') {
      if (lex_ == Lex::LineComment) {
        fail(trigraphLine_, "?\?/ at the end of the line joins the next line to the comment when trigraphs are on and "
                            "not otherwise (" + std::string(kTrigraphModes) + ")");
        return;
      }
      if (trigraphSpliceStar_) watchCommentEnd_ = true;
    }
  }
  // before2_ and before1_ are the two characters taken before c, after splicing, so a trigraph
  // split by a backslash-newline still counts.
  if (before2_ != '?' || before1_ != '?' || !isTrigraphEnd(c)) return;
  const std::string trigraph = std::string("??") + static_cast<char>(c);
  switch (lex_) {
    case Lex::LineComment:
    case Lex::BlockComment:
    case Lex::BlockStar:
      if (c == '/') {
        trigraphSplice_ = true;
        trigraphSpliceStar_ = lex_ != Lex::LineComment && before3_ == '*';
        trigraphLine_ = line_;
      }
      return;
    case Lex::Quote:
    case Lex::QuoteEscape:
      if (c == '/' || (c == '\'' && quote_ == '\''))
        fail(line_, "the trigraph " + trigraph + " inside a literal is " + (c == '/' ? "a backslash" : "a ^") +
                        " when trigraphs are on and not otherwise (" + kTrigraphModes + ")");
      return;
    // Trigraphs have no effect inside a raw string, so nothing there is checked.
    case Lex::RawDelimiter:
    case Lex::RawBody:
      return;
    // Anywhere else a trigraph reads as a different punctuator than its three characters, so any
    // one fails.
    default:
      fail(line_, "the trigraph " + trigraph + " means one thing when trigraphs are on and another when off (" +
                      kTrigraphModes + ")");
  }
}

void CTokenizer::take(unsigned char c) {
  if (failed_) return;
  // The check is skipped in a raw string, but the history of characters below still advances.
  if (lex_ != Lex::RawDelimiter && lex_ != Lex::RawBody) {
    trigraphCheck(c);
    if (failed_) return;
  }
  switch (lex_) {
    case Lex::Code:
      code(c);
      break;
    case Lex::Word:
      // word_ keeps the first 40 characters; wordLength_ goes on counting so endWord can flag the
      // token truncated.
      if (inIdentifier(c)) {
        if (wordLength_ < kWordCapacity) word_[wordLength_] = static_cast<char>(c);
        ++wordLength_;
        break;
      }
      // A quote right after R, LR, uR, UR or u8R opens a raw string; any other word ends and c is
      // lexed again from Code, so L"x" gives the identifier L, then a literal.
      if (c == '"' && wordLength_ <= kWordCapacity && isRawPrefix(std::string_view(word_.data(), wordLength_))) {
        lex_ = Lex::RawDelimiter;
        raw_ = true;  // no splices inside, up to the closing quote
        rawDelimiterLength_ = 0;
        break;
      }
      endWord();
      lex_ = Lex::Code;
      code(c);
      break;
    case Lex::Number: {
      // The last kept character, lowercased by | 0x20, decides whether a sign extends the number:
      // 1.5e+3 and 0x1p-2 stay one token, 1+2 does not.
      const char last = wordLength_ > 0 && wordLength_ <= kWordCapacity ? static_cast<char>(word_[wordLength_ - 1] | 0x20) : 0;
      if (inIdentifier(c) || c == '.' || ((c == '+' || c == '-') && (last == 'e' || last == 'p'))) {
        if (wordLength_ < kWordCapacity) word_[wordLength_] = static_cast<char>(c);
        ++wordLength_;
        break;
      }
      if (c == '\'' && !lenient()) {
        fail(tokenLine_, "a ' inside the number '" + std::string(word_.data(), std::min(wordLength_, kWordCapacity)) +
                             "': C++14 reads a digit separator there, C a character literal");
        break;
      }
      endWord();
      lex_ = Lex::Code;
      code(c);
      break;
    }
    case Lex::Slash:
      if (c == '/') {
        lex_ = Lex::LineComment;
        commentLength_ = 0;
      } else if (c == '*') {
        lex_ = Lex::BlockComment;
        tokenLine_ = line_;
      } else {
        // A lone '/' is a punctuator; atLineStart_ is cleared here because code left it set while
        // a comment was still possible.
        lex_ = Lex::Code;
        atLineStart_ = false;
        punct('/');
        code(c);
      }
      break;
    case Lex::LineComment:
      if (c == '\n') {
        lex_ = Lex::Code;
        // Only the first 64 bytes after the slashes are kept; code then emits the LineEnd for the
        // same line break.
        emit(CToken::Kind::LineComment, std::string_view(comment_.data(), commentLength_));
        code(c);
      } else if (commentLength_ < kCommentCapacity) {
        comment_[commentLength_++] = static_cast<char>(c);
      }
      break;
    // Block comments emit nothing, not even at line breaks, so a directive goes on past a comment
    // that spans lines.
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
        // The token's text names the kind of literal, not what it held.
        emit(CToken::Kind::Literal, quote_ == '"' ? "a string" : "a character literal");
      } else if (c == '\n') {
        literalAtLineEnd();
      }
      break;
    case Lex::QuoteEscape:
      lex_ = Lex::Quote;
      if (c == '\n') literalAtLineEnd();  // after a backslash whose blanks were no splice
      break;
    case Lex::RawDelimiter:
      if (c == '(') {
        lex_ = Lex::RawBody;
        rawMatched_ = 0;
      } else if (rawDelimiterLength_ >= 16 || c <= ' ' || c == ')' || c == '\\' || c >= 0x7F) {
        fail(tokenLine_, "a raw string whose delimiter is not one (at most 16 characters, no blanks, \\ or parentheses)");
      } else {
        rawDelimiter_[rawDelimiterLength_++] = static_cast<char>(c);
      }
      break;
    case Lex::RawBody:
      // rawMatched_ counts how much of ")delimiter" was just seen: with delimiter xy, the body's
      // )xy" takes it to 1, 2, 3 and the quote (3 == 2 + 1) ends the string; a mismatch restarts
      // at 1 on ')' and else at 0.
      if (rawMatched_ == rawDelimiterLength_ + 1 && c == '"') {
        raw_ = false;
        lex_ = Lex::Code;
        emit(CToken::Kind::Literal, "a raw string");
      } else if (rawMatched_ > 0 && rawMatched_ <= rawDelimiterLength_ && c == static_cast<unsigned char>(rawDelimiter_[rawMatched_ - 1])) {
        ++rawMatched_;
      } else {
        rawMatched_ = c == ')' ? 1 : 0;
      }
      break;
    case Lex::PendingPunct: {
      lex_ = Lex::Code;
      // The first of < % : was held back one character to see whether it begins a digraph.
      const char first = pendingPunct_;
      char digraph = 0;
      if (first == '<' && c == ':') digraph = '[';
      else if (first == '<' && c == '%') digraph = '{';
      else if (first == '%' && c == '>') digraph = '}';
      else if (first == ':' && c == '>') digraph = ']';
      else if (first == '%' && c == ':') digraph = '#';
      // Otherwise the held character is a punctuator of its own and c is lexed afresh.
      if (digraph == 0) {
        punct(first);
        code(c);
      } else if (digraph == '#' && directiveNext_) {
        inDirective_ = true;
        punct_ = '#';
        sink_.token({CToken::Kind::Punct, std::string_view(&punct_, 1), false, true, true, tokenLine_});
      } else {
        punct(digraph);
      }
      break;
    }
  }
  // The history for trigraphCheck moves on in every state; line_ advances only after the break's
  // LineEnd is out, so that token carries the line it ends.
  before3_ = before2_;
  before2_ = before1_;
  before1_ = c;
  if (c == '\n') ++line_;
}

// A literal still open at the end of its line: GCC warns and ends it there
// in a directive or skipped text, and fails elsewhere.
void CTokenizer::literalAtLineEnd() {
  // In lenient mode the literal ends without a Literal token and its line break becomes the line's
  // LineEnd.
  if (lenient()) {
    lex_ = Lex::Code;
    code('\n');
  } else {
    fail(tokenLine_, quote_ == '"' ? "a string that does not end on its line"
                                   : "a character literal that does not end on its line (a lone ')");
  }
}

void CTokenizer::code(unsigned char c) {
  if (failed_) return;
  // A line break in code also ends any open directive.
  if (c == '\n') {
    emit(CToken::Kind::LineEnd, {});
    atLineStart_ = true;
    inDirective_ = false;
    return;
  }
  // Blanks separate tokens and leave atLineStart_ set, so an indented #define still starts a
  // directive.
  if (isSpliceBlank(c)) return;
  const bool lineStart = atLineStart_;
  atLineStart_ = false;
  tokenLine_ = line_;
  if (startsIdentifier(c) || isDigit(c)) {
    lex_ = isDigit(c) ? Lex::Number : Lex::Word;
    word_[0] = static_cast<char>(c);
    wordLength_ = 1;
  } else if (c == '/') {
    lex_ = Lex::Slash;
    atLineStart_ = lineStart;  // a comment before '#' still leaves a directive
  } else if (c == '"' || c == '\'') {
    lex_ = Lex::Quote;
    quote_ = c;
  } else if (c == '<' || c == '%' || c == ':') {
    lex_ = Lex::PendingPunct;
    pendingPunct_ = static_cast<char>(c);
    directiveNext_ = lineStart;
  } else if (c == '#' && lineStart) {
    inDirective_ = true;
    punct_ = '#';
    sink_.token({CToken::Kind::Punct, std::string_view(&punct_, 1), false, true, true, tokenLine_});
  } else if (c > 0x20 && c < 0x7F && !isStrayPrintable(c)) {
    punct(static_cast<char>(c));
  } else if (!lenient()) {
    char text[48];
    std::snprintf(text, sizeof text, "byte 0x%02X is not C source text", c);
    fail(line_, text);
  }
}

void CTokenizer::endWord() {
  const bool number = lex_ == Lex::Number;
  const std::size_t shown = std::min(wordLength_, kWordCapacity);
  emit(number ? CToken::Kind::Number : CToken::Kind::Identifier, std::string_view(word_.data(), shown),
       wordLength_ > kWordCapacity);
}

// The text views point into word_, comment_ or punct_, which later tokens overwrite, so a sink
// must copy what it keeps. A LineEnd takes the current line, other tokens the line they started
// on.
void CTokenizer::emit(CToken::Kind kind, std::string_view text, bool truncated) {
  if (failed_) return;
  sink_.token({kind, text, truncated, inDirective_, false, kind == CToken::Kind::LineEnd ? line_ : tokenLine_});
}

void CTokenizer::punct(char c) {
  punct_ = c;
  emit(CToken::Kind::Punct, std::string_view(&punct_, 1));
}

// Runs the pending stages in pipeline order: a text of only one or two mark bytes is replayed, a
// backslash at the very end goes to the lexer, then the open token is closed or refused.
void CTokenizer::finish() {
  if (failed_) return;
  if (bomSeen_ > 0 && bomSeen_ < kBom.size() && bomSeen_ == offset_) {
    const std::size_t seen = bomSeen_;
    bomSeen_ = kBom.size();
    for (std::size_t i = 0; i < seen; ++i) lineBreaks(kBom[i]);
  }
  if (pendingBackslash_) flushBackslash();
  if (failed_) return;
  switch (lex_) {
    case Lex::Word:
    case Lex::Number:
      endWord();
      break;
    case Lex::Slash:
      punct('/');
      break;
    case Lex::PendingPunct:
      punct(pendingPunct_);
      break;
    case Lex::LineComment:
      emit(CToken::Kind::LineComment, std::string_view(comment_.data(), commentLength_));
      break;
    case Lex::BlockComment:
    case Lex::BlockStar:
      fail(tokenLine_, "a /* comment that never ends");
      return;
    case Lex::Quote:
    case Lex::QuoteEscape:
      if (!lenient()) {
        fail(tokenLine_, quote_ == '"' ? "a string that never ends" : "a character literal that never ends");
        return;
      }
      break;
    case Lex::RawDelimiter:
    case Lex::RawBody:
      fail(tokenLine_, "a raw string that never ends");
      return;
    case Lex::Code:
      break;
  }
  // A LineEnd closes the text even when it ended in a line break, so then two come in a row.
  lex_ = Lex::Code;
  emit(CToken::Kind::LineEnd, {});
  inDirective_ = false;
}

}  // namespace bmp565
