/*
 * Holds editable text as a piece table: blocks of bytes whose existing bytes never move (the
 * loaded text, large insertions, and a growing block of typed text), each with an index of its
 * line breaks and of its non-ASCII and control bytes, and a list of pieces that each name a range
 * of one block. Prefix sums over the pieces (byte offsets, break counts, UTF-16 excess) let
 * positions, lines and UTF-16 offsets be found by binary search without walking the text. Every
 * edit goes through replace, which builds a Step of removed and inserted pieces, applies it by
 * splice and keeps it for undo and redo, grouped so runs of typing undo together. apply reports
 * each change to `changed` with counts measured before and after the splice.
 */
#include "text_buffer.h"

#include <algorithm>
#include <cstring>

namespace {

// An edit this large gets a block of its own (a paste, say), which the
// clipboard may then share; smaller ones go into the block of typed text.
constexpr qsizetype kOwnBlockBytes = 64 << 10;
// Bytes are indexed in chunks: most chunks of an array text hold nothing but
// printable ASCII and line breaks, found at memchr's speed.
constexpr std::size_t kIndexChunk = 4096;

// Special bytes are UTF-8 lead bytes (0xC0 and up), DEL and control bytes other than '\n'. Lead
// bytes change the UTF-16 count; control bytes and DEL are listed with an excess of 0.
bool isSpecial(unsigned char byte) {
  // Continuation bytes belong to the character before them.
  return byte != '\n' && (byte < 0x20 || byte >= 0x7F) && !(byte >= 0x80 && byte < 0xC0);
}

// Bytes beyond UTF-16 units of the character that starts with `lead`.
std::uint32_t excessOfLead(unsigned char lead) {
  // A 2-byte lead such as 0xC3 in 'é' gives 2 bytes for 1 UTF-16 unit, an excess of 1.
  if (lead >= 0xC0 && lead < 0xE0) return 1;  // 2 bytes, 1 unit
  // 3 bytes make 1 unit and 4 bytes make 2 surrogate units, both an excess of 2.
  if (lead >= 0xE0 && lead < 0xF8) return 2;  // 3 bytes, 1 unit; 4 bytes, 2 units
  // Leads from 0xF8 up and every non-lead byte count 0.
  return 0;
}

}  // namespace

// Appends the breaks and specials of `size` bytes that sit at `base` in their block, so offsets
// are block-relative; they stay sorted as long as calls come in increasing base order, which
// appending typed text keeps.
void TextBuffer::Index::add(const char* bytes, std::size_t size, std::uint32_t base) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes);
  for (std::size_t chunk = 0; chunk < size; chunk += kIndexChunk) {
    const std::size_t end = std::min(size, chunk + kIndexChunk);
    // Byte-wide, so that the compiler checks a vector of bytes at a time.
    unsigned char other = 0;
    // The subtraction wraps bytes below 0x20 around above 0x5E, so one compare flags every byte
    // outside printable ASCII 0x20–0x7E; the '\n' test clears the flag for breaks.
    for (std::size_t i = chunk; i < end; ++i)
      other |= static_cast<unsigned char>(static_cast<unsigned char>(data[i] - 0x20) > 0x5E) &
               static_cast<unsigned char>(data[i] != '\n');
    // A chunk with no flagged byte holds no specials, so only its breaks are searched, by memchr.
    if (!other) {
      for (const unsigned char* p = data + chunk;
           (p = static_cast<const unsigned char*>(std::memchr(p, '\n', static_cast<std::size_t>(data + end - p))));)
        breaks.push_back(base + static_cast<std::uint32_t>(p++ - data));
      continue;
    }
    for (std::size_t i = chunk; i < end; ++i) {
      if (data[i] == '\n') {
        breaks.push_back(base + static_cast<std::uint32_t>(i));
      } else if (isSpecial(data[i])) {
        specials.push_back(base + static_cast<std::uint32_t>(i));
        // excessThrough[k] is the total excess of specials 0 through k, so the excess of any run
        // of specials is a difference of two entries.
        excessThrough.push_back((excessThrough.empty() ? 0 : excessThrough.back()) + excessOfLead(data[i]));
      }
    }
  }
}

