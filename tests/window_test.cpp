// The main window, headless: its controls, the conversion through real
// clicks, the messages, select-all and copy, the file dialog.
#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "main_window.h"
#include "picture_to_array.h"

namespace {

const QString kSuite = QStringLiteral(BMP565_SUITE_DIR);

// The array text as the core makes it, one '\n' after every line.
QString arrayTextOf(const QString& path) {
  bmp565::Bitmap picture;
  if (picture.LoadFromFile(path.toStdString()) || picture.PixelFormat() != bmp565::pf24bit) return {};
  struct Collect : bmp565::LineSink {
    QString text;
    void appendLine(std::string_view line) override {
      text += QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())) + '\n';
    }
  } sink;
  bmp565::writeArrayText(picture, sink);
  return sink.text;
}

struct SeenMessage {
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  bool busyCursor = false;
};

// Clicks `button` and, if a modal message box opens, records and closes it.
std::optional<SeenMessage> clickAndCatchMessage(QPushButton* button) {
  std::optional<SeenMessage> seen;
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      seen = SeenMessage{box->text(), box->icon(), static_cast<int>(box->buttons().size()),
                         QGuiApplication::overrideCursor() != nullptr};
      box->accept();
    }
  });
  QTest::mouseClick(button, Qt::LeftButton);
  QCoreApplication::processEvents();
  return seen;
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { form_ = std::make_unique<TForm1>(); form_->show(); }
  void cleanup() { form_.reset(); }

  void controls_data();
  void controls();
  void frameFontsAndFocusOrder();
  void convertThroughClicks();
  void messagesLeaveTheTextAlone_data();
  void messagesLeaveTheTextAlone();
  void unreadableFileIsSilentAndKeepsTheSelection();
  void selectAllThenCopyTakesTheWholeText();
  void copyTakesTheUsersEditsAndNeedsASelection();
  void selectionIsKeptButNotShownWithoutFocus();
  void fileDialog();

 private:
  void typePath(const QString& path) {
    form_->Edit1->clear();
    QTest::keyClicks(form_->Edit1, path);
  }
  std::unique_ptr<TForm1> form_;
};

void WindowTest::controls_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("parent");
  QTest::addColumn<QRect>("rect");
  QTest::addColumn<QString>("caption");
  // name, kind, parent, left/top/width/height, caption
  auto row = [](const char* name, const char* kind, const char* parent, QRect rect, const QString& caption) {
    QTest::newRow(name) << QString(kind) << QString(parent) << rect << caption;
  };
  row("GroupBox1", "QGroupBox", "Form1", {8, 8, 481, 65}, "Конвертировать BMP в HEX");
  row("Label1", "QLabel", "GroupBox1", {8, 16, 188, 13}, "Введите путь к BMP (ТОЛЬКО 24бит)");
  row("Edit1", "QLineEdit", "GroupBox1", {8, 32, 289, 21}, "");
  row("Button1", "QPushButton", "GroupBox1", {303, 30, 33, 25}, "...");
  row("Button3", "QPushButton", "GroupBox1", {351, 30, 114, 25}, "Конвертировать");
  row("GroupBox2", "QGroupBox", "Form1", {8, 79, 1037, 516}, "Конвертация JPEG в 16 bit HEX для Nokia 1616");
  row("Label3", "QLabel", "GroupBox2", {8, 16, 294, 13}, "Формат цветов RR GG BB (3 байта) >> BGR 5-6-5(2 байта)");
  row("Button2", "QPushButton", "GroupBox2", {696, 474, 101, 25}, "Выбрать всё");
  row("Button4", "QPushButton", "GroupBox2", {816, 474, 205, 25}, "Скопировать в буфер обмена");
  row("Memo1", "QPlainTextEdit", "Form1", {16, 124, 1011, 423}, "");
  row("Label2", "QLabel", "Form1", {962, 24, 67, 13}, "bmp565 " BMP565_VERSION);
}

