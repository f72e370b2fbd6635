/*
 * A scroll area that shows and edits UTF-8 text held in a TextBuffer, wrapping each line at the
 * viewport's width into rows. Positions everywhere are byte offsets into the buffer; they become
 * UTF-16 offsets only for accessibility events. Layout keeps a sorted list of the lines that take
 * more than one row (extra_) with running totals (extraBefore_), so mapping between lines and rows
 * is a binary search. A line's rows are either counted arithmetically, when every printable ASCII
 * character has one width and the line has no specials, or measured glyph by glyph and cached in
 * measured_. Every edit goes through buffer_.replace, whose changed callback recounts the touched
 * lines and informs screen readers, and afterEdit then places the selection and scrolls to the
 * caret.
 */
#include "array_text_area.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <algorithm>
#include <cmath>
#include <functional>

#include "access_keys.h"
#include "text_area_accessible.h"

namespace {

// Horizontal advances and wrap widths below are kept in 1/64 pixel units, so one pixel is 64.
constexpr int kMargin = 2;        // pixels between the frame and the text
constexpr int kTabColumns = 8;    // a tab stop every eight spaces' width
constexpr int kDragScrollMs = 40;  // how often a drag past the edge scrolls on
// measured_ is emptied outright when it reaches this many lines, not trimmed one by one.
constexpr std::size_t kMeasuredLinesKept = 512;

// UTF-8 continuation bytes have the form 10xxxxxx, i.e. 0x80 to 0xBF.
bool isContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Words here are runs of anything except space, line break, comma and tab, so "12,34" is two words
// and "-1.5e3" is one.
bool isWordByte(char byte) { return byte != ' ' && byte != '\n' && byte != ',' && byte != '\t'; }

// The code point of the UTF-8 character of `length` bytes at `p`; U+FFFD for
// a sequence that is not one.
char32_t decode(const char* p, qsizetype length) {
  // The lead byte fixes the expected length, and a length that differs gives U+FFFD. For example,
  // D0 96 has lead 0xD0, so need is 2; c = 0xD0 & 0x1F = 0x10, then (0x10 << 6) | 0x16 = 0x416.
  const auto lead = static_cast<unsigned char>(p[0]);
  if (lead < 0x80) return length == 1 ? lead : U'\uFFFD';
  // A lead of 0x80 to 0xBF (a stray continuation byte) or of 0xF8 and above gets need 0, which
  // never equals a length of at least 1.
  const int need = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (need != length) return U'\uFFFD';
  char32_t c = lead & (0x7F >> need);
  for (qsizetype i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(p[i]) & 0x3F);
  return c;
}

// QMenu shows the part after a tab right-aligned as the shortcut column; with no native shortcut
// text, the label stands alone.
QString withShortcut(const char* text, const QKeySequence& key) {
  const QString shortcut = key.toString(QKeySequence::NativeText);
  return shortcut.isEmpty() ? QString::fromUtf8(text) : QString::fromUtf8(text) + '\t' + shortcut;
}

// What the area puts on the clipboard and the primary selection: the parts
// of its blocks that hold the selection, shared, put together only when a
// program asks for the text. Selecting and copying thus take no time and
// memory however much is selected (Shift+Up after "Выбрать всё" is a key
// like any other), and the copy keeps the text as it was while the area is
// edited on.
class TextMimeData : public QMimeData {
 public:
  // The slices are joined on the first request only; later requests reuse text_, so the join cost
  // is paid once and only if some program pastes.
  explicit TextMimeData(std::vector<TextBuffer::Slice> slices) : slices_(std::move(slices)) {}

  QStringList formats() const override { return {QStringLiteral("text/plain")}; }
  bool hasFormat(const QString& mimeType) const override { return mimeType == QLatin1String("text/plain"); }

 protected:
  // Returns a QString when the caller asks for that type and the raw UTF-8 bytes otherwise.
  // Formats other than text/plain get an empty QVariant.
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
    if (mimeType != QLatin1String("text/plain")) return {};
    if (!slices_.empty()) {
      text_ = TextBuffer::join(slices_);
      slices_.clear();
    }
    if (type.id() == QMetaType::QString) return QString::fromUtf8(text_);
    return text_;
  }

 private:
  // mutable because retrieveData is const but turns the slices into text_ lazily.
  mutable std::vector<TextBuffer::Slice> slices_;
  mutable QByteArray text_;
};

}  // namespace

// The constructor wires buffer_.changed so that every buffer change refreshes the row tables and
// accessibility. fontChanged then builds the glyph tables and the first row layout.
ArrayTextArea::ArrayTextArea(QWidget* parent) : QAbstractScrollArea(parent) {
  installTextAreaAccessibility();
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Range 0..0 keeps the horizontal bar present but inert: text never runs past the right edge.
  horizontalScrollBar()->setRange(0, 0);  // lines wrap at the area's width
  buffer_.changed = [this](const TextBuffer::Change& change) {
    updateRows(change);
    tellScreenReaders(change);
  };
  fontChanged();
}

// ---------------------------------------------------------------- the text

void ArrayTextArea::setText(QByteArray text, TextBuffer::Index index) {
  // After a reset the caret and anchor both sit at the end, with no selection, and wantedX_ is
  // forgotten.
  buffer_.reset(std::move(text), std::move(index));
  anchor_ = caret_ = buffer_.size();
  wantedX_ = -1;
  rebuildRows();
  ensureVisible(caret_);
  viewport()->update();
  // Screen readers get the whole new text only when it fits within kToldBytes; otherwise they get
  // an empty string.
  if (QAccessible::isActive()) {
    QAccessibleTextUpdateEvent update(
        this, 0, QString(),
        buffer_.size() <= TextBuffer::kToldBytes ? QString::fromUtf8(buffer_.text()) : QString());
    QAccessible::updateAccessibility(&update);
  }
}

void ArrayTextArea::setPlainText(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  // The line index is computed here from the bytes and handed over together with them.
  setText(bytes, TextBuffer::indexOf(bytes));
}