TextBuffer::Index TextBuffer::indexOf(const QByteArray& bytes) {
  Index index;
  // One break per 100 bytes is a starting reserve; the vector grows past it when needed.
  index.breaks.reserve(static_cast<std::size_t>(bytes.size() / 100 + 1));
  index.add(bytes.constData(), static_cast<std::size_t>(bytes.size()), 0);
  return index;
}

TextBuffer::TextBuffer() { reset(QByteArray(), Index()); }

// Drops all blocks, pieces and history and starts from `text` as block 0, which `index` must
// describe. Empty text gets no block and no piece.
void TextBuffer::reset(QByteArray text, Index index) {
  blocks_.clear();
  pieces_.clear();
  undo_.clear();
  redo_.clear();
  // UINT32_MAX marks that there is no block for typed text yet.
  typed_ = UINT32_MAX;
  groupOpen_ = false;
  if (!text.isEmpty()) {
    const auto length = static_cast<std::uint32_t>(text.size());
    blocks_.push_back({std::move(text), std::move(index)});
    pieces_.push_back(makePiece(0, 0, length));
  }
  recount(0);
}

// The piece's ranges in the block index are the breaks and specials with offsets in [start, start
// + length), found by lower_bound at both ends.
TextBuffer::Piece TextBuffer::makePiece(std::uint32_t block, std::uint32_t start, std::uint32_t length) const {
  const Index& index = blocks_[block].index;
  auto first = [](const Offsets& offsets, std::uint32_t at) {
    return static_cast<std::uint32_t>(std::lower_bound(offsets.begin(), offsets.end(), at) - offsets.begin());
  };
  return {block,
          start,
          length,
          first(index.breaks, start),
          first(index.breaks, start + length),
          first(index.specials, start),
          first(index.specials, start + length)};
}

// With excessThrough {1, 3, 5}, specials 1 up to 3 have excess 5 − 1 = 4. The indexes count
// specials in the block's index, not in the piece.
qsizetype TextBuffer::excessOf(const Block& block, std::uint32_t specialFrom, std::uint32_t specialTo) {
  const Offsets& through = block.index.excessThrough;
  return (specialTo ? through[specialTo - 1] : 0) - (specialFrom ? through[specialFrom - 1] : 0);
}

// Rebuilds the three prefix arrays from piece `from` on; entry i holds the totals of the pieces
// before i, so entries up to `from` must already be right. Each array has one more entry than
// there are pieces, the last being the whole text's total.
void TextBuffer::recount(std::size_t from) {
  offsets_.resize(pieces_.size() + 1);
  breaksBefore_.resize(pieces_.size() + 1);
  excessBefore_.resize(pieces_.size() + 1);
  if (from == 0) offsets_[0] = breaksBefore_[0] = excessBefore_[0] = 0;
  for (std::size_t i = from; i < pieces_.size(); ++i) {
    const Piece& piece = pieces_[i];
    offsets_[i + 1] = offsets_[i] + piece.length;
    breaksBefore_[i + 1] = breaksBefore_[i] + (piece.breakTo - piece.breakFrom);
    excessBefore_[i + 1] = excessBefore_[i] + excessOf(blocks_[piece.block], piece.specialFrom, piece.specialTo);
  }
}

// The last piece starting at or before `position`: with offsets_ {0, 5, 9}, position 5 gives piece
// 1. Callers keep the position below size(); at size() the result is pieces_.size().
std::size_t TextBuffer::pieceHolding(qsizetype position) const {
  const auto after = std::upper_bound(offsets_.begin(), offsets_.end(), position);
  return static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, after - offsets_.begin() - 1));
}

