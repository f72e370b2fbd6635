#include "main_window.h"

#include <malloc.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QStringList>
#include <QStyle>
#include <QStyleFactory>
#include <QTextBlock>
#include <QTextCursor>
#include <QTranslator>
#include <algorithm>
#include <exception>
#include <map>

#include "form_layout.h"

namespace {

// How long lines gather before they go into the text area, and after how
// long a conversion starts letting the area repaint as it fills.
constexpr qint64 kFlushIntervalMs = 50;
constexpr qint64 kShowProgressAfterMs = 250;

constexpr int kFontPixels = 11;

QFont dialogFont() {
  // Fixed-size controls need a font of the designed size; where the named
  // font is missing, a metric stand-in with Cyrillic takes its place.
  QFont::insertSubstitutions("MS Sans Serif", {"Liberation Sans", "DejaVu Sans"});
  QFont font("MS Sans Serif");
  font.setPixelSize(kFontPixels);
  return font;
}

QFont memoFont() {
  QFont::insertSubstitutions("Courier New", {"Liberation Mono", "DejaVu Sans Mono"});
  QFont font("Courier New");
  font.setStyleHint(QFont::TypeWriter);
  font.setPixelSize(kFontPixels);
  return font;
}

// Alt with a letter would choose a control's access key; the window has
// none, so the key does nothing instead of typing the letter. AltGr is not
// Alt here (X11 reports it as a group switch; elsewhere it is Ctrl+Alt), so
// the characters it types still arrive.
bool isAccessKey(const QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  return (modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier) && !event->text().isEmpty() &&
         event->text().front().isPrint();
}

// Whether reading `path` could keep the window waiting for data that may
// never come: a named pipe without a writer, a terminal, a socket, anything
// but a regular file or a folder. stat() does not open the file, so asking
// never waits either.
bool mayWaitToBeRead(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;  // the load itself fails on it
  return !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

// Thrown from appendLine when the window is closed during a fill: the
// Convert command ends quietly on any exception, so the fill stops there.
struct FillStopped : std::exception {};

}  // namespace

bool installToolkitTranslations(const QLocale& language) {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(language, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  return true;
}

void TEdit::keyPressEvent(QKeyEvent* event) {
  if (isAccessKey(event)) {
    event->ignore();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TButton::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    // A held key presses the button once, as a held Space does.
    if (!event->isAutoRepeat()) click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

QString TOpenDialog::toQtFilter(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList entries;
  for (qsizetype i = 0; i < parts.size(); i += 2) {
    if (i + 1 < parts.size()) {
      entries << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
    } else if (!entries.isEmpty()) {
      entries.last().insert(entries.last().size() - 1, " " + parts[i]);
    } else {
      entries << parts[i];
    }
  }
  return entries.join(";;");
}

bool TOpenDialog::showFileDialog(TOpenDialog& dialog, QWidget* owner) {
  QFileDialog chooser(owner);
  chooser.setAcceptMode(QFileDialog::AcceptOpen);
  // A typed name need not exist; Convert reports nothing for it later.
  chooser.setFileMode(QFileDialog::AnyFile);
  chooser.setNameFilter(toQtFilter(dialog.Filter));
  if (!dialog.FileName.isEmpty()) chooser.selectFile(dialog.FileName);
  if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return false;
  dialog.FileName = chooser.selectedFiles().constFirst();
  return true;
}

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
  setFont(memoFont());
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // A tab typed here would replace a selected array; Tab moves on instead.
  setTabChangesFocus(true);
  // The selection stays while another control has the focus, but is not
  // shown: the inactive highlight is the plain background.
  QPalette colours = palette();
  colours.setColor(QPalette::Inactive, QPalette::Highlight, colours.color(QPalette::Inactive, QPalette::Base));
  colours.setColor(QPalette::Inactive, QPalette::HighlightedText, colours.color(QPalette::Inactive, QPalette::Text));
  // Locked during a long fill, the area still shows its text as usual.
  for (const auto role : {QPalette::Text, QPalette::Base})
    colours.setColor(QPalette::Disabled, role, colours.color(QPalette::Active, role));
  setPalette(colours);
}

void TMemo::keyPressEvent(QKeyEvent* event) {
  if (isAccessKey(event)) {
    event->ignore();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

QMimeData* TMemo::createMimeDataFromSelection() const {
  // The selection goes to the clipboard as UTF-8, line by line: the clipboard
  // keeps it for as long as it is ours, and as UTF-8 it takes half the memory
  // of one QString of the whole selection, which is never made.
  const QTextCursor cursor = textCursor();
  const int start = cursor.selectionStart();
  const int end = cursor.selectionEnd();
  QByteArray text;
  text.reserve(end - start);  // the array text is ASCII
  for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() <= end;
       block = block.next()) {
    const int blockEnd = block.position() + block.length() - 1;  // where its line break is
    const int from = std::max(start, block.position());
    const int to = std::min(end, blockEnd);
    QString line = block.text().mid(from - block.position(), to - from);
    line.replace(QChar::LineSeparator, '\n');  // Shift+Enter
    text += line.toUtf8();
    if (end > blockEnd) text += '\n';
  }
  auto* mime = new QMimeData;
  mime->setData(QStringLiteral("text/plain"), text);
  return mime;
}

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName("Form1");
  setWindowTitle(form_layout::kCaption);
  setFixedSize(form_layout::kClientWidth, form_layout::kClientHeight);
  setFont(dialogFont());
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  setPalette(colours);
  setAutoFillBackground(true);
  // The layout was drawn for classic dialog controls: group box captions sit
  // on the frame line, and the children's places assume that.
  if (QStyle* classic = QStyleFactory::create("Windows")) {
    classic->setParent(this);
    setStyle(classic);
  }

  std::map<std::string_view, QWidget*> made;
  for (const auto& row : form_layout::kControls) {
    QWidget* owner = row.parent ? made.at(row.parent) : this;
    QWidget* control = nullptr;
    const QString caption = QString::fromUtf8(row.caption);
    switch (row.kind) {
      case form_layout::Kind::Label: control = new QLabel(caption, owner); break;
      case form_layout::Kind::GroupBox: control = new QGroupBox(caption, owner); break;
      case form_layout::Kind::Edit: control = new TEdit(caption, owner); break;
      case form_layout::Kind::Button: {
        auto* button = new TButton(caption, owner);
        button->setAutoDefault(false);
        button->setDefault(false);
        control = button;
        break;
      }
      case form_layout::Kind::Memo: control = new TMemo(owner); break;
    }
    control->setObjectName(row.name);
    control->setGeometry(row.left, row.top, row.width, row.height);
    control->setStyle(style());
    // A label takes the width of its text, as the design's own did: the
    // stand-in font may be a little wider than the one it was drawn with.
    if (row.kind == form_layout::Kind::Label)
      control->resize(std::max(row.width, control->sizeHint().width()), row.height);
    made[row.name] = control;
  }
  GroupBox1 = static_cast<QGroupBox*>(made.at("GroupBox1"));
  Label1 = static_cast<QLabel*>(made.at("Label1"));
  Edit1 = static_cast<TEdit*>(made.at("Edit1"));
  Button1 = static_cast<TButton*>(made.at("Button1"));
  Button3 = static_cast<TButton*>(made.at("Button3"));
  OpenDialog1 = new TOpenDialog(this);
  GroupBox2 = static_cast<QGroupBox*>(made.at("GroupBox2"));
  Label3 = static_cast<QLabel*>(made.at("Label3"));
  Memo1 = static_cast<TMemo*>(made.at("Memo1"));
  Button2 = static_cast<TButton*>(made.at("Button2"));
  Label2 = static_cast<QLabel*>(made.at("Label2"));
  Button4 = static_cast<TButton*>(made.at("Button4"));

  for (std::size_t i = 1; i < std::size(form_layout::kTabOrder); ++i)
    setTabOrder(made.at(form_layout::kTabOrder[i - 1]), made.at(form_layout::kTabOrder[i]));

  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
}

TForm1::~TForm1() { delete OpenDialog1; }

void TForm1::Button1Click() {
  OpenDialog1->Filter = form_layout::kOpenFilter;
  if (OpenDialog1->Execute()) Edit1->setText(OpenDialog1->FileName);
}

void TForm1::Button3Click() {
  // The window reads regular files only; any other name ends as a file that
  // cannot be read does, silently and with the text untouched, and never
  // keeps the window waiting.
  if (mayWaitToBeRead(pathText())) return;
  sinceStart_.start();
  sinceFlush_.start();
  closeRequested_ = false;
  bmp565::convertPicture(*this);
  if (closeRequested_) {
    pendingLines_.clear();
  } else {
    // Whatever the command appended before it ended, finished or not, goes
    // into the text area.
    flushLines();
  }
  Memo1->document()->setUndoRedoEnabled(true);
  if (locked_) unlockControls();
  if (filling_) QGuiApplication::restoreOverrideCursor();
  filling_ = false;
}

void TForm1::Button4Click() { Memo1->copy(); }

void TForm1::Button2Click() { Memo1->selectAll(); }

std::string TForm1::pathText() { return QFile::encodeName(Edit1->text()).toStdString(); }

void TForm1::clearText() {
  // Busy from here to the end of the command; not before, so that a message
  // box shows the ordinary pointer.
  if (!filling_) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  filling_ = true;
  pendingLines_.clear();
  // The fill is not an edit the user would want to undo line by line.
  Memo1->document()->setUndoRedoEnabled(false);
  Memo1->clear();
#ifdef __GLIBC__
  // The old text was held in a great many small blocks; freed, they stay
  // with the allocator, scattered, unless it is told to hand them back.
  malloc_trim(0);
#endif
}

void TForm1::appendLine(std::string_view line) {
  // Once the window is closing it takes no more lines, however the command
  // goes on handing them over.
  if (closeRequested_) throw FillStopped();
  pendingLines_ += QLatin1StringView(line.data(), static_cast<qsizetype>(line.size()));
  pendingLines_ += '\n';
  if (sinceFlush_.elapsed() >= kFlushIntervalMs) {
    flushLines();
    if (sinceStart_.elapsed() >= kShowProgressAfterMs) {
      // Let the area repaint so a long conversion shows it is filling, and
      // let a close request through: the window system's close counts as
      // user input, so all events are taken, with the controls locked.
      if (!locked_) lockControls();
      QCoreApplication::processEvents();
      if (closeRequested_) throw FillStopped();
    }
  }
}

void TForm1::flushLines() {
  sinceFlush_.restart();
  if (pendingLines_.isEmpty()) return;
  QTextCursor end(Memo1->document());
  end.movePosition(QTextCursor::End);
  end.insertText(pendingLines_);
  pendingLines_.clear();
  // The caret follows the last line, with nothing selected.
  Memo1->moveCursor(QTextCursor::End);
}

void TForm1::lockControls() {
  locked_ = true;
  // Taken away first, so that the focus does not wander through the
  // controls as each one is disabled.
  focusBeforeFill_ = focusWidget();
  if (focusBeforeFill_) focusBeforeFill_->clearFocus();
  for (QWidget* control : std::initializer_list<QWidget*>{Edit1, Button1, Button3, Button2, Button4, Memo1})
    control->setEnabled(false);
}

void TForm1::unlockControls() {
  locked_ = false;
  for (QWidget* control : std::initializer_list<QWidget*>{Edit1, Button1, Button3, Button2, Button4, Memo1})
    control->setEnabled(true);
  if (focusBeforeFill_ && !closeRequested_) focusBeforeFill_->setFocus(Qt::OtherFocusReason);
  focusBeforeFill_ = nullptr;
}

void TForm1::closeEvent(QCloseEvent* event) {
  // During a fill the window closes at once; the fill stops at its next
  // flush, and the program ends as soon as the command has returned.
  if (filling_) closeRequested_ = true;
  QWidget::closeEvent(event);
}

void TForm1::showMessage(std::string_view text) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("bmp565"),
                  QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QMessageBox::Ok, this);
  // The button carries its text only, whatever icons the desktop's style
  // would give it.
  if (QAbstractButton* ok = box.button(QMessageBox::Ok)) ok->setIcon(QIcon());
  box.exec();
}
