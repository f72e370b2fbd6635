/*
 * Keeps an editable plain text as UTF-8 bytes together with a sorted index of the byte offset
 * where each line starts, wraps every line at a fixed count of character cells, and paints it in
 * cells one digit wide. The caret and the selection's anchor are byte offsets into the text; every
 * edit goes through replaceSelection, which patches the bytes and the line index in place instead
 * of rebuilding it. The vertical scroll bar's value is the index of the first shown line, not of a
 * row. Keys, mouse and input method end in moveCaret, moveVertically or replaceSelection, and
 * ensureCaretVisible then scrolls. Selections leave as plain UTF-8 for the clipboard and, where
 * there is one, the primary selection.
 */
#include "memo.h"

#include "access_keys.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Used alike by columns, positionAt, caretRect and paintEvent, so that clicks, the caret and the
// painted text line up.
constexpr int kMargin = 2;  // pixels between the frame and the text

// UTF-8 continuation bytes have the top bits 10. For "é", bytes C3 A9, only A9 matches, so
// counting non-continuation bytes counts characters.
bool isContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Only space, line break, comma and tab separate words, so every byte of a non-ASCII character
// counts as part of a word.
bool isWordByte(char byte) { return byte != ' ' && byte != '\n' && byte != ',' && byte != '\t'; }

// The tab puts the shortcut into the menu's shortcut column; where the platform has no binding for
// the key, the text stands alone.
QString withShortcut(const char* text, QKeySequence::StandardKey key) {
  const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
  return shortcut.isEmpty() ? QString::fromUtf8(text) : QString::fromUtf8(text) + '\t' + shortcut;
}

}  // namespace

// Both scroll bars always show; the horizontal one has an empty range because nothing runs past
// the right edge.
TMemo::TMemo(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  horizontalScrollBar()->setRange(0, 0);  // lines wrap at the area's width
  connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
  // A null event takes the font branch without forwarding, so the cell width and line height exist
  // before the first font change.
  changeEvent(nullptr);
}

// Entry 0 is always there, then one entry per '\n', the offset just after it: "a\nbc\n" gives {0,
// 2, 5}, the last being an empty final line. The reserve guesses about 100 bytes per line.
TMemo::LineStarts TMemo::indexLines(const QByteArray& text) {
  LineStarts lines{0};
  lines.reserve(static_cast<std::size_t>(text.size() / 100 + 1));
  const char* const begin = text.constData();
  const char* const end = begin + text.size();
  for (const char* p = begin; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))));)
    lines.push_back(static_cast<std::uint32_t>(++p - begin));
  return lines;
}

// An empty index means the caller has none, so it is built here; a given one must belong to this
// text. The caret ends at the end with nothing selected, and the view scrolls to it.
void TMemo::setText(QByteArray text, LineStarts lines) {
  text_ = std::move(text);
  lines_ = lines.empty() ? indexLines(text_) : std::move(lines);
  anchor_ = caret_ = text_.size();
  wantedColumn_ = -1;
  updateScrollBar();
  ensureCaretVisible();
  viewport()->update();
}

void TMemo::setPlainText(const QString& text) { setText(text.toUtf8(), {}); }

QByteArray TMemo::selectedBytes() const {
  // Returning the array itself lets a whole-text copy share its bytes.
  if (selectionStart() == 0 && selectionEnd() == text_.size()) return text_;  // shared, not copied
  return text_.mid(selectionStart(), selectionEnd() - selectionStart());
}

// Each end is clamped to [0, size] on its own.
void TMemo::setSelection(qsizetype anchor, qsizetype caret) {
  anchor_ = std::clamp<qsizetype>(anchor, 0, text_.size());
  caret_ = std::clamp<qsizetype>(caret, 0, text_.size());
  wantedColumn_ = -1;
  ensureCaretVisible();
  viewport()->update();
}

void TMemo::selectAll() {
  anchor_ = 0;
  caret_ = text_.size();
  wantedColumn_ = -1;
  ensureCaretVisible();
  viewport()->update();
  offerPrimarySelection();
}

QMimeData* TMemo::selectionMimeData() const {
  // Plain UTF-8 only: offering rich text as well makes copying and pasting a
  // large array many times slower, and a whole-text selection is the text's
  // own bytes, shared, not a copy.
  auto* mime = new QMimeData;
  mime->setData(QStringLiteral("text/plain"), selectedBytes());
  return mime;
}