void ArrayTextArea::setSelection(qsizetype anchor, qsizetype caret) {
  anchor_ = std::clamp<qsizetype>(anchor, 0, buffer_.size());
  caret_ = std::clamp<qsizetype>(caret, 0, buffer_.size());
  wantedX_ = -1;
  // Any explicit selection change calls closeGroup, the same way every caret move does in
  // moveCaret.
  buffer_.closeGroup();
  ensureVisible(caret_);
  selectionChanged();
}

void ArrayTextArea::selectAll() {
  setSelection(0, buffer_.size());
  // On X11 a Select All also becomes the primary selection, so middle-click elsewhere pastes it.
  offerPrimarySelection();
}

// The returned object is new; QClipboard::setMimeData takes ownership of it.
QMimeData* ArrayTextArea::selectionMimeData() const {
  // Plain UTF-8 only: offering rich text as well makes copying and pasting
  // a large array many times slower.
  return new TextMimeData(buffer_.slices(selectionStart(), selectionEnd()));
}

void ArrayTextArea::copy() const {
  if (hasSelection()) QGuiApplication::clipboard()->setMimeData(selectionMimeData());
}

void ArrayTextArea::offerPrimarySelection() const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Only where the platform has a selection clipboard; elsewhere nothing happens.
  if (hasSelection() && clipboard->supportsSelection()) clipboard->setMimeData(selectionMimeData(), QClipboard::Selection);
}

void ArrayTextArea::cut() {
  if (!hasSelection()) return;
  // Copy must come first, while the selection still exists; the slices keep the text as it was
  // once the deletion follows.
  copy();
  replaceSelection({});
}

void ArrayTextArea::paste() {
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  // Goes through insertPlainText so that CR and Unicode line separators become '\n'.
  if (mime && mime->hasText()) insertPlainText(mime->text());
}

void ArrayTextArea::undo() {
  // undo and redo return the selection to restore, which afterEdit clamps and shows.
  if (buffer_.canUndo()) afterEdit(buffer_.undo());
}

void ArrayTextArea::redo() {
  if (buffer_.canRedo()) afterEdit(buffer_.redo());
}

namespace {
// Normalises line endings to '\n'. CRLF is replaced before lone CR so that "a\r\nb\rc" becomes
// "a\nb\nc" rather than gaining an extra break.
QByteArray plainBytes(const QString& text) {
  QString plain = text;
  plain.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace('\r', '\n');
  plain.replace(QChar::LineSeparator, '\n').replace(QChar::ParagraphSeparator, '\n');
  return plain.toUtf8();
}
}  // namespace

void ArrayTextArea::insertPlainText(const QString& text) { replaceSelection(plainBytes(text)); }

void ArrayTextArea::replaceRange(qsizetype from, qsizetype to, const QString& text) {
  // from is clamped first so that to can be clamped to at least from; a reversed range becomes an
  // empty one at from.
  from = std::clamp<qsizetype>(from, 0, buffer_.size());
  to = std::clamp<qsizetype>(to, from, buffer_.size());
  const QByteArray bytes = plainBytes(text);
  // The caret lands after the inserted bytes, with no selection. The current anchor and caret are
  // passed so the buffer can store them with the change.
  if (buffer_.replace(from, to, bytes, {anchor_, caret_})) afterEdit({from + bytes.size(), from + bytes.size()});
}

void ArrayTextArea::replaceSelection(const QByteArray& with, bool typing) {
  const qsizetype from = selectionStart();
  // typing is passed through only from keyboard input (Enter and printed characters).
  if (buffer_.replace(from, selectionEnd(), with, {anchor_, caret_}, typing))
    afterEdit({from + with.size(), from + with.size()});
}

void ArrayTextArea::deleteTo(qsizetype position) {
  // With a selection, Backspace and Delete remove the selection rather than a character.
  if (hasSelection()) return replaceSelection({});
  // Either direction works: Backspace from 5 to 4 removes [4, 5), and the caret ends at 4.
  const qsizetype from = std::min(caret_, position);
  const qsizetype to = std::max(caret_, position);
  if (buffer_.replace(from, to, {}, {anchor_, caret_})) afterEdit({from, from});
}

void ArrayTextArea::afterEdit(TextBuffer::Selection selection) {
  // Clamped because undo or redo may hand back a selection recorded against text of another
  // length.
  anchor_ = std::clamp<qsizetype>(selection.anchor, 0, buffer_.size());
  caret_ = std::clamp<qsizetype>(selection.caret, 0, buffer_.size());
  wantedX_ = -1;
  // The row count may have changed, so the scroll range is refreshed before scrolling to the
  // caret.
  updateScrollBar();
  ensureVisible(caret_);
  selectionChanged();
}

void ArrayTextArea::selectionChanged() {
  viewport()->update();
  if (!QAccessible::isActive()) return;
  // Accessibility works in UTF-16 units, so byte offsets go through utf16Of; the int cast limits
  // offsets to INT_MAX.
  const int caret = static_cast<int>(buffer_.utf16Of(caret_));
  if (hasSelection()) {
    // A selection is reported as a selection event carrying the caret; a bare caret is reported as
    // a cursor event.
    QAccessibleTextSelectionEvent selection(this, static_cast<int>(buffer_.utf16Of(selectionStart())),
                                            static_cast<int>(buffer_.utf16Of(selectionEnd())));
    selection.setCursorPosition(caret);
    QAccessible::updateAccessibility(&selection);
  } else {
    QAccessibleTextCursorEvent cursor(this, caret);
    QAccessible::updateAccessibility(&cursor);
  }
}