char TextBuffer::at(qsizetype position) const {
  // Outside the text the answer is '\0' rather than an error.
  if (position < 0 || position >= size()) return '\0';
  const std::size_t i = pieceHolding(position);
  const Piece& piece = pieces_[i];
  return blocks_[piece.block].bytes[piece.start + (position - offsets_[i])];
}

QByteArray TextBuffer::bytes(qsizetype from, qsizetype to) const {
  from = std::clamp<qsizetype>(from, 0, size());
  to = std::clamp<qsizetype>(to, from, size());
  if (from == to) return {};
  std::size_t i = pieceHolding(from);
  const Piece& first = pieces_[i];
  // One whole block that is no longer written to: shared.
  if (first.block != typed_ && first.start == 0 && offsets_[i] == from && first.length == to - from &&
      blocks_[first.block].bytes.size() == first.length)
    return blocks_[first.block].bytes;
  // Otherwise the range is copied piece by piece: the first piece from `skip` bytes into it, each
  // later one from its start, until `to`.
  QByteArray out(to - from, Qt::Uninitialized);
  char* put = out.data();
  for (qsizetype at = from; at < to; ++i) {
    const Piece& piece = pieces_[i];
    const qsizetype skip = at - offsets_[i];
    const qsizetype take = std::min<qsizetype>(piece.length - skip, to - at);
    std::memcpy(put, blocks_[piece.block].bytes.constData() + piece.start + skip, static_cast<std::size_t>(take));
    put += take;
    at += take;
  }
  return out;
}

// Returns, in order, the block and the range in it of each piece part covering [from, to); an
// empty range gives no slices.
std::vector<TextBuffer::Slice> TextBuffer::slices(qsizetype from, qsizetype to) const {
  from = std::clamp<qsizetype>(from, 0, size());
  to = std::clamp<qsizetype>(to, from, size());
  std::vector<Slice> out;
  for (std::size_t i = from < to ? pieceHolding(from) : pieces_.size(); i < pieces_.size() && offsets_[i] < to; ++i) {
    const Piece& piece = pieces_[i];
    const qsizetype skip = std::max<qsizetype>(0, from - offsets_[i]);
    const qsizetype take = std::min<qsizetype>(piece.length, to - offsets_[i]) - skip;
    out.push_back({blocks_[piece.block].bytes, piece.start + skip, take});
  }
  return out;
}

QByteArray TextBuffer::join(const std::vector<Slice>& slices) {
  // A single slice spanning its whole block is returned as that block; otherwise the slices are
  // concatenated into a new array.
  if (slices.size() == 1 && slices[0].start == 0 && slices[0].length == slices[0].block.size())
    return slices[0].block;
  qsizetype size = 0;
  for (const Slice& slice : slices) size += slice.length;
  QByteArray out(size, Qt::Uninitialized);
  char* put = out.data();
  for (const Slice& slice : slices) {
    std::memcpy(put, slice.block.constData() + slice.start, static_cast<std::size_t>(slice.length));
    put += slice.length;
  }
  return out;
}

qsizetype TextBuffer::lineStart(qsizetype line) const {
  if (line <= 0) return 0;
  if (line >= lineCount()) return size();
  // The piece that holds the line's break: line L starts after the L-th.
  const auto k = static_cast<std::size_t>(
      std::lower_bound(breaksBefore_.begin(), breaksBefore_.end(), line) - breaksBefore_.begin() - 1);
  const Piece& piece = pieces_[k];
  const std::uint32_t offset =
      blocks_[piece.block].index.breaks[piece.breakFrom + static_cast<std::size_t>(line - breaksBefore_[k]) - 1];
  // The break's block offset is turned into a text position, and the line starts one byte after
  // it.
  return offsets_[k] + (offset - piece.start) + 1;
}

qsizetype TextBuffer::lineEnd(qsizetype line) const {
  // A line ends at its '\n', one byte before the next line starts; the last line ends at the
  // text's end.
  return line + 1 < lineCount() ? lineStart(line + 1) - 1 : size();
}