// With nothing selected the clipboard keeps what it had.
void TMemo::copy() const {
  if (hasSelection()) QGuiApplication::clipboard()->setMimeData(selectionMimeData());
}

// Only where the system has a selection clipboard; called after each selection made by mouse or
// Shift-move.
void TMemo::offerPrimarySelection() const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (hasSelection() && clipboard->supportsSelection()) clipboard->setMimeData(selectionMimeData(), QClipboard::Selection);
}

void TMemo::cut() {
  if (!hasSelection()) return;
  copy();
  replaceSelection({});
}

void TMemo::paste() {
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  if (mime && mime->hasText()) insertPlainText(mime->text());
}

// "\r\n" is replaced before lone '\r'; the other order would turn each Windows line end into two
// line breaks.
void TMemo::insertPlainText(const QString& text) {
  QString plain = text;
  plain.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace('\r', '\n');
  plain.replace(QChar::LineSeparator, '\n').replace(QChar::ParagraphSeparator, '\n');
  replaceSelection(plain.toUtf8());
}

// Example: text "ab\ncd\nef", index {0, 3, 6}; selecting 1..4 ("b\nc") and replacing it with "Z"
// gives firstLine 0, lastLine 1, delta -2; erasing {3} leaves {0, 6}, the shift makes {0, 4}, and
// "aZd\nef" indeed starts its lines there.
void TMemo::replaceSelection(const QByteArray& with) {
  const qsizetype from = selectionStart();
  const qsizetype to = selectionEnd();
  // An empty selection replaced by nothing leaves text, caret and view as they are.
  if (from == to && with.isEmpty()) return;
  // The line index changes only around the edit: the starts inside the
  // replaced bytes go, those of the new line breaks come, and the rest move.
  const qsizetype firstLine = lineOf(from);
  const qsizetype lastLine = lineOf(to);
  const qsizetype delta = with.size() - (to - from);
  text_.replace(from, to - from, with);
  // The lines from firstLine+1 to lastLine start inside (from, to], that is after a line break
  // that is being replaced.
  auto after = lines_.erase(lines_.begin() + firstLine + 1, lines_.begin() + lastLine + 1);
  for (auto it = after; it != lines_.end(); ++it) *it = static_cast<std::uint32_t>(*it + delta);
  LineStarts fresh;
  for (qsizetype i = 0; i < with.size(); ++i)
    if (with[i] == '\n') fresh.push_back(static_cast<std::uint32_t>(from + i + 1));
  lines_.insert(lines_.begin() + firstLine + 1, fresh.begin(), fresh.end());
  // The caret lands after the inserted bytes with the selection collapsed.
  anchor_ = caret_ = from + with.size();
  wantedColumn_ = -1;
  updateScrollBar();
  ensureCaretVisible();
  viewport()->update();
}

QMenu* TMemo::createStandardContextMenu() {
  // The window speaks Russian, whatever the system's language.
  auto* menu = new QMenu(this);
  // Only the editing commands depend on being enabled; copying and selecting do not.
  const bool editable = isEnabled();
  auto add = [&](const char* text, QKeySequence::StandardKey key, bool enabled, auto&& act) {
    QAction* action = menu->addAction(withShortcut(text, key));
    action->setEnabled(enabled);
    connect(action, &QAction::triggered, this, act);
  };
  // Read once as the menu is built, so Paste's state is the clipboard's at that moment.
  const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
  add("Вы&резать", QKeySequence::Cut, editable && hasSelection(), [this] { cut(); });
  add("&Копировать", QKeySequence::Copy, hasSelection(), [this] { copy(); });
  add("&Вставить", QKeySequence::Paste, editable && clipboard && clipboard->hasText(), [this] { paste(); });
  add("&Удалить", QKeySequence::Delete, editable && hasSelection(), [this] { replaceSelection({}); });
  menu->addSeparator();
  add("Выделить &всё", QKeySequence::SelectAll, !text_.isEmpty(), [this] { selectAll(); });
  return menu;
}

qsizetype TMemo::lineEnd(qsizetype line) const {
  return line + 1 < lineCount() ? lineStart(line + 1) - 1 : text_.size();
}

