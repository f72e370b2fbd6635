/*
 * Gives assistive technology an accessible interface for each ArrayTextArea, answering text,
 * selection, caret, geometry and edit requests from the area and its TextBuffer. Every offset that
 * crosses the interface is converted between UTF-16 units and the buffer's byte positions by
 * offsetOf and positionOf. Reads go to the buffer and the area; writes go through the area's
 * setSelection and replaceRange. Boundary queries rest on range, which finds the character, word
 * or line around a byte. The factory registered by installTextAreaAccessibility builds one of
 * these for any object that is an ArrayTextArea.
 */
#include "text_area_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>

#include "array_text_area.h"

namespace {

// Word bytes are everything but space, tab, comma and line break, so "1.5e-3" and non-ASCII
// letters count as word text, and the separators between an array's numbers form the runs between
// words.
bool isWordByte(char byte) { return byte != ' ' && byte != '\n' && byte != ',' && byte != '\t'; }

class TextAreaAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
 public:
  explicit TextAreaAccessible(ArrayTextArea* area) : QAccessibleWidget(area, QAccessible::EditableText) {}

  // Qt asks through this which interfaces the object has; the text and editable-text ones are this
  // same object seen through its other bases.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = true;
    state.multiLine = true;
    state.selectableText = true;
    state.focusable = true;
    return state;
  }

  QString text(QAccessible::Text kind) const override {
    // The value is the text, as for Qt's own text boxes, when it is short
    // enough to hand over whole; the text interface reads any part.
    if (kind == QAccessible::Value)
      return buffer().size() <= TextBuffer::kToldBytes ? QString::fromUtf8(buffer().text()) : QString();
    return QAccessibleWidget::text(kind);
  }

  // ------------------------------------------------------------ reading
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    // Only one selection, index 0, exists; for any other index, or when nothing is selected, both
    // ends stay 0.
    if (index != 0 || !area()->hasSelection()) return;
    *start = offsetOf(area()->selectionStart());
    *end = offsetOf(area()->selectionEnd());
  }
  int selectionCount() const override { return area()->hasSelection() ? 1 : 0; }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override {
    // Removing the selection collapses it onto the caret, which stays where it was.
    if (index == 0) area()->setSelection(area()->caretPosition(), area()->caretPosition());
  }
  void setSelection(int index, int start, int end) override {
    if (index == 0) area()->setSelection(positionOf(start), positionOf(end));
  }
  int cursorPosition() const override { return offsetOf(area()->caretPosition()); }
  void setCursorPosition(int offset) override { area()->setSelection(positionOf(offset), positionOf(offset)); }
  QString text(int start, int end) const override {
    return QString::fromUtf8(buffer().bytes(positionOf(start), positionOf(end)));
  }
  // The interface counts in int while the buffer's UTF-16 size is a qsizetype, so the count is
  // clamped to INT_MAX.
  int characterCount() const override { return static_cast<int>(std::min<qsizetype>(buffer().utf16Size(), INT_MAX)); }

  // The box runs from the caret place at the character to the caret place of the next character,
  // found by skipping UTF-8 continuation bytes (10xxxxxx). When that next place is on another row
  // or not to the right, as at a line end or a wrap, the box is 1 pixel wide. The result is mapped
  // from viewport to global coordinates.
  QRect characterRect(int offset) const override {
    const qsizetype position = positionOf(offset);
    const QRectF caret = area()->caretRectAt(position);
    qsizetype next = position + 1;
    while (next < buffer().size() && (static_cast<unsigned char>(buffer().at(next)) & 0xC0) == 0x80) ++next;
    const QRectF after = area()->caretRectAt(next);
    const qreal width = after.top() == caret.top() && after.x() > caret.x() ? after.x() - caret.x() : 1;
    const QRect local = QRectF(caret.x(), caret.y(), width, caret.height()).toAlignedRect();
    return QRect(area()->viewport()->mapToGlobal(local.topLeft()), local.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    const QPoint local = area()->viewport()->mapFromGlobal(point);
    // Points outside the visible viewport give -1 instead of a character offset.
    if (!area()->viewport()->rect().contains(local)) return -1;
    return offsetOf(area()->positionAt(local));
  }
  void scrollToSubstring(int start, int) override { area()->ensureVisible(positionOf(start)); }
  // No text attributes are given: one empty run spans the whole text.
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return {};
  }

  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    const auto [from, to] = range(positionOf(offset), type);
    // Nothing comes before the first unit, so start and end become -1 and the text is empty;
    // otherwise the answer is the unit holding the byte just before this one.
    if (from == 0) return empty(start, end);
    return textOf(range(from - 1, type), start, end);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    const auto [from, to] = range(positionOf(offset), type);
    // Past the last unit there is nothing after; otherwise the answer is the unit that begins
    // where this one ends.
    if (to >= buffer().size()) return empty(start, end);
    return textOf(range(to, type), start, end);
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    return textOf(range(positionOf(offset), type), start, end);
  }

  // ------------------------------------------------------------ editing
  void deleteText(int start, int end) override { area()->replaceRange(positionOf(start), positionOf(end), {}); }
  void insertText(int offset, const QString& text) override {
    area()->replaceRange(positionOf(offset), positionOf(offset), text);
  }
  void replaceText(int start, int end, const QString& text) override {
    area()->replaceRange(positionOf(start), positionOf(end), text);
  }

 private:
  ArrayTextArea* area() const { return static_cast<ArrayTextArea*>(widget()); }
  const TextBuffer& buffer() const { return area()->buffer(); }
  // Interface offsets count UTF-16 units and positions count bytes; the buffer converts both ways.
  int offsetOf(qsizetype position) const { return static_cast<int>(buffer().utf16Of(position)); }
  qsizetype positionOf(int offset) const { return buffer().positionOfUtf16(offset); }

  QString empty(int* start, int* end) const {
    *start = *end = -1;
    return {};
  }
  QString textOf(std::pair<qsizetype, qsizetype> bytes, int* start, int* end) const {
    *start = offsetOf(bytes.first);
    *end = offsetOf(bytes.second);
    return QString::fromUtf8(buffer().bytes(bytes.first, bytes.second));
  }

  // The character, word (a run of word characters, or of the spaces and
  // commas between them), or line (with its break) at a byte position.
  std::pair<qsizetype, qsizetype> range(qsizetype position, QAccessible::TextBoundaryType type) const {
    const TextBuffer& text = buffer();
    position = std::clamp<qsizetype>(position, 0, text.size());
    switch (type) {
      case QAccessible::CharBoundary: {
        qsizetype to = std::min(position + 1, text.size());
        while (to < text.size() && (static_cast<unsigned char>(text.at(to)) & 0xC0) == 0x80) ++to;
        return {position, to};
      }
      case QAccessible::WordBoundary: {
        // At the very end there is no byte to classify, so the last byte is taken instead.
        if (position == text.size() && position > 0) --position;
        // In "12, 34" a position on '2' is a word byte: from runs back to 0 and to stops at the
        // comma at 2, giving {0, 2}; on the comma the non-word run ", " gives {2, 4}. Runs stop at
        // a line break.
        const bool word = isWordByte(text.at(position));
        qsizetype from = position;
        qsizetype to = position;
        while (from > 0 && isWordByte(text.at(from - 1)) == word && text.at(from - 1) != '\n') --from;
        while (to < text.size() && isWordByte(text.at(to)) == word && text.at(to) != '\n') ++to;
        // The max makes the range at least one byte long, so a position on a '\n', where `to`
        // cannot move, still covers that break.
        return {from, std::max(to, std::min(position + 1, text.size()))};
      }
      case QAccessible::NoBoundary: return {0, text.size()};
      // Any boundary type not handled above, such as lines, sentences or paragraphs, is taken as
      // the line, from its start through its break, or to the text's end on the last line.
      default: {
        const qsizetype line = text.lineOf(position);
        return {text.lineStart(line), line + 1 < text.lineCount() ? text.lineStart(line + 1) : text.size()};
      }
    }
  }
};

QAccessibleInterface* describe(const QString&, QObject* object) {
  // Objects that are not an ArrayTextArea get null, so Qt describes them as it otherwise would.
  if (auto* area = dynamic_cast<ArrayTextArea*>(object)) return new TextAreaAccessible(area);
  return nullptr;
}

}  // namespace

void installTextAreaAccessibility() {
  // The static local runs the lambda once, so calling this from every text area registers the
  // factory a single time.
  static const bool installed = [] {
    QAccessible::installFactory(describe);
    return true;
  }();
  (void)installed;
}
