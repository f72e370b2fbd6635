// The window's text area: UTF-8 text with an index of where its lines start,
// laid out only where it is seen. A picture's array text can run to hundreds
// of megabytes and millions of lines; a general rich-text document spends
// several times the text's size on it and seconds on every fill, select-all
// and copy. Here the text is held once, select-all is two numbers, and copying
// it hands the clipboard the same bytes.
//
// The user may still edit: typing, deleting, pasting and line breaks work in
// place, with the keyboard and mouse selection, the context menu, Tab moving
// the focus on, and copying byte-exact. There is no undo.
#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

class QMenu;
class QMimeData;

class TMemo : public QAbstractScrollArea {
 public:
  explicit TMemo(QWidget* parent);

  // Where each line starts in `text`: 0, then one past every '\n'.
  using LineStarts = std::vector<std::uint32_t>;
  static LineStarts indexLines(const QByteArray& text);

  // The whole text. Positions below are byte offsets into it.
  const QByteArray& text() const { return text_; }
  QString toPlainText() const { return QString::fromUtf8(text_); }
  // Replaces the text, with the caret at its end and nothing selected.
  // `lines` is indexLines(text) when the caller has it already.
  void setText(QByteArray text, LineStarts lines);
  void setPlainText(const QString& text);
  void clear() { setText({}, {0}); }
  qsizetype lineCount() const { return static_cast<qsizetype>(lines_.size()); }

  // The selection runs from the anchor to the caret, either way round.
  qsizetype anchorPosition() const { return anchor_; }
  qsizetype caretPosition() const { return caret_; }
  qsizetype selectionStart() const { return std::min(anchor_, caret_); }
  qsizetype selectionEnd() const { return std::max(anchor_, caret_); }
  bool hasSelection() const { return anchor_ != caret_; }
  QByteArray selectedBytes() const;
  QString selectedText() const { return QString::fromUtf8(selectedBytes()); }
  void setSelection(qsizetype anchor, qsizetype caret);

  // The commands the window's buttons and the context menu give. selectAll
  // also offers the selection as the X primary selection, as selecting with
  // the mouse does.
  void selectAll();
  void copy() const;
  void cut();
  void paste();
  // Replaces the selection (or inserts at the caret), as typing does.
  void insertPlainText(const QString& text);

  QMenu* createStandardContextMenu();

  // The text area keeps its font's fixed pitch: columns and rows of this size.
  QSize cellSize() const { return {charWidth_, lineHeight_}; }
  // The first line shown at the top.
  qsizetype firstVisibleLine() const;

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
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 private:
  // One line's characters: the byte offset of each code point, and its end.
  struct LineChars {
    qsizetype line = 0;
    std::vector<qsizetype> starts;  // starts.size() - 1 code points
    qsizetype count() const { return static_cast<qsizetype>(starts.size()) - 1; }
  };
  LineChars charsOf(qsizetype line) const;
  qsizetype lineStart(qsizetype line) const { return lines_[static_cast<std::size_t>(line)]; }
  // Where the line's text ends: its '\n', or the end of the text.
  qsizetype lineEnd(qsizetype line) const;
  qsizetype lineOf(qsizetype position) const;
  // Screen rows the line takes, wrapped at the area's width.
  qsizetype rowsOf(qsizetype line) const;
  qsizetype columns() const;
  qsizetype visibleRows() const;
  qsizetype positionAt(QPoint point) const;
  QRect caretRect() const;

  void moveCaret(qsizetype position, bool select);
  void moveVertically(qsizetype rows, bool select);
  void replaceSelection(const QByteArray& with);
  void ensureCaretVisible();
  void updateScrollBar();
  void offerPrimarySelection() const;
  QMimeData* selectionMimeData() const;

  QByteArray text_;
  LineStarts lines_{0};
  qsizetype anchor_ = 0;
  qsizetype caret_ = 0;
  qsizetype wantedColumn_ = -1;  // kept across Up and Down
  int charWidth_ = 7;
  int lineHeight_ = 13;
  bool selecting_ = false;  // the left button is down
};
