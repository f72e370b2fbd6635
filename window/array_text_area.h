// The window's text area, where the array text appears and the user may edit
// it. A picture's array text runs to hundreds of megabytes and millions of
// lines; a general rich-text document spends several times the text's size
// on it and seconds on every fill, select-all and copy. Here the text is a
// piece table (text_buffer.h): held once, edited and undone in time that
// does not grow with its size, copied by handing the clipboard its blocks.
//
// Lines wrap at the area's width and the vertical scroll bar counts wrapped
// rows, so every character can be scrolled to. Characters are placed by the
// font's own advances (fractions of a pixel included), tabs at every eighth
// space's width; painting, the caret, clicks and the selection all take
// their places from the same layout of a row. A line of printable ASCII in a
// fixed-pitch font is laid out by counting; only other lines are measured.
//
// It offers what a text box offers: undo and redo, the keyboard and mouse
// selection (double-click a word, triple-click a line, dragging past the
// edge scrolls on), the X11 primary selection (middle-click pastes it), word
// deletion, a Russian context menu, and Qt's accessible text interfaces for
// screen readers.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QRawFont>
#include <QString>
#include <cstdint>
#include <map>
#include <vector>

#include "text_buffer.h"

class QMenu;
class QMimeData;

class ArrayTextArea : public QAbstractScrollArea {
 public:
  explicit ArrayTextArea(QWidget* parent);

  // The whole text, as UTF-8. Positions below are byte offsets into it.
  const TextBuffer& buffer() const { return buffer_; }
  QByteArray text() const { return buffer_.text(); }
  QString toPlainText() const { return QString::fromUtf8(text()); }
  // Replaces the text, with the caret at its end, nothing selected and no
  // history to undo. `index` is TextBuffer::indexOf(text).
  void setText(QByteArray text, TextBuffer::Index index);
  void setPlainText(const QString& text);
  void clear() { setText({}, {}); }
  qsizetype lineCount() const { return buffer_.lineCount(); }

  // The selection runs from the anchor to the caret, either way round.
  qsizetype anchorPosition() const { return anchor_; }
  qsizetype caretPosition() const { return caret_; }
  qsizetype selectionStart() const { return std::min(anchor_, caret_); }
  qsizetype selectionEnd() const { return std::max(anchor_, caret_); }
  bool hasSelection() const { return anchor_ != caret_; }
  QByteArray selectedBytes() const { return buffer_.bytes(selectionStart(), selectionEnd()); }
  QString selectedText() const { return QString::fromUtf8(selectedBytes()); }
  void setSelection(qsizetype anchor, qsizetype caret);

  // The commands the window's buttons, the keys and the context menu give.
  // selectAll also offers the selection as the X primary selection, as
  // selecting with the mouse does.
  void selectAll();
  void copy() const;
  void cut();
  void paste();
  void undo();
  void redo();
  bool isUndoAvailable() const { return buffer_.canUndo(); }
  bool isRedoAvailable() const { return buffer_.canRedo(); }
  // Replaces the selection (or inserts at the caret), as typing does.
  void insertPlainText(const QString& text);
  // Replaces [from, to) and leaves the caret after the new text.
  void replaceRange(qsizetype from, qsizetype to, const QString& text);

  QMenu* createStandardContextMenu();

  // The layout, in the viewport's coordinates.
  int lineHeight() const { return lineHeight_; }
  qsizetype rowCount() const;         // wrapped rows of the whole text
  qsizetype firstVisibleRow() const;  // the row at the top
  qsizetype visibleRows() const;      // whole rows the viewport shows
  // Where the caret stands before the character at `position`: the top of
  // its row and its x, which is also where that character is drawn.
  QRectF caretRectAt(qsizetype position) const;
  QRectF caretRect() const { return caretRectAt(caret_); }
  // The position nearest to a point of the viewport.
  qsizetype positionAt(QPointF point) const;
  void ensureVisible(qsizetype position);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 private:
  // A character's glyph in the area's font and its advance, in 64ths of a
  // pixel; glyph 0 is drawn by Qt's font fallback instead.
  struct Glyph {
    quint32 index = 0;
    int advance = 0;
  };
  // One row's characters: the byte position of each and the x where it
  // starts, with the row's end after the last.
  struct RowChars {
    std::vector<qsizetype> positions;
    std::vector<int> x;  // 64ths of a pixel
    std::vector<char32_t> chars;
    qsizetype count() const { return static_cast<qsizetype>(chars.size()); }
  };
  struct RowPlace {
    qsizetype line = 0;
    qsizetype row = 0;  // within the line
  };

  Glyph glyphOf(char32_t c) const;
  int wrapWidth() const;  // 64ths of a pixel
  qsizetype charsPerRow() const;
  bool isCounted(qsizetype start, qsizetype end) const;  // laid out by counting
  const std::vector<qsizetype>& measuredRowStarts(qsizetype line) const;
  qsizetype rowsOf(qsizetype line) const;
  std::pair<qsizetype, qsizetype> rowRange(qsizetype line, qsizetype row) const;
  RowChars rowChars(qsizetype from, qsizetype to) const;
  RowPlace placeOf(qsizetype position) const;
  qsizetype rowOfLine(qsizetype line) const;  // the text's row where the line starts
  RowPlace placeOfRow(qsizetype row) const;
  qsizetype positionInRow(RowPlace place, qreal x) const;

  void rebuildRows();
  void updateRows(const TextBuffer::Change& change);
  void countRows(qsizetype firstLine, qsizetype lastLine, std::vector<std::pair<qsizetype, qsizetype>>& into) const;
  void updateScrollBar();
  void fontChanged();

  void moveCaret(qsizetype position, bool select);
  void moveVertically(qsizetype rows, bool select);
  void replaceSelection(const QByteArray& with, bool typing = false);
  void deleteTo(qsizetype position);
  void afterEdit(TextBuffer::Selection selection);
  void selectionChanged();
  void offerPrimarySelection() const;
  QMimeData* selectionMimeData() const;
  void scrollWhileDragging();
  QPointF insideRows(QPointF point) const;
  qsizetype nextChar(qsizetype position) const;
  qsizetype previousChar(qsizetype position) const;
  qsizetype nextWord(qsizetype position) const;
  qsizetype previousWord(qsizetype position) const;
  void tellScreenReaders(const TextBuffer::Change& change);

  TextBuffer buffer_;
  qsizetype anchor_ = 0;
  qsizetype caret_ = 0;
  int wantedX_ = -1;  // kept across Up and Down, 64ths of a pixel

  QFont rawFontOf_;
  QRawFont rawFont_;
  Glyph ascii_[128];
  mutable QHash<char32_t, Glyph> glyphs_;
  int fixedAdvance_ = 0;  // of every printable ASCII character, when they are all alike
  int tabWidth_ = 0;
  int lineHeight_ = 13;
  int ascent_ = 10;

  // Lines that take more than one row, with their extra rows, by line; and
  // the extra rows before each of them.
  std::vector<std::pair<qsizetype, qsizetype>> extra_;
  std::vector<qsizetype> extraBefore_;
  mutable std::map<qsizetype, std::vector<qsizetype>> measured_;  // row starts of measured lines
  int rowsWidth_ = -1;

  bool selecting_ = false;  // the left button is down
  QPointF dragPoint_;
  QBasicTimer dragScroll_;
  QElapsedTimer sinceDoubleClick_;
  QPointF doubleClickPoint_;
};