// The line is the number of breaks before the position, so a position on a '\n' belongs to the
// line that break ends. Positions at or past the end are on the last line.
qsizetype TextBuffer::lineOf(qsizetype position) const {
  if (position <= 0 || pieces_.empty()) return 0;
  if (position >= size()) return lineCount() - 1;
  const std::size_t k = pieceHolding(position);
  const Piece& piece = pieces_[k];
  const Offsets& breaks = blocks_[piece.block].index.breaks;
  // `end` is the position as an offset in the piece's block, so it can be searched among that
  // block's breaks within the piece's range.
  const std::uint32_t end = piece.start + static_cast<std::uint32_t>(position - offsets_[k]);
  const auto before = std::lower_bound(breaks.begin() + piece.breakFrom, breaks.begin() + piece.breakTo, end) -
                      (breaks.begin() + piece.breakFrom);
  return breaksBefore_[k] + before;
}

// Calls f(line, start, end) for each line from first to last, clamped to the text, end being the
// line's '\n' or the text's end. The first start is found once; after that the block indexes are
// walked piece by piece, so further lines need no search.
void TextBuffer::forEachLine(qsizetype first, qsizetype last,
                             const std::function<void(qsizetype, qsizetype, qsizetype)>& f) const {
  first = std::max<qsizetype>(first, 0);
  last = std::min(last, lineCount() - 1);
  if (first > last) return;
  qsizetype line = first;
  qsizetype start = lineStart(first);
  // An empty text has one empty line and no pieces to walk.
  if (pieces_.empty()) return f(0, 0, 0);
  for (std::size_t k = pieceHolding(start); k < pieces_.size() && line <= last; ++k) {
    const Piece& piece = pieces_[k];
    const Offsets& breaks = blocks_[piece.block].index.breaks;
    const qsizetype base = offsets_[k] - piece.start;
    // In the first piece the scan starts at the line's start; in later ones it starts at the
    // piece's own start.
    const auto from = static_cast<std::uint32_t>(std::max<qsizetype>(start - base, piece.start));
    const auto next = std::lower_bound(breaks.begin() + piece.breakFrom, breaks.begin() + piece.breakTo, from);
    for (auto b = static_cast<std::uint32_t>(next - breaks.begin()); b < piece.breakTo && line <= last; ++b) {
      const qsizetype end = base + breaks[b];
      f(line++, start, end);
      start = end + 1;
    }
  }
  // The last line has no break after it, so it is reported here when the range reaches it.
  if (line <= last) f(line, start, size());
}

// Calls f with each special byte's position in [from, to), in order, read from the block indexes
// rather than the bytes.
void TextBuffer::forEachSpecial(qsizetype from, qsizetype to, const std::function<void(qsizetype)>& f) const {
  from = std::max<qsizetype>(from, 0);
  to = std::min(to, size());
  for (std::size_t k = from < to ? pieceHolding(from) : pieces_.size(); k < pieces_.size() && offsets_[k] < to; ++k) {
    const Piece& piece = pieces_[k];
    const Offsets& specials = blocks_[piece.block].index.specials;
    const qsizetype base = offsets_[k] - piece.start;
    const auto lo = static_cast<std::uint32_t>(std::max<qsizetype>(from - base, piece.start));
    auto it = std::lower_bound(specials.begin() + piece.specialFrom, specials.begin() + piece.specialTo, lo);
    for (; it != specials.begin() + piece.specialTo && base + *it < to; ++it) f(base + *it);
  }
}