qsizetype TMemo::lineOf(qsizetype position) const {
  return std::upper_bound(lines_.begin(), lines_.end(), static_cast<std::uint32_t>(position)) - lines_.begin() - 1;
}

// One start per character plus the line's end as a sentinel: "aé" at offset 0 gives {0, 1, 3}.
TMemo::LineChars TMemo::charsOf(qsizetype line) const {
  LineChars chars;
  chars.line = line;
  const qsizetype end = lineEnd(line);
  chars.starts.reserve(static_cast<std::size_t>(end - lineStart(line) + 1));
  for (qsizetype p = lineStart(line); p < end; ++p)
    if (!isContinuation(text_[p])) chars.starts.push_back(p);
  chars.starts.push_back(end);
  return chars;
}

// Example: a viewport 404 pixels wide with digits 8 pixels wide gives (404 - 4) / 8 = 50 cells;
// never below 1.
qsizetype TMemo::columns() const { return std::max<qsizetype>(1, (viewport()->width() - 2 * kMargin) / charWidth_); }

// Only whole rows count; at least 1.
qsizetype TMemo::visibleRows() const { return std::max<qsizetype>(1, viewport()->height() / lineHeight_); }

qsizetype TMemo::rowsOf(qsizetype line) const {
  qsizetype characters = 0;
  const char* p = text_.constData() + lineStart(line);
  const char* const end = text_.constData() + lineEnd(line);
  // Array lines are far shorter than a row; only longer ones are counted.
  if (end - p <= columns()) return 1;
  for (; p < end; ++p) characters += !isContinuation(*p);
  // Example: 120 characters in 50 columns take (120 + 49) / 50 = 3 rows; an empty line takes 1.
  return std::max<qsizetype>(1, (characters + columns() - 1) / columns());
}

qsizetype TMemo::firstVisibleLine() const {
  return std::clamp<qsizetype>(verticalScrollBar()->value(), 0, lineCount() - 1);
}

// The range and page step are counted in lines, each taken as one row.
void TMemo::updateScrollBar() {
  verticalScrollBar()->setRange(0, static_cast<int>(std::max<qsizetype>(0, lineCount() - visibleRows())));
  verticalScrollBar()->setPageStep(static_cast<int>(visibleRows()));
  verticalScrollBar()->setSingleStep(1);
}

// Scrolls only as far as needed: up so the caret's line is the top one, or down to the highest top
// that still shows that line whole.
void TMemo::ensureCaretVisible() {
  const qsizetype line = lineOf(caret_);
  const qsizetype first = firstVisibleLine();
  if (line < first) {
    verticalScrollBar()->setValue(static_cast<int>(line));
    return;
  }
  // The topmost line that still shows the caret's line whole at the bottom.
  qsizetype rows = 0;
  qsizetype top = line;
  for (; top >= first; --top) {
    rows += rowsOf(top);
    if (rows > visibleRows()) break;
  }
  top = std::min(line, top + 1);
  if (top > first) verticalScrollBar()->setValue(static_cast<int>(top));
}

// Adding half a cell rounds the click to the nearer character boundary. Rows are taken off line by
// line from the first shown; below the last line the click falls into it.
qsizetype TMemo::positionAt(QPoint point) const {
  qsizetype row = std::max(0, point.y()) / lineHeight_;
  const qsizetype column = std::max<qsizetype>(0, (point.x() - kMargin + charWidth_ / 2) / charWidth_);
  for (qsizetype line = firstVisibleLine(); line < lineCount(); ++line) {
    const qsizetype rows = rowsOf(line);
    if (row < rows || line + 1 == lineCount()) {
      const LineChars chars = charsOf(line);
      row = std::min(row, rows - 1);
      qsizetype index = row * columns() + std::min(column, columns());
      // On a row that wraps, a click past its right edge stops at its last cell; e.g. with 50
      // columns, index 49 on row 0.
      if (row + 1 < rows) index = std::min(index, (row + 1) * columns() - 1);
      return chars.starts[static_cast<std::size_t>(std::min(index, chars.count()))];
    }
    row -= rows;
  }
  return text_.size();
}