void WindowTest::controls() {
  QFETCH(QString, kind);
  QFETCH(QString, parent);
  QFETCH(QRect, rect);
  QFETCH(QString, caption);
  auto* control = form_->findChild<QWidget*>(QTest::currentDataTag());
  QVERIFY(control);
  QVERIFY2(control->inherits(kind.toLatin1()), control->metaObject()->className());
  QCOMPARE(control->parentWidget()->objectName(), parent);
  QCOMPARE(control->pos(), rect.topLeft());
  QCOMPARE(control->height(), rect.height());
  if (auto* label = qobject_cast<QLabel*>(control)) {
    // Labels grow to their text where the stand-in font is wider.
    QVERIFY(label->width() >= rect.width());
    QVERIFY(label->width() >= label->sizeHint().width());
    QCOMPARE(label->text(), caption);
  } else {
    QCOMPARE(control->size(), rect.size());
  }
  if (auto* box = qobject_cast<QGroupBox*>(control)) QCOMPARE(box->title(), caption);
  if (auto* button = qobject_cast<QPushButton*>(control)) {
    QCOMPARE(button->text(), caption);
    QVERIFY(!button->isDefault() && !button->autoDefault());
  }
  if (auto* edit = qobject_cast<QLineEdit*>(control)) QCOMPARE(edit->text(), caption);
  if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
    QCOMPARE(memo->toPlainText(), caption);
    QVERIFY(!memo->isReadOnly());
    QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  }
}

void WindowTest::frameFontsAndFocusOrder() {
  QCOMPARE(form_->windowTitle(), QString("Конвертор для Nokia 1616 в 16bit на цвет"));
  QCOMPARE(form_->size(), QSize(1051, 603));
  QCOMPARE(form_->minimumSize(), form_->maximumSize());
  const Qt::WindowFlags flags = form_->windowFlags();
  QVERIFY(flags & Qt::WindowCloseButtonHint);
  QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
  QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
  QVERIFY(form_->windowIcon().isNull());

  QCOMPARE(form_->font().pixelSize(), 11);
  QCOMPARE(form_->Label1->font().pixelSize(), 11);
  QCOMPARE(QFontInfo(form_->Label3->font()).family(), QString("Liberation Sans"));
  QCOMPARE(form_->Memo1->font().pixelSize(), 11);
  QCOMPARE(QFontInfo(form_->Memo1->font()).family(), QString("Liberation Mono"));

  QStringList chain;
  QWidget* w = form_->Edit1;
  for (int i = 0; i < 6; ++i, w = w->nextInFocusChain()) {
    while (w->focusPolicy() == Qt::NoFocus) w = w->nextInFocusChain();
    chain << w->objectName();
  }
  QCOMPARE(chain, QStringList({"Edit1", "Button1", "Button3", "Button2", "Button4", "Memo1"}));
}

void WindowTest::convertThroughClicks() {
  const QString path = kSuite + "/g/rgb24.bmp";
  typePath(path);
  QVERIFY(!clickAndCatchMessage(form_->Button3));
  const QString expected = arrayTextOf(path);
  QVERIFY(expected.startsWith("// Image 127px * 64px.\n// \nstatic unsigned int [] PROGMEM = \n{\n0xF800, "));
  QCOMPARE(form_->Memo1->toPlainText(), expected);
  QVERIFY(!form_->Memo1->textCursor().hasSelection());
  QVERIFY(form_->Memo1->textCursor().atEnd());
  QVERIFY(!QGuiApplication::overrideCursor());  // the busy pointer is gone
  // Again: the text once, not twice.
  QVERIFY(!clickAndCatchMessage(form_->Button3));
  QCOMPARE(form_->Memo1->toPlainText(), expected);
}

void WindowTest::messagesLeaveTheTextAlone_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("message");
  QTest::newRow("empty path") << QString() << "Выбери файл для начала";
  QTest::newRow("8 bits per pixel") << kSuite + "/g/pal8.bmp" << "Изображение должно быть 24-х битным";
  QTest::newRow("RLE8") << kSuite + "/g/pal8rle.bmp" << "Изображение должно быть 24-х битным";
}

void WindowTest::messagesLeaveTheTextAlone() {
  QFETCH(QString, path);
  QFETCH(QString, message);
  form_->Memo1->setPlainText("my notes");
  typePath(path);
  const auto seen = clickAndCatchMessage(form_->Button3);
  QVERIFY(seen);
  QCOMPARE(seen->text, message);
  QCOMPARE(seen->icon, QMessageBox::NoIcon);
  QCOMPARE(seen->buttons, 1);
  QVERIFY(!seen->busyCursor);
  QCOMPARE(form_->Memo1->toPlainText(), QString("my notes"));
}