// Same walk as forEachSpecial, but it stops at the first special found, and pieces without
// specials are skipped unsearched.
bool TextBuffer::hasSpecials(qsizetype from, qsizetype to) const {
  from = std::max<qsizetype>(from, 0);
  to = std::min(to, size());
  for (std::size_t k = from < to ? pieceHolding(from) : pieces_.size(); k < pieces_.size() && offsets_[k] < to; ++k) {
    const Piece& piece = pieces_[k];
    if (piece.specialFrom == piece.specialTo) continue;
    const Offsets& specials = blocks_[piece.block].index.specials;
    const qsizetype base = offsets_[k] - piece.start;
    const auto lo = static_cast<std::uint32_t>(std::max<qsizetype>(from - base, piece.start));
    auto it = std::lower_bound(specials.begin() + piece.specialFrom, specials.begin() + piece.specialTo, lo);
    if (it != specials.begin() + piece.specialTo && base + *it < to) return true;
  }
  return false;
}

// The UTF-16 offset is the byte position minus the excess of all specials before it: the prefix
// total up to the piece plus those earlier in the piece. In "aé b" the lead at byte 1 has excess
// 1, so the space at byte 3 is unit 2.
qsizetype TextBuffer::utf16Of(qsizetype position) const {
  position = std::clamp<qsizetype>(position, 0, size());
  if (position == size()) return size() - excessBefore_.back();
  const std::size_t k = pieceHolding(position);
  const Piece& piece = pieces_[k];
  const Offsets& specials = blocks_[piece.block].index.specials;
  const std::uint32_t end = piece.start + static_cast<std::uint32_t>(position - offsets_[k]);
  const auto to = static_cast<std::uint32_t>(
      std::lower_bound(specials.begin() + piece.specialFrom, specials.begin() + piece.specialTo, end) -
      specials.begin());
  return position - excessBefore_[k] - excessOf(blocks_[piece.block], piece.specialFrom, to);
}

// Inverts utf16Of: a binary search over pieces by the UTF-16 offset each starts at, then one over
// the piece's specials by the unit each starts at, to count the specials before the offset and add
// back their excess.
qsizetype TextBuffer::positionOfUtf16(qsizetype offset) const {
  if (offset <= 0) return 0;
  if (offset >= utf16Size()) return size();
  // The last piece that starts at or before the offset.
  std::size_t lo = 0, hi = pieces_.size();
  while (hi - lo > 1) {
    const std::size_t mid = (lo + hi) / 2;
    (offsets_[mid] - excessBefore_[mid] <= offset ? lo : hi) = mid;
  }
  const Piece& piece = pieces_[lo];
  const Block& block = blocks_[piece.block];
  const Offsets& specials = block.index.specials;
  const qsizetype local = offset - (offsets_[lo] - excessBefore_[lo]);
  // The specials that start before the offset, each at its UTF-16 place.
  std::uint32_t a = piece.specialFrom, b = piece.specialTo;
  while (a < b) {
    const std::uint32_t mid = a + (b - a) / 2;
    const qsizetype unit = (specials[mid] - piece.start) - excessOf(block, piece.specialFrom, mid);
    (unit < local ? a : b) = mid + (unit < local ? 1 : 0);
  }
  // In "aé b", offset 2 lies past the special at byte 1 (its unit 1 < 2), so a counts it and the
  // position is 0 + 2 + 1 = 3, the space.
  qsizetype position = offsets_[lo] + local + excessOf(block, piece.specialFrom, a);
  // An offset inside a character (between the halves of a surrogate pair)
  // stands for the character's start.
  if (a > piece.specialFrom) {
    // For "😀" (bytes 0–3, lead 0xF0, 2 units), offset 1 gives 0 + 1 + 2 = 3, inside a character of
    // length 1 + 2 + 1 = 4 starting at 0, so the position moves back to 0.
    const qsizetype start = offsets_[lo] + (specials[a - 1] - piece.start);
    const qsizetype length = 1 + static_cast<qsizetype>(excessOfLead(static_cast<unsigned char>(at(start))) +
                                                        (static_cast<unsigned char>(at(start)) >= 0xF0 ? 1 : 0));
    if (position < start + length && position > start) position = start;
  }
  return std::min(position, size());
}