QRect TMemo::caretRect() const {
  const qsizetype line = lineOf(caret_);
  qsizetype y = 0;
  // The break caps the count once the line is out of view below.
  for (qsizetype l = firstVisibleLine(); l < line; ++l) {
    y += rowsOf(l);
    if (y > visibleRows()) break;
  }
  // A caret above the view gets a rectangle above the viewport.
  if (line < firstVisibleLine()) y = -1;
  const LineChars chars = charsOf(line);
  const auto index = std::lower_bound(chars.starts.begin(), chars.starts.end(), caret_) - chars.starts.begin();
  // At the end of a full final row the column becomes columns: a line of exactly 50 characters in
  // 50 columns puts the caret at row 0, column 50.
  const qsizetype rowInLine = std::min(index / columns(), rowsOf(line) - 1);
  const qsizetype column = index - rowInLine * columns();
  return QRect(static_cast<int>(kMargin + column * charWidth_), static_cast<int>((y + rowInLine) * lineHeight_), 1,
               lineHeight_);
}

// Draws row by row, one extra row for a partly shown bottom row; each row is drawn in ink, then
// its selected cells are filled and drawn again in highlighted ink. Bands are cells times
// charWidth_, so the font's characters are taken as equally wide.
void TMemo::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
  const QColor base = palette().color(QPalette::Active, QPalette::Base);
  const QColor ink = palette().color(QPalette::Active, QPalette::Text);
  // The selection shows also while another control has the focus, in the
  // inactive highlight: "Выбрать всё" leaves the focus on its button.
  const QColor highlight = palette().color(group, QPalette::Highlight);
  const QColor highlightedInk = palette().color(group, QPalette::HighlightedText);
  painter.fillRect(viewport()->rect(), base);
  painter.setFont(font());
  const int ascent = QFontMetrics(font()).ascent();
  const qsizetype from = selectionStart();
  const qsizetype to = selectionEnd();
  const qsizetype cols = columns();
  qsizetype row = 0;
  for (qsizetype line = firstVisibleLine(); line < lineCount() && row < visibleRows() + 1; ++line) {
    const LineChars chars = charsOf(line);
    // Matches rowsOf, which positionAt and caretRect use.
    const qsizetype rows = std::max<qsizetype>(1, (chars.count() + cols - 1) / cols);
    for (qsizetype r = 0; r < rows; ++r, ++row) {
      const qsizetype a = r * cols;
      const qsizetype b = std::min(chars.count(), a + cols);
      const int y = static_cast<int>(row * lineHeight_);
      auto bytesOf = [&](qsizetype i, qsizetype j) {
        const qsizetype start = chars.starts[static_cast<std::size_t>(i)];
        return QString::fromUtf8(text_.constData() + start, chars.starts[static_cast<std::size_t>(j)] - start);
      };
      painter.setPen(ink);
      painter.drawText(kMargin, y + ascent, bytesOf(a, b));
      if (from == to) continue;
      // The selected characters of this row, and the line break after the
      // last row when it is selected too.
      const auto index = [&](qsizetype position) {
        // Clamped to this row's characters, a to b, so a selection that runs on is cut to the row.
        return std::clamp<qsizetype>(
            std::lower_bound(chars.starts.begin(), chars.starts.end(), position) - chars.starts.begin(), a, b);
      };
      const qsizetype sa = index(from);
      const qsizetype sb = index(to);
      // A selected line break, the byte at the row's end, adds one cell, so Select all marks the
      // end of each line but the last.
      const bool lineBreak = r + 1 == rows && line + 1 < lineCount() && from <= chars.starts.back() &&
                             to > chars.starts.back();
      const qsizetype cells = sb - sa + (lineBreak ? 1 : 0);
      if (cells <= 0) continue;
      const QRect band(static_cast<int>(kMargin + (sa - a) * charWidth_), y, static_cast<int>(cells * charWidth_),
                       lineHeight_);
      painter.fillRect(band, highlight);
      painter.setPen(highlightedInk);
      painter.drawText(band.left(), y + ascent, bytesOf(sa, sb));
    }
  }
  // A one-pixel caret, drawn only while focused and enabled.
  if (hasFocus() && isEnabled()) painter.fillRect(caretRect(), ink);
}

void TMemo::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The row count in view, and so the scroll range, depends on the height.
  updateScrollBar();
}

