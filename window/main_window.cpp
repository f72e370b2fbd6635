#include "main_window.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QStyleFactory>
#include <QTextCursor>
#include <algorithm>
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

}  // namespace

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
  // The selection stays while another control has the focus, but is not
  // shown: the inactive highlight is the plain background.
  QPalette colours = palette();
  colours.setColor(QPalette::Inactive, QPalette::Highlight, colours.color(QPalette::Inactive, QPalette::Base));
  colours.setColor(QPalette::Inactive, QPalette::HighlightedText, colours.color(QPalette::Inactive, QPalette::Text));
  setPalette(colours);
}

QMimeData* TMemo::createMimeDataFromSelection() const {
  QString text = textCursor().selectedText();
  text.replace(QChar::ParagraphSeparator, '\n');
  text.replace(QChar::LineSeparator, '\n');
  auto* mime = new QMimeData;
  mime->setText(text);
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
      case form_layout::Kind::Edit: control = new QLineEdit(caption, owner); break;
      case form_layout::Kind::Button: {
        auto* button = new QPushButton(caption, owner);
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
  Edit1 = static_cast<QLineEdit*>(made.at("Edit1"));
  Button1 = static_cast<QPushButton*>(made.at("Button1"));
  Button3 = static_cast<QPushButton*>(made.at("Button3"));
  OpenDialog1 = new TOpenDialog(this);
  GroupBox2 = static_cast<QGroupBox*>(made.at("GroupBox2"));
  Label3 = static_cast<QLabel*>(made.at("Label3"));
  Memo1 = static_cast<TMemo*>(made.at("Memo1"));
  Button2 = static_cast<QPushButton*>(made.at("Button2"));
  Label2 = static_cast<QLabel*>(made.at("Label2"));
  Button4 = static_cast<QPushButton*>(made.at("Button4"));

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
  sinceStart_.start();
  sinceFlush_.start();
  bmp565::convertPicture(*this);
  // Whatever the command appended before it ended, finished or not, goes
  // into the text area.
  flushLines();
  Memo1->document()->setUndoRedoEnabled(true);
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
}

void TForm1::appendLine(std::string_view line) {
  pendingLines_ += QLatin1StringView(line.data(), static_cast<qsizetype>(line.size()));
  pendingLines_ += '\n';
  if (sinceFlush_.elapsed() >= kFlushIntervalMs) {
    flushLines();
    if (sinceStart_.elapsed() >= kShowProgressAfterMs) {
      // Let the area repaint so a long conversion shows it is filling; input
      // waits until the command has ended.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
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

void TForm1::showMessage(std::string_view text) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("bmp565"),
                  QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QMessageBox::Ok, this);
  box.exec();
}