// Replaces `count` pieces at `at` with `with`; prefix totals before `at` are unchanged, so recount
// starts there.
void TextBuffer::splice(std::size_t at, std::size_t count, const std::vector<Piece>& with) {
  const auto begin = pieces_.begin() + static_cast<std::ptrdiff_t>(at);
  pieces_.erase(begin, begin + static_cast<std::ptrdiff_t>(count));
  pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(at), with.begin(), with.end());
  recount(at);
}

// Replaces bytes [from, to) with `with` as one undoable step; `before` is the selection an undo
// restores and `typing` lets the step join the typing group before it. Returns false when nothing
// would change or `with` is too large for a block's 32-bit offsets.
bool TextBuffer::replace(qsizetype from, qsizetype to, const QByteArray& with, Selection before, bool typing) {
  from = std::clamp<qsizetype>(from, 0, size());
  to = std::clamp<qsizetype>(to, from, size());
  if (from == to && with.isEmpty()) return false;
  if (with.size() >= UINT32_MAX / 2) return false;  // no block holds that much

  std::vector<Piece> inserted;
  // The pieces the change touches: the one with the byte before `from`
  // (whose head stays) through the one with the byte at `to` (whose tail
  // stays).
  const std::size_t i = from == 0 ? 0 : pieceHolding(from - 1);
  // At the end of the text every piece to the last is touched; otherwise pieces up to and
  // including the one holding byte `to`.
  const std::size_t j = to >= size() ? pieces_.size() : pieceHolding(to) + 1;
  // When from > 0 the head is non-empty, as the piece holding from − 1 starts at or before it.
  if (i < j && from > offsets_[i])
    inserted.push_back(makePiece(pieces_[i].block, pieces_[i].start, static_cast<std::uint32_t>(from - offsets_[i])));
  if (!with.isEmpty()) {
    std::uint32_t block;
    std::uint32_t start = 0;
    // A 100 KiB paste gets a block with its own index; a keystroke is appended to the typed block,
    // whose index grows with it while existing pieces keep their offsets.
    if (with.size() >= kOwnBlockBytes) {
      block = static_cast<std::uint32_t>(blocks_.size());
      blocks_.push_back({with, indexOf(with)});
    } else {
      // A new typed block starts when there is none or when this append would pass half the 32-bit
      // offset range.
      if (typed_ == UINT32_MAX || blocks_[typed_].bytes.size() + with.size() >= UINT32_MAX / 2) {
        typed_ = static_cast<std::uint32_t>(blocks_.size());
        blocks_.push_back({});
      }
      block = typed_;
      Block& typed = blocks_[typed_];
      start = static_cast<std::uint32_t>(typed.bytes.size());
      typed.bytes.append(with);
      typed.index.add(with.constData(), static_cast<std::size_t>(with.size()), start);
    }
    inserted.push_back(makePiece(block, start, static_cast<std::uint32_t>(with.size())));
  }
  if (i < j) {
    const Piece& last = pieces_[j - 1];
    // keep counts the last piece's bytes before `to`; the rest, if any, is its surviving tail.
    const auto keep = static_cast<std::uint32_t>(to - offsets_[j - 1]);
    if (keep < last.length) inserted.push_back(makePiece(last.block, last.start + keep, last.length - keep));
  }
  // Neighbours that continue each other in one block become one piece, so
  // that typing does not add a piece a key.
  std::vector<Piece> merged;
  // Typing 'x' then 'y' after a 10-byte loaded text: the first edit leaves the loaded piece plus
  // typed bytes 0–1; the second takes that typed piece as head and appends at typed byte 1, so
  // head and insert merge into typed bytes 0–2 and the text stays at two pieces.
  for (const Piece& piece : inserted) {
    if (!merged.empty() && merged.back().block == piece.block &&
        merged.back().start + merged.back().length == piece.start)
      merged.back() = makePiece(piece.block, merged.back().start, merged.back().length + piece.length);
    else
      merged.push_back(piece);
  }

  // The step keeps the pieces it removes and the ones it inserts, so undo and redo are splices of
  // stored pieces; after the edit the caret sits at the end of the inserted bytes with nothing
  // selected.
  Step step{i,
            std::vector<Piece>(pieces_.begin() + static_cast<std::ptrdiff_t>(i),
                               pieces_.begin() + static_cast<std::ptrdiff_t>(j)),
            std::move(merged),
            from,
            to - from,
            with.size(),
            before,
            {from + with.size(), from + with.size()},
            0,
            typing};
  // Typing where the previous typed insertion ended continues its group: keys typed at 5 and then
  // at 6 share one group and undo together, while a non-typing edit, undo or redo closes the
  // group.
  const bool continues = typing && groupOpen_ && !undo_.empty() && undo_.back().typing &&
                         undo_.back().from + undo_.back().insertedBytes == from;
  step.group = continues ? undo_.back().group : ++groups_;
  apply(step, true);
  undo_.push_back(std::move(step));
  // A new edit makes the redo steps unreachable, so they go, and blocks only they held can be
  // released.
  if (!redo_.empty()) {
    redo_.clear();
    dropUnusedBlocks();
  }
  groupOpen_ = typing;
  return true;
}