void ArrayTextArea::tellScreenReaders(const TextBuffer::Change& change) {
  if (!QAccessible::isActive()) return;
  // The changed text itself where it is short; a screen reader has no use
  // for hundreds of megabytes, and the event would copy them.
  const int at = static_cast<int>(buffer_.utf16Of(change.from));
  // A replacement is reported as a removal followed by an insertion at the same offset.
  if (change.removed > 0) {
    QAccessibleTextRemoveEvent removed(this, at, QString::fromUtf8(change.removedText));
    QAccessible::updateAccessibility(&removed);
  }
  if (change.inserted > 0) {
    const QString text = change.inserted <= TextBuffer::kToldBytes
                             ? QString::fromUtf8(buffer_.bytes(change.from, change.from + change.inserted))
                             : QString();
    QAccessibleTextInsertEvent inserted(this, at, text);
    QAccessible::updateAccessibility(&inserted);
  }
}

QMenu* ArrayTextArea::createStandardContextMenu() {
  // The window speaks Russian, whatever the system's language: the same
  // words as the path field's menu, from Qt's Russian.
  auto* menu = new QMenu(this);
  // A disabled area still allows Copy and Select All, but nothing that edits.
  const bool editable = isEnabled();
  auto add = [&](const char* text, const QKeySequence& key, bool enabled, auto&& act) {
    QAction* action = menu->addAction(withShortcut(text, key));
    action->setEnabled(enabled);
    // Each action calls back into this widget; the menu itself is the caller's to delete.
    connect(action, &QAction::triggered, this, act);
  };
  const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
  add("&Отменить действие", QKeySequence(QKeySequence::Undo), editable && isUndoAvailable(), [this] { undo(); });
  add("&Повторить действие", QKeySequence(QKeySequence::Redo), editable && isRedoAvailable(), [this] { redo(); });
  menu->addSeparator();
  add("Вы&резать", QKeySequence(QKeySequence::Cut), editable && hasSelection(), [this] { cut(); });
  add("&Копировать", QKeySequence(QKeySequence::Copy), hasSelection(), [this] { copy(); });
  add("&Вставить", QKeySequence(QKeySequence::Paste), editable && clipboard && clipboard->hasText(),
      [this] { paste(); });
  add("&Удалить", QKeySequence(QKeySequence::Delete), editable && hasSelection(), [this] { replaceSelection({}); });
  menu->addSeparator();
  add("Выделить &всё", QKeySequence(QKeySequence::SelectAll), !buffer_.isEmpty(), [this] { selectAll(); });
  return menu;
}

// ---------------------------------------------------------------- layout

void ArrayTextArea::fontChanged() {
  // Rebuilds the printable ASCII glyph table, the tab width and the fixed-advance test, drops the
  // cached non-ASCII glyphs, then re-lays out all rows, since wrapping depends on every advance.
  rawFont_ = QRawFont::fromFont(font());
  const QFontMetrics metrics(font());
  const QFontMetricsF exact(font());
  lineHeight_ = std::max(1, metrics.lineSpacing());
  ascent_ = metrics.ascent();
  glyphs_.clear();
  for (char32_t c = 0; c < 128; ++c) {
    ascii_[c] = {};
    // ASCII control characters keep an empty glyph: index 0 and advance 0.
    if (c < 0x20 || c == 0x7F) continue;
    const QString s(QChar(static_cast<char16_t>(c)));
    const QList<quint32> index = rawFont_.isValid() ? rawFont_.glyphIndexesForString(s) : QList<quint32>();
    // Glyph index 0 means the font lacks the character; its advance then comes from QFontMetricsF,
    // which accounts for the fallback font that paintEvent's drawText will use.
    if (!index.isEmpty() && index[0] != 0) {
      ascii_[c] = {index[0], static_cast<int>(std::lround(rawFont_.advancesForGlyphIndexes(index).value(0).x() * 64))};
    } else {
      ascii_[c] = {0, static_cast<int>(std::lround(exact.horizontalAdvance(s) * 64))};
    }
  }
  // fixedAdvance_ stays at the space's advance only if each of 0x21..0x7E matches it; a single
  // difference sets it to 0, which turns arithmetic row counting off.
  fixedAdvance_ = ascii_[int(' ')].advance;
  for (char32_t c = 0x21; c < 0x7F; ++c)
    if (ascii_[c].advance != fixedAdvance_) fixedAdvance_ = 0;
  // For example, a 7-pixel space is 448 units, giving a tab stop every 3584 units; the max keeps
  // the later x % tabWidth_ from dividing by zero.
  tabWidth_ = std::max(1, kTabColumns * ascii_[int(' ')].advance);
  rebuildRows();
}

ArrayTextArea::Glyph ArrayTextArea::glyphOf(char32_t c) const {
  // ASCII comes from the fixed table; other code points are looked up once and then cached in
  // glyphs_ until the next font change.
  if (c < 128) return ascii_[c];
  if (const auto found = glyphs_.constFind(c); found != glyphs_.constEnd()) return *found;
  Glyph glyph;
  // C1 controls U+0080..U+009F are cached with zero advance, so they take no room.
  if (c >= 0x80 && c < 0xA0) return glyphs_[c] = glyph;  // control characters: nothing drawn
  const QString s = QString::fromUcs4(&c, 1);
  if (rawFont_.isValid() && rawFont_.supportsCharacter(c)) {
    const QList<quint32> index = rawFont_.glyphIndexesForString(s);
    if (!index.isEmpty() && index[0] != 0)
      glyph = {index[0], static_cast<int>(std::lround(rawFont_.advancesForGlyphIndexes(index).value(0).x() * 64))};
  }
  // Characters missing from the raw font keep index 0 and get their advance from the widget's font
  // metrics, matching the fallback drawing in paintEvent.
  if (glyph.index == 0) glyph.advance = static_cast<int>(std::lround(QFontMetricsF(font()).horizontalAdvance(s) * 64));
  return glyphs_[c] = glyph;
}

// At least one pixel wide; a viewport 804 pixels wide gives (804 - 4) * 64 = 51200 units.
int ArrayTextArea::wrapWidth() const { return std::max(1, viewport()->width() - 2 * kMargin) * 64; }