void WindowTest::unreadableFileIsSilentAndKeepsTheSelection() {
  form_->Memo1->setPlainText("keep this text");
  QTextCursor cursor = form_->Memo1->textCursor();
  cursor.setPosition(5);
  cursor.setPosition(9, QTextCursor::KeepAnchor);
  form_->Memo1->setTextCursor(cursor);
  for (const QString& path : {QString("   "), kSuite + "/no-such.bmp", kSuite + "/README.md"}) {
    typePath(path);
    QVERIFY2(!clickAndCatchMessage(form_->Button3), qPrintable(path));
    QCOMPARE(form_->Memo1->toPlainText(), QString("keep this text"));
    QCOMPARE(form_->Memo1->textCursor().selectedText(), QString("this"));
  }
}

void WindowTest::selectAllThenCopyTakesTheWholeText() {
  const QString path = kSuite + "/g/rgb24.bmp";
  typePath(path);
  clickAndCatchMessage(form_->Button3);
  QTest::mouseClick(form_->Button2, Qt::LeftButton);
  QVERIFY(form_->Memo1->textCursor().hasSelection());
  QTest::mouseClick(form_->Button4, Qt::LeftButton);
  const QString copied = QGuiApplication::clipboard()->text();
  QCOMPARE(copied, arrayTextOf(path));
  QVERIFY(copied.endsWith("};\n"));
  // Plain text only: no rich-text rendering of a large selection.
  QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{"text/plain"});
}

void WindowTest::copyTakesTheUsersEditsAndNeedsASelection() {
  QGuiApplication::clipboard()->setText("before");
  form_->Memo1->setPlainText("0x0000, ");
  form_->Memo1->moveCursor(QTextCursor::End);
  // Nothing selected: copy leaves the clipboard alone.
  QTest::mouseClick(form_->Button4, Qt::LeftButton);
  QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));

  QTest::keyClicks(form_->Memo1, "0xFFFF, ");
  QTest::mouseClick(form_->Button2, Qt::LeftButton);
  QTest::mouseClick(form_->Button4, Qt::LeftButton);
  QCOMPARE(QGuiApplication::clipboard()->text(), QString("0x0000, 0xFFFF, "));
}

void WindowTest::selectionIsKeptButNotShownWithoutFocus() {
  form_->Memo1->setPlainText(QString("0xF800, ").repeated(40));
  QApplication::setActiveWindow(form_.get());
  form_->Button2->setFocus();
  QCoreApplication::processEvents();
  const QImage plain = form_->Memo1->viewport()->grab().toImage();
  QTest::mouseClick(form_->Button2, Qt::LeftButton);
  QVERIFY(form_->Memo1->textCursor().hasSelection());
  QVERIFY(!form_->Memo1->hasFocus());
  QCoreApplication::processEvents();
  QCOMPARE(form_->Memo1->viewport()->grab().toImage(), plain);
  // With the focus it shows.
  form_->Memo1->setFocus();
  QCoreApplication::processEvents();
  QVERIFY(form_->Memo1->hasFocus());
  QVERIFY(form_->Memo1->viewport()->grab().toImage() != plain);
}

void WindowTest::fileDialog() {
  QCOMPARE(TOpenDialog::toQtFilter("Images|*.bmp|*.BMP"), QString("Images (*.bmp *.BMP)"));
  QCOMPARE(TOpenDialog::toQtFilter("A|*.a|B|*.b;*.c"), QString("A (*.a);;B (*.b *.c)"));

  QString filterSeen;
  bool confirm = false;
  form_->OpenDialog1->run = [&](TOpenDialog& dialog, QWidget*) {
    filterSeen = dialog.Filter;
    dialog.Filter = "changed";
    if (confirm) dialog.FileName = "/pictures/логотип.bmp";
    return confirm;
  };
  typePath("typed/by/hand.bmp");
  QTest::mouseClick(form_->Button1, Qt::LeftButton);
  QCOMPARE(filterSeen, QString("Images|*.bmp|*.BMP"));
  QCOMPARE(form_->Edit1->text(), QString("typed/by/hand.bmp"));

  confirm = true;
  QTest::mouseClick(form_->Button1, Qt::LeftButton);
  QCOMPARE(filterSeen, QString("Images|*.bmp|*.BMP"));  // written anew each click
  QCOMPARE(form_->Edit1->text(), QString("/pictures/логотип.bmp"));
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