void TextBuffer::dropUnusedBlocks() {
  // A block only the dropped redo steps held (a large paste undone, then
  // something else typed) can never come back: its memory goes.
  std::vector<bool> used(blocks_.size());
  for (const Piece& piece : pieces_) used[piece.block] = true;
  for (const Step& step : undo_) {
    for (const Piece& piece : step.removed) used[piece.block] = true;
    for (const Piece& piece : step.inserted) used[piece.block] = true;
  }
  // Blocks are emptied rather than erased, because pieces refer to blocks by index.
  for (std::size_t i = 0; i < blocks_.size(); ++i)
    if (!used[i] && i != typed_) blocks_[i] = Block();
}

// Applies a step forwards (removed pieces out, inserted in) or backwards. Removed counts and text
// are taken before the splice and inserted counts after it, each while those bytes are in the
// text; removed bytes are copied only when there are at most kToldBytes of them.
void TextBuffer::apply(const Step& step, bool forward) {
  const std::vector<Piece>& out = forward ? step.removed : step.inserted;
  const std::vector<Piece>& in = forward ? step.inserted : step.removed;
  Change change;
  change.from = step.from;
  change.removed = forward ? step.removedBytes : step.insertedBytes;
  change.inserted = forward ? step.insertedBytes : step.removedBytes;
  // lineOf counts the breaks before a position (all of them at the end).
  change.removedBreaks = lineOf(change.from + change.removed) - lineOf(change.from);
  if (change.removed <= kToldBytes) change.removedText = bytes(change.from, change.from + change.removed);
  splice(step.at, out.size(), in);
  change.insertedBreaks = lineOf(change.from + change.inserted) - lineOf(change.from);
  if (changed) changed(change);
}

TextBuffer::Selection TextBuffer::undo() { return replayGroup(undo_, redo_, false); }

TextBuffer::Selection TextBuffer::redo() { return replayGroup(redo_, undo_, true); }

// The last group of steps on `from`, applied backwards (undo) or forwards
// (redo), moved to `to`; the selection the last of them leaves.
TextBuffer::Selection TextBuffer::replayGroup(std::vector<Step>& from, std::vector<Step>& to, bool forward) {
  Selection selection;
  if (from.empty()) return selection;
  const unsigned group = from.back().group;
  while (!from.empty() && from.back().group == group) {
    apply(from.back(), forward);
    // Undo pops a group's steps last first, so the selection it leaves is the first step's
    // `before`; redo meets them in the reverse order and ends on the last step's `after`.
    selection = forward ? from.back().after : from.back().before;
    to.push_back(std::move(from.back()));
    from.pop_back();
  }
  // Closing the group makes the next typed key start a new one instead of joining history that was
  // just replayed.
  groupOpen_ = false;
  return selection;
}