qsizetype ArrayTextArea::charsPerRow() const {
  // For example, 51200 / 448 = 114 characters per row; without a fixed advance this returns 1 and
  // counting is not used.
  return fixedAdvance_ > 0 ? std::max(1, wrapWidth() / fixedAdvance_) : 1;
}

bool ArrayTextArea::isCounted(qsizetype start, qsizetype end) const {
  return fixedAdvance_ > 0 && !buffer_.hasSpecials(start, end);
}

// Decodes one row's bytes into characters with their byte positions and x offsets. positions and x
// carry one extra entry for the row's end, so index i+1 is always the right edge of character i.
ArrayTextArea::RowChars ArrayTextArea::rowChars(qsizetype from, qsizetype to) const {
  RowChars row;
  const QByteArray bytes = buffer_.bytes(from, to);
  row.positions.reserve(static_cast<std::size_t>(bytes.size() + 1));
  row.x.reserve(static_cast<std::size_t>(bytes.size() + 1));
  row.chars.reserve(static_cast<std::size_t>(bytes.size()));
  int x = 0;
  for (qsizetype i = 0; i < bytes.size();) {
    qsizetype length = 1;
    while (i + length < bytes.size() && isContinuation(bytes[i + length])) ++length;
    const char32_t c = decode(bytes.constData() + i, length);
    row.positions.push_back(from + i);
    row.x.push_back(x);
    row.chars.push_back(c);
    // Tabs stop relative to the row's start, so a tab at x = 500 with tabWidth_ 3584 advances by
    // 3084.
    x += c == U'\t' ? tabWidth_ - x % tabWidth_ : glyphOf(c).advance;
    i += length;
  }
  row.positions.push_back(to);
  row.x.push_back(x);
  return row;
}

// Row start offsets of a line in measured mode. The first is the line's start, and a new row
// begins before any character that would pass the wrap width.
const std::vector<qsizetype>& ArrayTextArea::measuredRowStarts(qsizetype line) const {
  if (const auto found = measured_.find(line); found != measured_.end()) return found->second;
  // The returned reference belongs to measured_, which this very call may clear. A caller must not
  // keep it across another call for a different line.
  if (measured_.size() >= kMeasuredLinesKept) measured_.clear();
  std::vector<qsizetype>& starts = measured_[line];
  const qsizetype start = buffer_.lineStart(line);
  const QByteArray bytes = buffer_.bytes(start, buffer_.lineEnd(line));
  const int width = wrapWidth();
  starts.push_back(start);
  int x = 0;
  // A row ends before the character that would pass the width; every row
  // holds at least one character. Tabs stop from the row's start.
  for (qsizetype i = 0; i < bytes.size();) {
    qsizetype length = 1;
    while (i + length < bytes.size() && isContinuation(bytes[i + length])) ++length;
    const char32_t c = decode(bytes.constData() + i, length);
    int advance = c == U'\t' ? tabWidth_ - x % tabWidth_ : glyphOf(c).advance;
    // x > 0 keeps a character wider than the whole width on a row of its own. With a width of 1000
    // and advances of 300, the fourth character (900 + 300) starts a new row.
    if (x > 0 && x + advance > width) {
      starts.push_back(start + i);
      x = 0;
      // The advance was computed from the previous row's x; at the start of a row a tab spans a
      // full stop.
      if (c == U'\t') advance = tabWidth_;
    }
    x += advance;
    i += length;
  }
  return starts;
}

qsizetype ArrayTextArea::rowsOf(qsizetype line) const {
  const qsizetype start = buffer_.lineStart(line);
  const qsizetype end = buffer_.lineEnd(line);
  if (isCounted(start, end)) {
    const qsizetype perRow = charsPerRow();
    // In counted mode each byte is one character of the same width, so rows are the ceiling of
    // bytes over perRow. With 114 per row, 250 bytes take 3 rows; an empty line still takes 1.
    return std::max<qsizetype>(1, (end - start + perRow - 1) / perRow);
  }
  return static_cast<qsizetype>(measuredRowStarts(line).size());
}

std::pair<qsizetype, qsizetype> ArrayTextArea::rowRange(qsizetype line, qsizetype row) const {
  const qsizetype start = buffer_.lineStart(line);
  const qsizetype end = buffer_.lineEnd(line);
  if (isCounted(start, end)) {
    const qsizetype perRow = charsPerRow();
    // Rows are half-open byte ranges [from, to). A row past the end gives an empty range at the
    // line's end.
    return {std::min(end, start + row * perRow), std::min(end, start + (row + 1) * perRow)};
  }
  const std::vector<qsizetype>& starts = measuredRowStarts(line);
  // In measured mode an out-of-range row is clamped to the first or last row.
  const auto r = static_cast<std::size_t>(std::clamp<qsizetype>(row, 0, static_cast<qsizetype>(starts.size()) - 1));
  return {starts[r], r + 1 < starts.size() ? starts[r + 1] : end};
}

ArrayTextArea::RowPlace ArrayTextArea::placeOf(qsizetype position) const {
  const qsizetype line = buffer_.lineOf(position);
  const qsizetype start = buffer_.lineStart(line);
  const qsizetype end = buffer_.lineEnd(line);
  // The clamp keeps a position at the very end of a full row on that row. With a line of 228 bytes
  // and 114 per row, the end gives 228 / 114 = 2, which is clamped to row 1.
  if (isCounted(start, end)) return {line, std::min((position - start) / charsPerRow(), rowsOf(line) - 1)};
  const std::vector<qsizetype>& starts = measuredRowStarts(line);
  // upper_bound - 1 picks the last row start at or before the position, so an offset equal to a
  // wrap point belongs to the later row.
  return {line, std::upper_bound(starts.begin(), starts.end(), position) - starts.begin() - 1};
}

qsizetype ArrayTextArea::rowOfLine(qsizetype line) const {
  const auto before = std::lower_bound(extra_.begin(), extra_.end(), std::pair<qsizetype, qsizetype>{line, 0}) -
                      extra_.begin();
  return line + extraBefore_[static_cast<std::size_t>(before)];
}