void TMemo::changeEvent(QEvent* event) {
  if (event) QAbstractScrollArea::changeEvent(event);
  if (!event || event->type() == QEvent::FontChange) {
    const QFontMetrics metrics(font());
    // The width of '0' is the cell width; both metrics are at least 1 because columns and
    // visibleRows divide by them.
    charWidth_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('0')));
    lineHeight_ = std::max(1, metrics.lineSpacing());
    updateScrollBar();
  }
}

void TMemo::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // The highlight's colour group and the caret depend on the focus.
  viewport()->update();
}

void TMemo::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

// With select set the anchor stays, extending the selection.
void TMemo::moveCaret(qsizetype position, bool select) {
  caret_ = std::clamp<qsizetype>(position, 0, text_.size());
  if (!select) anchor_ = caret_;
  ensureCaretVisible();
  viewport()->update();
}

// Steps go through wrapped rows, not lines. The column is kept across short rows: from column 30
// down onto a 10-character line the caret stops at 10, and one step further on a long line it is
// back at 30.
void TMemo::moveVertically(qsizetype rows, bool select) {
  qsizetype line = lineOf(caret_);
  LineChars chars = charsOf(line);
  const qsizetype cols = columns();
  const qsizetype index = std::lower_bound(chars.starts.begin(), chars.starts.end(), caret_) - chars.starts.begin();
  qsizetype row = std::min(index / cols, rowsOf(line) - 1);
  const qsizetype wanted = wantedColumn_ >= 0 ? wantedColumn_ : index - row * cols;
  qsizetype target = -1;
  // Passing the first or last row ends at the start or end of the text.
  for (qsizetype step = 0; step < std::abs(rows) && target < 0; ++step) {
    if (rows > 0) {
      if (row + 1 < rowsOf(line)) ++row;
      else if (line + 1 < lineCount()) ++line, row = 0;
      else target = text_.size();
    } else {
      if (row > 0) --row;
      else if (line > 0) --line, row = rowsOf(line) - 1;
      else target = 0;
    }
  }
  if (target < 0) {
    if (chars.line != line) chars = charsOf(line);
    qsizetype i = std::min(row * cols + wanted, chars.count());
    // Same clamp as in positionAt: no further than the last cell of a row that wraps.
    if (row + 1 < rowsOf(line)) i = std::min(i, (row + 1) * cols - 1);
    target = chars.starts[static_cast<std::size_t>(i)];
  }
  moveCaret(target, select);
  // Stored after moveCaret so the next vertical move reuses the wanted column.
  wantedColumn_ = wanted;
}

