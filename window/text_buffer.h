// The text area's text, as a piece table: the bytes (UTF-8) lie in blocks
// that never change once written, and the text is a list of pieces of them.
// A converted array arrives as one block of hundreds of megabytes; an edit
// adds its few bytes to a small block of typed text and changes the list.
// So an edit costs the same whatever the text's size, the block that the
// clipboard shares after a copy is never written to (the first key after
// copying does not copy the whole text), and undo puts the old pieces back:
// "select all, then type" on the whole text and its undo each move a few
// pieces, and the text is never held twice.
//
// Each block comes with an index made once, when its bytes are written:
// where its line breaks are and where a character other than printable
// ASCII starts. Lines, positions and UTF-16 offsets are found through the
// pieces in logarithmic time; nothing is ever counted over the whole text.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <vector>

class TextBuffer {
 public:
  using Offsets = std::vector<std::uint32_t>;

  // What the text area needs to know about a block besides its bytes.
  struct Index {
    Offsets breaks;    // the offset of every '\n'
    // The offset of every character that is not printable ASCII: a tab, a
    // control character, a multi-byte UTF-8 sequence (or a byte that cannot
    // start one). Lines without any are laid out by counting.
    Offsets specials;
    // For specials[0..i], how many bytes more they take than UTF-16 units.
    Offsets excessThrough;
    // Indexes `size` more bytes at `bytes`, which lie at offset `base`.
    void add(const char* bytes, std::size_t size, std::uint32_t base);
  };
  static Index indexOf(const QByteArray& bytes);

  // The selection an edit found and left, given back by undo and redo.
  struct Selection {
    qsizetype anchor = 0;
    qsizetype caret = 0;
  };
  // One change to the bytes, as undo, redo or an edit made it: the bytes
  // [from, from + removed) were replaced by `inserted` bytes, which removed
  // `removedBreaks` line breaks and brought `insertedBreaks`.
  struct Change {
    qsizetype from = 0;
    qsizetype removed = 0;
    qsizetype inserted = 0;
    qsizetype removedBreaks = 0;
    qsizetype insertedBreaks = 0;
    // The removed bytes, when there are few enough to tell a screen reader.
    QByteArray removedText;
  };
  static constexpr qsizetype kToldBytes = 64 << 10;

  TextBuffer();

  // Replaces the whole text and forgets the history.
  void reset(QByteArray text, Index index);
  void reset(const QByteArray& text) { reset(text, indexOf(text)); }

  qsizetype size() const { return offsets_.back(); }
  bool isEmpty() const { return size() == 0; }
  char at(qsizetype position) const;
  // The bytes from `from` to `to`. A range that is one whole block is that
  // block itself, shared, not copied.
  QByteArray bytes(qsizetype from, qsizetype to) const;
  QByteArray text() const { return bytes(0, size()); }
  // The bytes from `from` to `to` as parts of the blocks that hold them,
  // shared, in order: what the clipboard keeps of a selection, to be put
  // together only when another program asks for it.
  struct Slice {
    QByteArray block;
    qsizetype start, length;
  };
  std::vector<Slice> slices(qsizetype from, qsizetype to) const;
  static QByteArray join(const std::vector<Slice>& slices);
  // The blocks that hold the text now, for tests and the benchmark.
  qsizetype pieceCount() const { return static_cast<qsizetype>(pieces_.size()); }

  qsizetype lineCount() const { return breaksBefore_.back() + 1; }
  qsizetype lineStart(qsizetype line) const;
  // Where the line's text ends: at its '\n', or at the end of the text.
  qsizetype lineEnd(qsizetype line) const;
  qsizetype lineOf(qsizetype position) const;
  // Calls f(line, start, end) for the lines first..last, in order, in time
  // proportional to their number and the pieces they span.
  void forEachLine(qsizetype first, qsizetype last,
                   const std::function<void(qsizetype line, qsizetype start, qsizetype end)>& f) const;
  // Whether a character other than printable ASCII starts in [from, to),
  // and calls f(position) for each.
  bool hasSpecials(qsizetype from, qsizetype to) const;
  void forEachSpecial(qsizetype from, qsizetype to, const std::function<void(qsizetype position)>& f) const;

  // UTF-16 offsets, as Qt's strings and the accessibility interfaces count.
  qsizetype utf16Size() const { return utf16Of(size()); }
  qsizetype utf16Of(qsizetype position) const;
  qsizetype positionOfUtf16(qsizetype offset) const;

  // Replaces [from, to) with `with`. `typing` edits that follow each other
  // (characters typed one after another) undo together, until closeGroup.
  // Returns false, changing nothing, for an empty change.
  bool replace(qsizetype from, qsizetype to, const QByteArray& with, Selection before, bool typing = false);
  // The next edit starts a new undo step (the caret was moved, say).
  void closeGroup() { groupOpen_ = false; }
  bool canUndo() const { return !undo_.empty(); }
  bool canRedo() const { return !redo_.empty(); }
  // Undoes or redoes one step; returns the selection to show then.
  Selection undo();
  Selection redo();

  // Told of every change to the bytes, as it is made.
  std::function<void(const Change&)> changed;

 private:
  struct Block {
    QByteArray bytes;
    Index index;
  };
  struct Piece {
    std::uint32_t block;
    std::uint32_t start, length;
    // The range of the block's breaks and specials inside the piece.
    std::uint32_t breakFrom, breakTo, specialFrom, specialTo;
  };
  struct Step {
    std::size_t at;  // where in the piece list
    std::vector<Piece> removed, inserted;
    qsizetype from;
    qsizetype removedBytes, insertedBytes;
    Selection before, after;
    unsigned group;
    bool typing;
  };

  Piece makePiece(std::uint32_t block, std::uint32_t start, std::uint32_t length) const;
  static qsizetype excessOf(const Block& block, std::uint32_t specialFrom, std::uint32_t specialTo);
  std::size_t pieceHolding(qsizetype position) const;  // the piece with the byte at `position`
  void splice(std::size_t at, std::size_t count, const std::vector<Piece>& with);
  void apply(const Step& step, bool forward);
  Selection replayGroup(std::vector<Step>& from, std::vector<Step>& to, bool forward);
  void recount(std::size_t from);
  void dropUnusedBlocks();

  std::vector<Block> blocks_;
  std::vector<Piece> pieces_;
  // For pieces [0, i): their bytes, line breaks, and bytes beyond UTF-16.
  std::vector<qsizetype> offsets_, breaksBefore_, excessBefore_;
  std::uint32_t typed_ = UINT32_MAX;  // the block typed text is added to
  std::vector<Step> undo_, redo_;
  unsigned groups_ = 0;
  bool groupOpen_ = false;
};