ArrayTextArea::RowPlace ArrayTextArea::placeOfRow(qsizetype row) const {
  row = std::clamp<qsizetype>(row, 0, rowCount() - 1);
  // The last line of more than one row that starts at or before the row.
  std::size_t lo = 0, hi = extra_.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (extra_[mid].first + extraBefore_[mid] <= row) lo = mid + 1;
    else hi = mid;
  }
  // No multi-row line starts at or before this row, so rows and lines coincide up to here.
  if (lo == 0) return {row, 0};
  const auto& [line, extra] = extra_[lo - 1];
  const qsizetype first = line + extraBefore_[lo - 1];
  if (row <= first + extra) return {line, row - first};
  return {row - extraBefore_[lo], 0};
}

// extraBefore_ always has one more entry than extra_, and its last entry holds the total of all
// extra rows.
qsizetype ArrayTextArea::rowCount() const { return lineCount() + extraBefore_.back(); }

// The vertical scroll bar's value is a row index; nothing scrolls by pixels.
qsizetype ArrayTextArea::firstVisibleRow() const { return verticalScrollBar()->value(); }

// Only whole rows count here, and at least one row.
qsizetype ArrayTextArea::visibleRows() const { return std::max(1, viewport()->height() / lineHeight_); }

void ArrayTextArea::countRows(qsizetype firstLine, qsizetype lastLine,
                              std::vector<std::pair<qsizetype, qsizetype>>& into) const {
  // Only a line longer in bytes than a row holds characters, or one with
  // characters other than printable ASCII, can take more than one row.
  std::vector<qsizetype> candidates;
  // Without a fixed advance perRow is 0, so every non-empty line becomes a candidate and is
  // measured.
  const qsizetype perRow = fixedAdvance_ > 0 ? charsPerRow() : 0;
  buffer_.forEachLine(firstLine, lastLine, [&](qsizetype line, qsizetype start, qsizetype end) {
    if (end - start > perRow) candidates.push_back(line);
  });
  qsizetype lastSeen = -1;
  buffer_.forEachSpecial(buffer_.lineStart(firstLine), buffer_.lineEnd(lastLine), [&](qsizetype position) {
    if (position < buffer_.lineStart(lastSeen + 1)) return;
    lastSeen = buffer_.lineOf(position);
    candidates.push_back(lastSeen);
  });
  std::sort(candidates.begin(), candidates.end());
  // Both passes can name the same line, so duplicates are removed. Candidates that turn out to fit
  // one row are dropped, and what is appended to into stays sorted by line.
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  for (const qsizetype line : candidates) {
    const qsizetype rows = rowsOf(line);
    if (rows > 1) into.emplace_back(line, rows - 1);
  }
}

void ArrayTextArea::rebuildRows() {
  // A full recount of every line. The width it was made for is remembered so that a resize
  // rebuilds only when the wrap width changes.
  measured_.clear();
  extra_.clear();
  countRows(0, lineCount() - 1, extra_);
  extraBefore_.assign(extra_.size() + 1, 0);
  for (std::size_t i = 0; i < extra_.size(); ++i) extraBefore_[i + 1] = extraBefore_[i] + extra_[i].second;
  rowsWidth_ = wrapWidth();
  updateScrollBar();
}

void ArrayTextArea::updateRows(const TextBuffer::Change& change) {
  // Cached row starts are byte offsets that the change may have moved, so they are all dropped.
  measured_.clear();
  // Lines before the change keep their numbers; those it touched are
  // counted again; those after it move by the breaks it took or brought.
  const qsizetype first = buffer_.lineOf(change.from);
  const qsizetype oldLast = first + change.removedBreaks;
  const qsizetype newLast = first + change.insertedBreaks;
  const auto key = [](qsizetype line) { return std::pair<qsizetype, qsizetype>{line, 0}; };
  const auto begin = std::lower_bound(extra_.begin(), extra_.end(), key(first));
  const auto end = std::lower_bound(begin, extra_.end(), key(oldLast + 1));
  const auto at = extra_.erase(begin, end) - extra_.begin();
  // Shifts the line numbers of the later entries; their own row counts are unchanged because their
  // bytes did not change.
  for (auto it = extra_.begin() + at; it != extra_.end(); ++it) it->first += change.insertedBreaks - change.removedBreaks;
  std::vector<std::pair<qsizetype, qsizetype>> counted;
  countRows(first, newLast, counted);
  extra_.insert(extra_.begin() + at, counted.begin(), counted.end());
  extraBefore_.assign(extra_.size() + 1, 0);
  for (std::size_t i = 0; i < extra_.size(); ++i) extraBefore_[i + 1] = extraBefore_[i] + extra_[i].second;
}

void ArrayTextArea::updateScrollBar() {
  const qsizetype rows = visibleRows();
  const qsizetype most = std::max<qsizetype>(0, rowCount() - rows);
  // The maximum lets the last row sit at the bottom. It is capped at INT_MAX because QScrollBar
  // values are int.
  verticalScrollBar()->setRange(0, static_cast<int>(std::min<qsizetype>(most, INT_MAX)));
  verticalScrollBar()->setPageStep(static_cast<int>(rows));
  verticalScrollBar()->setSingleStep(1);
}

// Painting reads the scroll bar's value directly, so a scroll only needs a repaint, not a pixel
// move.
void ArrayTextArea::scrollContentsBy(int, int) { viewport()->update(); }

void ArrayTextArea::ensureVisible(qsizetype position) {
  const RowPlace place = placeOf(position);
  const qsizetype row = rowOfLine(place.line) + place.row;
  const qsizetype first = firstVisibleRow();
  // Scrolls as little as needed: up to put the caret's row on top, or down to put it on the bottom
  // visible row.
  if (row < first) verticalScrollBar()->setValue(static_cast<int>(row));
  else if (row >= first + visibleRows()) verticalScrollBar()->setValue(static_cast<int>(row - visibleRows() + 1));
}