void TMemo::keyPressEvent(QKeyEvent* event) {
  if (isAccessKey(event)) {
    // An ignored key event goes on to the parent.
    event->ignore();
    return;
  }
  auto nextChar = [&](qsizetype p) {
    if (p >= text_.size()) return p;
    for (++p; p < text_.size() && isContinuation(text_[p]);) ++p;
    return p;
  };
  auto previousChar = [&](qsizetype p) {
    if (p <= 0) return p;
    for (--p; p > 0 && isContinuation(text_[p]);) --p;
    return p;
  };
  // Skips the rest of the word, then the separators: in "12, 34" from 0 the caret goes to 4.
  auto nextWord = [&](qsizetype p) {
    while (p < text_.size() && isWordByte(text_[p])) ++p;
    while (p < text_.size() && !isWordByte(text_[p])) ++p;
    return p;
  };
  auto previousWord = [&](qsizetype p) {
    while (p > 0 && !isWordByte(text_[p - 1])) --p;
    while (p > 0 && isWordByte(text_[p - 1])) --p;
    return p;
  };
  // Taken before the move, so Home and End go to the line's start and end, not the row's.
  const qsizetype line = lineOf(caret_);
  struct Move {
    QKeySequence::StandardKey move, select;
    std::function<void(bool)> act;
  };
  const Move moves[] = {
      {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar,
       [&](bool s) { moveCaret(!s && hasSelection() ? selectionEnd() : nextChar(caret_), s); }},
      {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar,
       [&](bool s) { moveCaret(!s && hasSelection() ? selectionStart() : previousChar(caret_), s); }},
      {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, [&](bool s) { moveCaret(nextWord(caret_), s); }},
      {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord,
       [&](bool s) { moveCaret(previousWord(caret_), s); }},
      {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, [&](bool s) { moveVertically(1, s); }},
      {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, [&](bool s) { moveVertically(-1, s); }},
      {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, [&](bool s) { moveVertically(visibleRows(), s); }},
      {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage,
       [&](bool s) { moveVertically(-visibleRows(), s); }},
      {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine,
       [&](bool s) { moveCaret(lineStart(line), s); }},
      {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, [&](bool s) { moveCaret(lineEnd(line), s); }},
      {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, [&](bool s) { moveCaret(0, s); }},
      {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument,
       [&](bool s) { moveCaret(text_.size(), s); }},
  };
  for (const Move& m : moves) {
    for (const bool select : {false, true}) {
      if (event->matches(select ? m.select : m.move)) {
        // Every other move forgets the wanted column; vertical ones keep it across repeated
        // presses.
        const qsizetype wanted = wantedColumn_;
        wantedColumn_ = -1;
        if (m.move == QKeySequence::MoveToNextLine || m.move == QKeySequence::MoveToPreviousLine ||
            m.move == QKeySequence::MoveToNextPage || m.move == QKeySequence::MoveToPreviousPage)
          wantedColumn_ = wanted;
        m.act(select);
        if (select) offerPrimarySelection();
        return;
      }
    }
  }
  if (event->matches(QKeySequence::SelectAll)) return selectAll();
  if (event->matches(QKeySequence::Copy)) return copy();
  if (event->matches(QKeySequence::Cut)) return cut();
  if (event->matches(QKeySequence::Paste)) return paste();
  // Backspace works alone or with Shift; with nothing selected it selects the character before and
  // deletes it. At offset 0 the selection stays empty, so nothing happens.
  if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
    if (!hasSelection()) anchor_ = previousChar(caret_);
    return replaceSelection({});
  }
  if (event->matches(QKeySequence::Delete)) {
    if (!hasSelection()) anchor_ = nextChar(caret_);
    return replaceSelection({});
  }
  // Enter alone or with Shift breaks the line.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
    return replaceSelection("\n");
  const QString typed = event->text();
  const Qt::KeyboardModifiers modifiers = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
  // Ctrl alone blocks typing; Ctrl with Alt still types.
  if (!typed.isEmpty() && typed.front().isPrint() && modifiers != Qt::ControlModifier)
    return insertPlainText(typed);
  // Unhandled keys go on to the parent.
  event->ignore();
}

void TMemo::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  selecting_ = true;
  wantedColumn_ = -1;
  // Shift-click keeps the anchor and extends the selection.
  moveCaret(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

// Dragging moves only the caret, keeping the anchor; each move event outside the view scrolls one
// line.
void TMemo::mouseMoveEvent(QMouseEvent* event) {
  if (!selecting_) return;
  const QPoint point = event->position().toPoint();
  // Dragging past the top or bottom scrolls on.
  if (point.y() < 0) verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
  if (point.y() >= viewport()->height())
    verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
  caret_ = positionAt(point);
  viewport()->update();
}

void TMemo::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !selecting_) return QAbstractScrollArea::mouseReleaseEvent(event);
  selecting_ = false;
  // The selection is offered once the drag ends.
  offerPrimarySelection();
}

// Selects the run of word bytes around the click; on a separator between separators it selects
// nothing.
void TMemo::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  qsizetype from = positionAt(event->position().toPoint());
  qsizetype to = from;
  while (from > 0 && isWordByte(text_[from - 1])) --from;
  while (to < text_.size() && isWordByte(text_[to])) ++to;
  anchor_ = from;
  moveCaret(to, true);
  offerPrimarySelection();
}

void TMemo::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  // The menu deletes itself once closed.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void TMemo::inputMethodEvent(QInputMethodEvent* event) {
  // Only committed text is inserted; text still being composed is not shown.
  if (!event->commitString().isEmpty()) insertPlainText(event->commitString());
  event->accept();
}

QVariant TMemo::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled: return isEnabled();
    // Lets the input method place its window at the caret.
    case Qt::ImCursorRectangle: return caretRect();
    case Qt::ImHints: return static_cast<int>(Qt::ImhMultiLine);
    default: return QAbstractScrollArea::inputMethodQuery(query);
  }
}