QRectF ArrayTextArea::caretRectAt(qsizetype position) const {
  position = std::clamp<qsizetype>(position, 0, buffer_.size());
  const RowPlace place = placeOf(position);
  const auto [from, to] = rowRange(place.line, place.row);
  const RowChars row = rowChars(from, to);
  // Finds the caret's column; a position at the row's end uses the extra trailing x entry. y is
  // relative to the viewport and may lie outside it.
  const auto i = std::lower_bound(row.positions.begin(), row.positions.end(), position) - row.positions.begin();
  const qsizetype y = (rowOfLine(place.line) + place.row - firstVisibleRow()) * lineHeight_;
  return {kMargin + row.x[static_cast<std::size_t>(i)] / 64.0, static_cast<qreal>(y), 1.0,
          static_cast<qreal>(lineHeight_)};
}

qsizetype ArrayTextArea::positionInRow(RowPlace place, qreal x) const {
  const auto [from, to] = rowRange(place.line, place.row);
  const RowChars row = rowChars(from, to);
  const double at = (x - kMargin) * 64;
  for (qsizetype i = 0; i < row.count(); ++i) {
    const auto c = static_cast<std::size_t>(i);
    // A click left of a character's middle lands before it. For a character spanning 0..448 units,
    // at = 300 is past 224 and moves on to the next one.
    if (at < (row.x[c] + row.x[c + 1]) / 2.0) return row.positions[c];
  }
  // Past a wrapped row's end: before its last character, which the next
  // row's start would otherwise stand for.
  if (place.row + 1 < rowsOf(place.line) && row.count() > 0) return row.positions[row.positions.size() - 2];
  return to;
}

qsizetype ArrayTextArea::positionAt(QPointF point) const {
  const qsizetype row = firstVisibleRow() + static_cast<qsizetype>(std::floor(point.y() / lineHeight_));
  // Clicks above the text go to its start, and clicks below the last row go to its end.
  if (row < 0) return 0;
  if (row >= rowCount()) return buffer_.size();
  return positionInRow(placeOfRow(row), point.x());
}

void ArrayTextArea::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
  // Base and text use the Active group even without focus; only the highlight colours follow
  // focus.
  const QColor base = palette().color(QPalette::Active, QPalette::Base);
  const QColor ink = palette().color(QPalette::Active, QPalette::Text);
  // The selection shows also while another control has the focus, in the
  // inactive highlight: "Выбрать всё" leaves the focus on its button.
  const QColor highlight = palette().color(group, QPalette::Highlight);
  const QColor highlightedInk = palette().color(group, QPalette::HighlightedText);
  painter.fillRect(viewport()->rect(), base);
  const qsizetype from = selectionStart();
  const qsizetype to = selectionEnd();

  // Draws the row's characters in one colour. Glyphs from the raw font are batched into a single
  // QGlyphRun; spaces and tabs draw nothing, and controls with index 0 are skipped.
  auto drawRow = [&](const RowChars& row, qreal baseline, const QColor& colour) {
    painter.setPen(colour);
    QList<quint32> glyphs;
    QList<QPointF> places;
    for (qsizetype i = 0; i < row.count(); ++i) {
      const auto c = static_cast<std::size_t>(i);
      if (row.chars[c] == U'\t' || row.chars[c] == U' ') continue;
      const Glyph glyph = glyphOf(row.chars[c]);
      const qreal x = kMargin + row.x[c] / 64.0;
      if (glyph.index != 0) {
        glyphs.push_back(glyph.index);
        places.push_back({x, baseline});
      } else if (row.chars[c] >= 0x20 && glyph.advance > 0) {
        // Not in the area's font: Qt's fallback draws it, in the same place.
        painter.drawText(QPointF(x, baseline), QString::fromUcs4(&row.chars[c], 1));
      }
    }
    if (glyphs.isEmpty() || !rawFont_.isValid()) return;
    QGlyphRun run;
    run.setRawFont(rawFont_);
    run.setGlyphIndexes(glyphs);
    run.setPositions(places);
    painter.drawGlyphRun(QPointF(0, 0), run);
  };

  // One more than the whole rows shown, to fill the partly visible row at the bottom.
  const qsizetype rows = visibleRows() + 1;
  RowPlace place = placeOfRow(firstVisibleRow());
  for (qsizetype r = 0; r < rows && place.line < lineCount(); ++r) {
    const auto [a, b] = rowRange(place.line, place.row);
    const RowChars row = rowChars(a, b);
    const qreal top = static_cast<qreal>(r * lineHeight_);
    drawRow(row, top + ascent_, ink);
    const bool lastRow = place.row + 1 >= rowsOf(place.line);
    // The selected part of the row, and the line break after its last row
    // when that is selected too (a space's width).
    const qsizetype sa = std::max(from, a);
    const qsizetype sb = std::min(to, b);
    // The break after a line's last row counts as selected when the selection starts at or before
    // the row's end and ends after it.
    const bool lineBreak = lastRow && place.line + 1 < lineCount() && from <= b && to > b;
    if (from != to && (sa < sb || lineBreak)) {
      auto xOf = [&](qsizetype position) {
        const auto i = std::lower_bound(row.positions.begin(), row.positions.end(), position) - row.positions.begin();
        return kMargin + row.x[static_cast<std::size_t>(i)] / 64.0;
      };
      const qreal left = sa < sb ? xOf(sa) : xOf(b);
      // A selected break is shown as one space's width past the row's end, or as that width alone
      // on an empty line.
      const qreal right = (sa < sb ? xOf(sb) : xOf(b)) + (lineBreak ? ascii_[int(' ')].advance / 64.0 : 0);
      const QRectF band(left, top, right - left, lineHeight_);
      painter.fillRect(band, highlight);
      painter.save();
      // The row is drawn again, clipped to the band, so selected characters take the highlighted
      // colour over the highlight.
      painter.setClipRect(band);
      drawRow(row, top + ascent_, highlightedInk);
      painter.restore();
    }
    if (lastRow) {
      ++place.line;
      place.row = 0;
    } else {
      ++place.row;
    }
  }
  // The caret is a plain one-pixel bar, drawn only with focus on an enabled area and only when its
  // row is in view.
  if (hasFocus() && isEnabled()) {
    const QRectF caret = caretRect();
    if (caret.bottom() > 0 && caret.top() < viewport()->height()) painter.fillRect(caret, ink);
  }
}

void ArrayTextArea::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A height-only resize keeps the layout and just changes the scroll range and page step.
  if (wrapWidth() != rowsWidth_) rebuildRows();
  updateScrollBar();
}

void ArrayTextArea::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) fontChanged();
}

void ArrayTextArea::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
}

void ArrayTextArea::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

// ---------------------------------------------------------------- keys

qsizetype ArrayTextArea::nextChar(qsizetype p) const {
  // Steps over continuation bytes so the caret never lands inside a UTF-8 sequence; at either end
  // the position is returned unchanged.
  if (p >= buffer_.size()) return p;
  for (++p; p < buffer_.size() && isContinuation(buffer_.at(p));) ++p;
  return p;
}

qsizetype ArrayTextArea::previousChar(qsizetype p) const {
  if (p <= 0) return p;
  for (--p; p > 0 && isContinuation(buffer_.at(p));) --p;
  return p;
}

qsizetype ArrayTextArea::nextWord(qsizetype p) const {
  while (p < buffer_.size() && isWordByte(buffer_.at(p))) ++p;
  while (p < buffer_.size() && !isWordByte(buffer_.at(p))) ++p;
  return p;
}

qsizetype ArrayTextArea::previousWord(qsizetype p) const {
  while (p > 0 && !isWordByte(buffer_.at(p - 1))) --p;
  while (p > 0 && isWordByte(buffer_.at(p - 1))) --p;
  return p;
}

void ArrayTextArea::moveCaret(qsizetype position, bool select) {
  caret_ = std::clamp<qsizetype>(position, 0, buffer_.size());
  // Without select the anchor follows, collapsing any selection.
  if (!select) anchor_ = caret_;
  buffer_.closeGroup();
  ensureVisible(caret_);
  selectionChanged();
}

void ArrayTextArea::moveVertically(qsizetype rows, bool select) {
  const RowPlace place = placeOf(caret_);
  // wantedX_ keeps the column across rows that are shorter than it; otherwise the caret's current
  // x in 1/64 units is used.
  const int x = wantedX_ >= 0 ? wantedX_ : static_cast<int>(std::lround((caretRect().x() - kMargin) * 64));
  const qsizetype target = rowOfLine(place.line) + place.row + rows;
  if (target < 0) moveCaret(0, select);
  else if (target >= rowCount()) moveCaret(buffer_.size(), select);
  else moveCaret(positionInRow(placeOfRow(target), kMargin + x / 64.0), select);
  // Stored after the move because moveCaret does not touch it; keyPressEvent keeps it only between
  // vertical moves.
  wantedX_ = x;
}

void ArrayTextArea::keyPressEvent(QKeyEvent* event) {
  // Ignored so the event goes on to the parent, leaving Alt+letter free there instead of typing
  // the letter.
  if (isAccessKey(event)) {
    event->ignore();
    return;
  }
  // Taken before any move, for Home and End; the lambdas capture it by reference.
  const qsizetype line = buffer_.lineOf(caret_);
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
       [&](bool s) { moveCaret(buffer_.lineStart(line), s); }},
      {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine,
       [&](bool s) { moveCaret(buffer_.lineEnd(line), s); }},
      {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, [&](bool s) { moveCaret(0, s); }},
      {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument,
       [&](bool s) { moveCaret(buffer_.size(), s); }},
  };
  for (const Move& m : moves) {
    for (const bool select : {false, true}) {
      if (event->matches(select ? m.select : m.move)) {
        // Every move except Up, Down, Page Up and Page Down forgets the wanted column first.
        const int wanted = wantedX_;
        wantedX_ = -1;
        if (m.move == QKeySequence::MoveToNextLine || m.move == QKeySequence::MoveToPreviousLine ||
            m.move == QKeySequence::MoveToNextPage || m.move == QKeySequence::MoveToPreviousPage)
          wantedX_ = wanted;
        m.act(select);
        if (select) offerPrimarySelection();
        return;
      }
    }
  }
  const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (event->matches(QKeySequence::Undo)) return undo();
  // Ctrl+Y is accepted as redo even where the platform's Redo binding differs.
  if (event->matches(QKeySequence::Redo) || (event->key() == Qt::Key_Y && modifiers == Qt::ControlModifier))
    return redo();
  if (event->matches(QKeySequence::SelectAll)) return selectAll();
  if (event->matches(QKeySequence::Copy)) return copy();
  if (event->matches(QKeySequence::Cut)) return cut();
  if (event->matches(QKeySequence::Paste)) return paste();
  // Deleting a word stops at a line break; at the line's edge it takes the
  // break.
  if (event->matches(QKeySequence::DeleteStartOfWord)) {
    qsizetype p = caret_;
    // At a line's start, Ctrl+Backspace removes only the break; otherwise it stops at the break
    // and never crosses it.
    if (p > 0 && buffer_.at(p - 1) == '\n') return deleteTo(p - 1);
    while (p > 0 && !isWordByte(buffer_.at(p - 1)) && buffer_.at(p - 1) != '\n') --p;
    while (p > 0 && isWordByte(buffer_.at(p - 1))) --p;
    return deleteTo(p);
  }
  if (event->matches(QKeySequence::DeleteEndOfWord)) {
    qsizetype p = caret_;
    // Right before a break, Ctrl+Delete removes only the break.
    if (buffer_.at(p) == '\n') return deleteTo(p + 1);
    while (p < buffer_.size() && isWordByte(buffer_.at(p))) ++p;
    while (p < buffer_.size() && !isWordByte(buffer_.at(p)) && buffer_.at(p) != '\n') ++p;
    return deleteTo(p);
  }
  // Backspace with Shift or no modifier deletes one whole UTF-8 character back; with Ctrl it was
  // handled above.
  if (event->key() == Qt::Key_Backspace && !(modifiers & ~Qt::ShiftModifier)) return deleteTo(previousChar(caret_));
  if (event->matches(QKeySequence::Delete)) return deleteTo(nextChar(caret_));
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
    return replaceSelection("\n", true);
  const QString typed = event->text();
  const Qt::KeyboardModifiers held = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
  // Text with Ctrl alone is taken as a shortcut and not typed; Ctrl+Alt, which is AltGr on some
  // systems, still types.
  if (!typed.isEmpty() && typed.front().isPrint() && held != Qt::ControlModifier)
    return replaceSelection(plainBytes(typed), true);
  // Unhandled keys go to the parent.
  event->ignore();
}

// ---------------------------------------------------------------- mouse

void ArrayTextArea::mousePressEvent(QMouseEvent* event) {
  const QPointF point = event->position();
  if (event->button() == Qt::MiddleButton) {
    // The X11 habit: the primary selection is pasted where the button is.
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Only where the platform has a selection clipboard; the caret moves to the click and the text
    // is inserted there.
    if (!clipboard->supportsSelection()) return;
    const QMimeData* mime = clipboard->mimeData(QClipboard::Selection);
    const QString text = mime && mime->hasText() ? mime->text() : QString();
    moveCaret(positionAt(point), false);
    if (!text.isEmpty()) insertPlainText(text);
    return;
  }
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  wantedX_ = -1;
  const qreal distance = (point - doubleClickPoint_).manhattanLength();
  // A left press soon after a double click and within the drag distance of it counts as a triple
  // click.
  if (sinceDoubleClick_.isValid() && sinceDoubleClick_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
      distance <= QGuiApplication::styleHints()->startDragDistance()) {
    // A third click: the whole line, with its line break.
    sinceDoubleClick_.invalidate();
    const qsizetype line = buffer_.lineOf(positionAt(point));
    anchor_ = buffer_.lineStart(line);
    // The selection runs to the next line's start, so it includes the break; on the last line it
    // runs to the end.
    moveCaret(line + 1 < lineCount() ? buffer_.lineStart(line + 1) : buffer_.size(), true);
    offerPrimarySelection();
    return;
  }
  // Starts a drag selection; Shift extends from the existing anchor instead of starting a new one.
  selecting_ = true;
  dragPoint_ = point;
  moveCaret(positionAt(point), event->modifiers() & Qt::ShiftModifier);
}

void ArrayTextArea::mouseMoveEvent(QMouseEvent* event) {
  if (!selecting_) return;
  dragPoint_ = event->position();
  // Past the top or bottom the selection scrolls on while the button is
  // held, moved or not.
  const bool outside = dragPoint_.y() < 0 || dragPoint_.y() >= viewport()->height();
  // The timer runs only while the pointer is above or below the viewport.
  if (outside && !dragScroll_.isActive()) dragScroll_.start(kDragScrollMs, this);
  if (!outside) dragScroll_.stop();
  // The caret follows the pointer directly; the anchor stays where the press put it.
  caret_ = positionAt(insideRows(dragPoint_));
  selectionChanged();
}

QPointF ArrayTextArea::insideRows(QPointF point) const {
  // On the whole rows shown: the selection's end stays in sight.
  return {point.x(), std::clamp<qreal>(point.y(), 0, static_cast<qreal>(visibleRows() * lineHeight_ - 1))};
}

void ArrayTextArea::scrollWhileDragging() {
  const qreal y = dragPoint_.y();
  const qreal beyond = y < 0 ? y : y - (viewport()->height() - 1);
  // The further past the edge, the faster.
  const int rows = static_cast<int>(beyond / lineHeight_) + (beyond < 0 ? -1 : 1);
  verticalScrollBar()->setValue(verticalScrollBar()->value() + rows);
  caret_ = positionAt(insideRows(dragPoint_));
  selectionChanged();
}

void ArrayTextArea::timerEvent(QTimerEvent* event) {
  if (event->timerId() == dragScroll_.timerId()) {
    // A tick that arrives after the drag has ended only stops the timer.
    if (selecting_) scrollWhileDragging();
    else dragScroll_.stop();
    return;
  }
  QAbstractScrollArea::timerEvent(event);
}

void ArrayTextArea::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !selecting_) return QAbstractScrollArea::mouseReleaseEvent(event);
  selecting_ = false;
  dragScroll_.stop();
  // The end of a drag publishes the selection as the primary selection.
  offerPrimarySelection();
}

void ArrayTextArea::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseDoubleClickEvent(event);
  // Starts the interval within which a third press selects the whole line.
  sinceDoubleClick_.start();
  doubleClickPoint_ = event->position();
  qsizetype from = positionAt(event->position());
  qsizetype to = from;
  while (from > 0 && isWordByte(buffer_.at(from - 1))) --from;
  while (to < buffer_.size() && isWordByte(buffer_.at(to))) ++to;
  anchor_ = from;
  moveCaret(to, true);
  offerPrimarySelection();
}

void ArrayTextArea::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  // The menu deletes itself once closed, since popup returns at once.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void ArrayTextArea::inputMethodEvent(QInputMethodEvent* event) {
  // Only committed text is inserted; preedit text is not shown in the area.
  if (!event->commitString().isEmpty()) insertPlainText(event->commitString());
  event->accept();
}

QVariant ArrayTextArea::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled: return isEnabled();
    // Lets the input method place its candidate window at the caret.
    case Qt::ImCursorRectangle: return caretRect().toRect();
    case Qt::ImHints: return static_cast<int>(Qt::ImhMultiLine);
    default: return QAbstractScrollArea::inputMethodQuery(query);
  }
}
