// The main window, headless: its controls, the conversion through real
// clicks and keys, the messages, select-all and copy, editing the text, the
// real file dialog, names that are not regular files, a long fill that the
// window answers through, and held keys.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTimer>
#include <QTest>
#include <QAbstractProxyModel>
#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QRandomGenerator>
#include <QStyleHints>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

#include "convert_job.h"
#include "main_window.h"
#include "picture_to_array.h"
#include "read/bmp_pixels.h"

namespace {

const QString kSuite = QStringLiteral(BMP565_SUITE_DIR);

bool writePicture(const QString& path, int width, int height);

// A fresh folder under $TMPDIR for one test, removed when the test passes
// and kept, named in the log, when it fails.
class TestDir : public QTemporaryDir {
 public:
  TestDir() = default;
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;
  ~TestDir() {
    if (!QTest::currentTestFailed()) return;
    setAutoRemove(false);
    qWarning("The failed test's files are kept in %s", qPrintable(path()));
  }
};

// The array text as the core makes it, one '\n' after every line.
QString arrayTextOf(const QString& path) {
  QFile file(path);
  bmp565::OpenedBmp picture;
  if (!file.open(QIODevice::ReadOnly) || bmp565::openBmpPixels(file.handle(), picture) ||
      picture.format != bmp565::pf24bit)
    return {};
  struct Collect : bmp565::LineSink {
    QString text;
    void appendLine(std::string_view line) override {
      text += QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())) + '\n';
    }
  } sink;
  bmp565::writeArrayText(*picture.pixels, sink);
  return sink.text;
}

// A 24-bit picture's header claiming width x height, its pixels a sparse
// run of zeros that costs no disk space.
bool writeSparsePicture(const QString& path, int width, int height) {
  if (!writePicture(path, 1, 1)) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite)) return false;
  const qint64 stride = (qint64{width} * 3 + 3) & ~qint64{3};
  QByteArray sizes(8, '\0');
  for (int i = 0; i < 4; ++i) {
    sizes[i] = static_cast<char>(width >> (8 * i));
    sizes[4 + i] = static_cast<char>(height >> (8 * i));
  }
  return file.seek(18) && file.write(sizes) == 8 && file.resize(54 + stride * height);
}

// A 24-bit picture of `width` x `height` in a grey ramp, written to `path`.
bool writePicture(const QString& path, int width, int height) {
  const int stride = (width * 3 + 3) & ~3;
  QByteArray file(54 + stride * height, '\0');
  auto put32 = [&](int at, int value) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>(value >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<int>(file.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  file[26] = 1;
  file[28] = 24;
  for (qsizetype i = 54; i < file.size(); ++i) file[i] = static_cast<char>(i / 7);
  QFile out(path);
  return out.open(QIODevice::WriteOnly) && out.write(file) == file.size();
}

// Text without its access-key marks: "&Открыть" -> "Открыть".
QString withoutMnemonic(QString text) { return text.remove('&'); }

// A desktop whose style puts icons on dialog buttons, as several do.
class IconButtonsStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// Runs `act` on the modal widget of type T as soon as one is open: the test
// itself is blocked in that widget's exec() meanwhile.
template <class T>
void whenModalOpens(QObject* owner, std::function<void(T*)> act) {
  auto* poll = new QTimer(owner);
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, act] {
    if (auto* modal = qobject_cast<T*>(QApplication::activeModalWidget())) {
      poll->stop();
      poll->deleteLater();
      act(modal);
    }
  });
  poll->start();
}

struct SeenMessage {
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  bool busyCursor = false;
  QString buttonText;
  bool buttonHasIcon = false;
};

// Waits until the window's Convert command has ended; false after 20 s.
bool waitForConvert(TForm1* form) {
  return QTest::qWaitFor([form] { return !form->converting(); }, 20000);
}

// Clicks `button`, lets a Convert command it starts run to its end, and, if
// a modal message box opens meanwhile, records and closes it.
std::optional<SeenMessage> clickAndCatchMessage(QPushButton* button) {
  std::optional<SeenMessage> seen;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      seen = SeenMessage{box->text(), box->icon(), static_cast<int>(box->buttons().size()),
                         QGuiApplication::overrideCursor() != nullptr, box->buttons().value(0)->text(),
                         !box->buttons().value(0)->icon().isNull()};
      box->accept();
    }
  });
  poll.start(5);
  QTest::mouseClick(button, Qt::LeftButton);
  auto* form = qobject_cast<QWidget*>(button->window());
  if (auto* window = dynamic_cast<TForm1*>(form)) waitForConvert(window);
  QCoreApplication::processEvents();
  return seen;
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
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
  void selectAllKeepsTheSelectionVisibleWithoutFocus();
  void editingInPlace();
  void mouseSelectionCopiesExactly();
  void copyTakesExactlyTheSelectionAndSelectAllCopiesNothing();
  void keys_data();
  void keys();
  void fileDialog();
  void realFileDialog();
  void textAreaMenuInTheSystemLanguage();
  void namesThatAreNotRegularFilesEndSilentlyAtOnce_data();
  void namesThatAreNotRegularFilesEndSilentlyAtOnce();
  void longFillKeepsTheWindowAnswering();
  void newConvertDuringAFillReplacesIt();
  void closeDuringALongFillStopsIt();
  void heldEnterPressesAButtonOnce();
  void altGrCharactersAreTyped();
  void textBufferAgreesWithAPlainString();
  void undoAndRedo_data();
  void undoAndRedo();
  void typingAfterACopyLeavesTheCopiedText();
  void hitTestingIsPainting();
  void everyRowCanBeReached();
  void screenReadersSeeTheText();
  void x11Habits();
  void windowFitsTheScreen();

 private:
  void activate() {
    QApplication::setActiveWindow(form_.get());
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  }
  void typePath(const QString& path) {
    form_->Edit1->clear();
    QTest::keyClicks(form_->Edit1, path);
  }
  std::unique_ptr<TForm1> form_;
};

void WindowTest::initTestCase() {
  // Qt's own texts as a Russian system gets them.
  // Qt's own texts in Russian whatever the system's language, as the
  // program sets them.
  QVERIFY(useWindowLanguage());
  QApplication::setStyle(new IconButtonsStyle);
}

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
  row("Memo1", "QAbstractScrollArea", "Form1", {16, 124, 1011, 423}, "");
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
  if (auto* memo = dynamic_cast<ArrayTextArea*>(control)) {
    QCOMPARE(memo->toPlainText(), caption);
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Long lines wrap at the area's width: 400 characters take several rows
    // and nothing scrolls sideways.
    memo->setPlainText(QString(400, 'x') + "\nend");
    memo->setSelection(0, 0);
    QTest::keyClick(memo, Qt::Key_Down);
    const qsizetype columns = memo->caretPosition();  // the second row of the first line starts here
    QVERIFY(columns > 100 && columns < 400);
    QCOMPARE(memo->caretRectAt(columns).top(), memo->lineHeight());
    QCOMPARE(memo->caretRectAt(columns - 1).top(), 0);
    QVERIFY(memo->caretRectAt(columns - 1).right() <= memo->viewport()->width());
    QCOMPARE(memo->horizontalScrollBar()->maximum(), 0);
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
  // The package's icon, drawn from its SVG.
  QVERIFY(!form_->windowIcon().pixmap(48).isNull());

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
  QVERIFY(!form_->Memo1->hasSelection());
  QCOMPARE(form_->Memo1->caretPosition(), form_->Memo1->text().size());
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
  // A text of over 2 GB: refused from the header, at once (its pixels are
  // never read), where it once crashed the window after minutes.
  QTest::newRow("16384 x 16384") << "16384x16384" << QString::fromUtf8(bmp565::kTooLargeMessage.data());
}

void WindowTest::messagesLeaveTheTextAlone() {
  QFETCH(QString, path);
  QFETCH(QString, message);
  TestDir dir;
  if (path == "16384x16384") {
    path = dir.filePath("huge.bmp");
    QVERIFY(writeSparsePicture(path, 16384, 16384));
  }
  form_->Memo1->setPlainText("my notes");
  typePath(path);
  const auto seen = clickAndCatchMessage(form_->Button3);
  QVERIFY(seen);
  QCOMPARE(seen->text, message);
  QVERIFY(!form_->converting());
  QCOMPARE(seen->icon, QMessageBox::NoIcon);
  QCOMPARE(seen->buttons, 1);
  QCOMPARE(withoutMnemonic(seen->buttonText), QString("OK"));  // Qt's Russian keeps "OK"
  QVERIFY(!seen->buttonHasIcon);
  QVERIFY(!seen->busyCursor);
  QCOMPARE(form_->Memo1->toPlainText(), QString("my notes"));
}

void WindowTest::unreadableFileIsSilentAndKeepsTheSelection() {
  form_->Memo1->setPlainText("keep this text");
  form_->Memo1->setSelection(5, 9);
  for (const QString& path : {QString("   "), kSuite + "/no-such.bmp", kSuite + "/README.md"}) {
    typePath(path);
    QVERIFY2(!clickAndCatchMessage(form_->Button3), qPrintable(path));
    QCOMPARE(form_->Memo1->toPlainText(), QString("keep this text"));
    QCOMPARE(form_->Memo1->selectedText(), QString("this"));
  }
}

void WindowTest::selectAllThenCopyTakesTheWholeText() {
  const QString path = kSuite + "/g/rgb24.bmp";
  typePath(path);
  clickAndCatchMessage(form_->Button3);
  QTest::mouseClick(form_->Button2, Qt::LeftButton);
  QVERIFY(form_->Memo1->hasSelection());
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
  // Nothing selected: copy leaves the clipboard alone.
  QTest::mouseClick(form_->Button4, Qt::LeftButton);
  QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));

  QTest::keyClicks(form_->Memo1, "0xFFFF, ");
  QTest::keyClick(form_->Memo1, Qt::Key_Return, Qt::ShiftModifier);  // a line break within the line
  form_->Memo1->insertPlainText("// логотип");  // typed through an input method
  QTest::mouseClick(form_->Button2, Qt::LeftButton);
  QTest::mouseClick(form_->Button4, Qt::LeftButton);
  QCOMPARE(QGuiApplication::clipboard()->text(), QString("0x0000, 0xFFFF, \n// логотип"));
}

// "Выбрать всё" leaves the focus on its button; the selection shows all the
// same, so the user sees what "Скопировать в буфер обмена" will take.
void WindowTest::selectAllKeepsTheSelectionVisibleWithoutFocus() {
  form_->Memo1->setPlainText(QString("0xF800, ").repeated(40));
  QApplication::setActiveWindow(form_.get());
  form_->Button2->setFocus();
  QCoreApplication::processEvents();
  const QImage plain = form_->Memo1->viewport()->grab().toImage();
  QTest::mouseClick(form_->Button2, Qt::LeftButton);
  QVERIFY(form_->Memo1->hasSelection());
  QVERIFY(!form_->Memo1->hasFocus());
  QCoreApplication::processEvents();
  QVERIFY(form_->Memo1->viewport()->grab().toImage() != plain);
}

// The text area is edited in place: typing in a line, deleting across a
// line break and back, pasting; the copy is then exactly the edited text.
void WindowTest::editingInPlace() {
  ArrayTextArea* memo = form_->Memo1;
  memo->setPlainText("0x0000, 0x1111, \n0x2222, \n};\n");
  memo->setFocus();
  memo->setSelection(8, 8);  // after the first value
  QTest::keyClicks(memo, "0xFFFF, ");
  QCOMPARE(memo->toPlainText(), QString("0x0000, 0xFFFF, 0x1111, \n0x2222, \n};\n"));
  QTest::keyClick(memo, Qt::Key_Down);  // the same column of the next line, which is shorter: its end
  QCOMPARE(memo->caretPosition(), memo->text().indexOf("\n0x2222") + 9);
  QTest::keyClick(memo, Qt::Key_Home);
  QTest::keyClick(memo, Qt::Key_Backspace);  // joins the two lines
  QCOMPARE(memo->toPlainText(), QString("0x0000, 0xFFFF, 0x1111, 0x2222, \n};\n"));
  QTest::keyClick(memo, Qt::Key_Return);  // splits them again
  QTest::keyClick(memo, Qt::Key_End, Qt::ShiftModifier);
  QCOMPARE(memo->selectedText(), QString("0x2222, "));
  QTest::keyClick(memo, Qt::Key_Delete);
  QTest::keyClick(memo, Qt::Key_Delete);  // and the line break after it
  QCOMPARE(memo->toPlainText(), QString("0x0000, 0xFFFF, 0x1111, \n};\n"));
  QCOMPARE(memo->lineCount(), 3);
  // Cyrillic and a pasted line: whole characters, never half of one.
  QGuiApplication::clipboard()->setText("// логотип\n");
  QTest::keyClick(memo, Qt::Key_Home, Qt::ControlModifier);
  QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(memo, Qt::Key_Left);
  QTest::keyClick(memo, Qt::Key_Left);
  QTest::keyClick(memo, Qt::Key_Left, Qt::ShiftModifier);
  QCOMPARE(memo->selectedText(), QString("и"));
  QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QGuiApplication::clipboard()->text(), QString("// логотип\n0x0000, 0xFFFF, 0x1111, \n};\n"));
  QCOMPARE(memo->lineCount(), 4);
  // Pasted line breaks of every kind become LF: CRLF as one, a lone CR too.
  memo->setPlainText("");
  QGuiApplication::clipboard()->setText("a\r\nb\rc");
  QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(memo->toPlainText(), QString("a\nb\nc"));
}

// Dragging the mouse selects from where it was pressed to where it was let
// go, across lines; the copy holds exactly those characters.
void WindowTest::mouseSelectionCopiesExactly() {
  ArrayTextArea* memo = form_->Memo1;
  const QString text = "0x0000, 0x1111, \n0x2222, 0x3333, \n0x4444, \n";
  memo->setPlainText(text);
  // Just inside the left half of the character in that column and row.
  auto at = [&](int column, int row) {
    const QRectF caret = memo->caretRectAt(memo->buffer().lineStart(row) + column);
    return QPoint(static_cast<int>(std::ceil(caret.x())), static_cast<int>(caret.center().y()));
  };
  QTest::mousePress(memo->viewport(), Qt::LeftButton, {}, at(3, 0));
  QMouseEvent move(QEvent::MouseMove, at(5, 1), memo->viewport()->mapToGlobal(at(5, 1)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(memo->viewport(), &move);
  QTest::mouseRelease(memo->viewport(), Qt::LeftButton, {}, at(5, 1));
  QCOMPARE(memo->selectedText(), text.mid(3, 17 + 5 - 3));
  QTest::mouseClick(form_->Button4, Qt::LeftButton);
  QCOMPARE(QGuiApplication::clipboard()->text(), text.mid(3, 17 + 5 - 3));
  // Shift+click extends it.
  QTest::mouseClick(memo->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(2, 2));
  QCOMPARE(memo->selectedText(), text.mid(3, 34 + 2 - 3));
}

void WindowTest::fileDialog() {  // with the dialog replaced: what "..." hands over and takes back
  QCOMPARE(TOpenDialog::toQtFilter("Images|*.bmp|*.BMP"), QString("Images (*.bmp *.BMP)"));
  QCOMPARE(TOpenDialog::toQtFilter("A|*.a|B|*.b;*.c"), QString("A (*.a);;B (*.b *.c)"));
  QCOMPARE(TOpenDialog::toShownFilter("Images|*.bmp|*.BMP"), QString("Изображения (*.bmp *.BMP)"));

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

void WindowTest::copyTakesExactlyTheSelectionAndSelectAllCopiesNothing() {
  const QString path = kSuite + "/g/rgb24.bmp";
  typePath(path);
  clickAndCatchMessage(form_->Button3);
  const QString text = form_->Memo1->toPlainText();
  QVERIFY(text.count('\n') > 10);

  const int lineBreak = static_cast<int>(text.indexOf('\n'));
  const int size = static_cast<int>(text.size());
  const std::pair<int, int> selections[] = {
      {3, static_cast<int>(text.indexOf("0x", text.indexOf('{'))) + 200},  // inside line 1 to inside line 6
      {0, lineBreak},                                                          // a line without its break
      {0, lineBreak + 1},                                                      // with it
      {lineBreak, lineBreak + 4},                                              // from a break on
      {5, 6},                                                                  // one character
      {size - 10, size},                                                       // to the end
  };
  for (const auto& [from, to] : selections) {
    form_->Memo1->setSelection(to, from);  // selected backwards, as by Shift+Up
    QGuiApplication::clipboard()->setText("before");
    QTest::mouseClick(form_->Button4, Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), text.mid(from, to - from));
  }

  // "Выбрать всё" selects; only "Скопировать в буфер обмена" copies.
  QGuiApplication::clipboard()->setText("before");
  QTest::mouseClick(form_->Button2, Qt::LeftButton);
  QCOMPARE(form_->Memo1->selectedText().size(), text.size());
  QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));
}

// What one key does on the live window, given the control with the focus.
// Before each row: Edit1 names a 24-bit picture, Memo1 holds "my notes"
// with "notes" selected, the clipboard holds "before", and "..." records
// that it was pressed instead of opening the dialog.
void WindowTest::keys_data() {
  QTest::addColumn<QString>("focused");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<QString>("focusedAfter");
  QTest::addColumn<QString>("effect");  // nothing, convert, browse, select all, copy, line break
  const QStringList order{"Edit1", "Button1", "Button3", "Button2", "Button4", "Memo1"};
  const int none = Qt::NoModifier;
  for (qsizetype i = 0; i < order.size(); ++i) {
    QTest::addRow("Tab on %s", qPrintable(order[i]))
        << order[i] << int(Qt::Key_Tab) << none << order[(i + 1) % order.size()] << "nothing";
    QTest::addRow("Shift+Tab on %s", qPrintable(order[i]))
        << order[i] << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << order[(i + order.size() - 1) % order.size()]
        << "nothing";
  }
  QTest::newRow("Enter in Edit1") << "Edit1" << int(Qt::Key_Return) << none << "Edit1" << "nothing";
  QTest::newRow("Enter on Button1") << "Button1" << int(Qt::Key_Return) << none << "Button1" << "browse";
  QTest::newRow("Enter on Button3") << "Button3" << int(Qt::Key_Return) << none << "Button3" << "convert";
  QTest::newRow("keypad Enter on Button3") << "Button3" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "Button3"
                                           << "convert";
  QTest::newRow("Space on Button3") << "Button3" << int(Qt::Key_Space) << none << "Button3" << "convert";
  QTest::newRow("Enter on Button2") << "Button2" << int(Qt::Key_Return) << none << "Button2" << "select all";
  QTest::newRow("Enter on Button4") << "Button4" << int(Qt::Key_Return) << none << "Button4" << "copy";
  QTest::newRow("Enter in Memo1") << "Memo1" << int(Qt::Key_Return) << none << "Memo1" << "line break";
  for (const char* control : {"Edit1", "Button3", "Memo1"})
    QTest::addRow("Escape on %s", control) << control << int(Qt::Key_Escape) << none << control << "nothing";
  for (const char* control : {"Edit1", "Button3", "Memo1"})
    QTest::addRow("Alt+X on %s", control) << control << int(Qt::Key_X) << int(Qt::AltModifier) << control << "nothing";
}

void WindowTest::keys() {
  QFETCH(QString, focused);
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(QString, focusedAfter);
  QFETCH(QString, effect);
  const QString path = kSuite + "/g/rgb24.bmp";
  form_->Edit1->setText(path);
  form_->Memo1->setPlainText("my notes");
  form_->Memo1->setSelection(3, 8);
  QGuiApplication::clipboard()->setText("before");
  int browsed = 0;
  form_->OpenDialog1->run = [&](TOpenDialog&, QWidget*) {
    ++browsed;
    return false;
  };
  activate();
  form_->findChild<QWidget*>(focused)->setFocus(Qt::OtherFocusReason);
  QCOMPARE(QApplication::focusWidget()->objectName(), focused);

  // Through the window, as the window system delivers keys.
  QTest::keyClick(form_->windowHandle(), static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
  QVERIFY(waitForConvert(form_.get()));

  QVERIFY(QApplication::focusWidget());
  QCOMPARE(QApplication::focusWidget()->objectName(), focusedAfter);
  QCOMPARE(form_->Edit1->text(), path);
  QCOMPARE(browsed, effect == "browse" ? 1 : 0);
  QCOMPARE(QGuiApplication::clipboard()->text(), effect == "copy" ? QString("notes") : QString("before"));
  if (effect == "convert") {
    QCOMPARE(form_->Memo1->toPlainText(), arrayTextOf(path));
  } else if (effect == "line break") {
    QCOMPARE(form_->Memo1->toPlainText(), QString("my \n"));
  } else {
    QCOMPARE(form_->Memo1->toPlainText(), QString("my notes"));
    QCOMPARE(form_->Memo1->selectedText(), effect == "select all" ? QString("my notes") : QString("notes"));
  }
}

// The real file dialog, opened by "...": its filter, its buttons in the
// system's language, a pick, and Cancel after a typed path and after a pick.
void WindowTest::realFileDialog() {
  TestDir dir;
  const QString picture = dir.filePath("pic.bmp");
  const QString upper = dir.filePath("OLD.BMP");
  const QString notes = dir.filePath("notes.txt");
  QVERIFY(writePicture(picture, 2, 2) && writePicture(upper, 2, 2));
  QVERIFY(QFile(notes).open(QIODevice::WriteOnly));

  QVERIFY(QDir(dir.path()).mkdir("folder"));
  QStringList filters;
  QString openText, cancelText;
  QStringList folderRow, pictureRow;  // as the dialog's detail view shows them
  bool listed = false;
  bool upperListed = false;
  bool notesListed = true;
  whenModalOpens<QFileDialog>(form_.get(), [&](QFileDialog* dialog) {
    filters = dialog->nameFilters();
    if (auto* buttons = dialog->findChild<QDialogButtonBox*>()) {
      if (buttons->button(QDialogButtonBox::Open)) openText = buttons->button(QDialogButtonBox::Open)->text();
      if (buttons->button(QDialogButtonBox::Cancel)) cancelText = buttons->button(QDialogButtonBox::Cancel)->text();
    }
    // Which files the dialog offers in a folder of two pictures and a text.
    dialog->setDirectory(dir.path());
    auto* model = dialog->findChild<QFileSystemModel*>();
    // Listed as a row of the folder, and not greyed out.
    auto offered = [&](const QString& file) {
      const QModelIndex folder = model->index(dir.path());
      for (int row = 0; row < model->rowCount(folder); ++row) {
        const QModelIndex index = model->index(row, 0, folder);
        if (model->filePath(index) == file) return bool(model->flags(index) & Qt::ItemIsEnabled);
      }
      return false;
    };
    if (model) {
      // The folder is read in the background.
      listed = QTest::qWaitFor([&] { return offered(picture) && offered(upper); });
      listed = offered(picture);
      upperListed = offered(upper);
      notesListed = offered(notes);
      // What the dialog's views show of a row: through its proxy model.
      QAbstractItemModel* shown = dialog->proxyModel() ? static_cast<QAbstractItemModel*>(dialog->proxyModel()) : model;
      auto row = [&](const QString& file) {
        QModelIndex index = model->index(file);
        if (dialog->proxyModel()) index = dialog->proxyModel()->mapFromSource(index);
        QStringList texts;
        for (int column = 0; column < 4; ++column) texts << shown->index(index.row(), column, index.parent()).data().toString();
        return texts;
      };
      folderRow = row(dir.filePath("folder"));
      pictureRow = row(picture);
    }
    dialog->reject();
  });
  typePath("typed/by/hand.bmp");
  QTest::mouseClick(form_->Button1, Qt::LeftButton);
  QCOMPARE(filters, QStringList{"Изображения (*.bmp *.BMP)"});
  // Types, sizes and dates in Russian too, whatever LANG says (the test
  // runs with LANG=C): "Папка", "54 байта", "18.12.2026 14:05".
  const QLocale russian(QLocale::Russian, QLocale::Russia);
  const QString modified = russian.toString(QFileInfo(picture).lastModified(), QLocale::ShortFormat);
  QCOMPARE(folderRow.value(2), QString("Папка"));
  QCOMPARE(pictureRow.value(1), russian.formattedDataSize(QFileInfo(picture).size()));
  QVERIFY2(pictureRow.value(1).contains("байт"), qPrintable(pictureRow.value(1)));
  QCOMPARE(pictureRow.value(3), modified);
  QVERIFY2(!pictureRow.value(2).isEmpty() && pictureRow.value(2).front().script() == QChar::Script_Cyrillic,
           qPrintable(pictureRow.value(2)));
  QVERIFY(listed && upperListed && !notesListed);
  QCOMPARE(withoutMnemonic(openText), QString("Открыть"));
  QCOMPARE(withoutMnemonic(cancelText), QString("Отмена"));
  QCOMPARE(form_->Edit1->text(), QString("typed/by/hand.bmp"));  // Cancel kept the typed path

  // A pick: the name typed into the dialog and confirmed with Enter.
  whenModalOpens<QFileDialog>(form_.get(), [&](QFileDialog* dialog) {
    dialog->setDirectory(dir.path());
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (!name) return dialog->reject();
    QTest::keyClicks(name, "pic.bmp");
    QTest::keyClick(name, Qt::Key_Return);
  });
  QTest::mouseClick(form_->Button1, Qt::LeftButton);
  QCOMPARE(form_->Edit1->text(), picture);

  // A path typed after the pick, then Cancel (Escape): the typed path stays,
  // the earlier pick does not come back.
  typePath("typed/after/the/pick.bmp");
  whenModalOpens<QFileDialog>(form_.get(), [&](QFileDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
  QTest::mouseClick(form_->Button1, Qt::LeftButton);
  QVERIFY(!QApplication::activeModalWidget());
  QCOMPARE(form_->Edit1->text(), QString("typed/after/the/pick.bmp"));
}

void WindowTest::textAreaMenuInTheSystemLanguage() {
  std::unique_ptr<QMenu> menu(form_->Memo1->createStandardContextMenu());
  QStringList texts;
  for (const QAction* action : menu->actions())
    if (!action->isSeparator()) texts << withoutMnemonic(action->text()).section('\t', 0, 0);
  QVERIFY2(texts.contains("Копировать") && texts.contains("Выделить всё"), qPrintable(texts.join(", ")));
}

// A named pipe without a writer, one whose writer sends nothing, and a
// device that gives no data: each ends like a file that cannot be read,
// silently and at once. A watchdog opens the pipe for writing after a
// second, so that a window blocked in open() or read() fails the test
// instead of hanging it.
void WindowTest::namesThatAreNotRegularFilesEndSilentlyAtOnce_data() {
  QTest::addColumn<QString>("name");  // "fifo" makes one in a temporary folder
  QTest::addColumn<bool>("idleWriter");
  QTest::newRow("named pipe, no writer") << "fifo" << false;
  QTest::newRow("named pipe, writer sends nothing") << "fifo" << true;
  QTest::newRow("/dev/null") << "/dev/null" << false;
}

void WindowTest::namesThatAreNotRegularFilesEndSilentlyAtOnce() {
  QFETCH(QString, name);
  QFETCH(bool, idleWriter);
  TestDir dir;
  const QByteArray path = name == "fifo" ? QFile::encodeName(dir.filePath("pipe.bmp")) : QFile::encodeName(name);
  if (name == "fifo") QCOMPARE(::mkfifo(path.constData(), 0600), 0);
  // Open for reading and writing: a writer that is there and sends nothing.
  int holder = idleWriter ? ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;
  QVERIFY(!idleWriter || holder >= 0);

  std::atomic<bool> returned{false};
  std::atomic<bool> watchdogFired{false};
  std::thread watchdog([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!returned && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (returned || name != "fifo") return;
    watchdogFired = true;
    if (holder >= 0) ::close(std::exchange(holder, -1));
    // Unblocks an open() for reading; the reader then sees the end.
    while (!returned) {
      const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  form_->Memo1->setPlainText("keep this text");
  form_->Edit1->setText(QFile::decodeName(path));
  const auto seen = clickAndCatchMessage(form_->Button3);
  returned = true;
  watchdog.join();
  if (holder >= 0) ::close(holder);
  QVERIFY2(!watchdogFired, "the window waited on the pipe for a second");
  QVERIFY2(!seen, qPrintable(seen ? seen->text : QString()));
  QCOMPARE(form_->Memo1->toPlainText(), QString("keep this text"));
}

// A long fill runs apart from the window: meanwhile the text area and its
// two buttons take no input, the path, "..." and "Конвертировать" do, the
// pointer is busy; afterwards the focus is back where it was and the text is
// complete.
void WindowTest::longFillKeepsTheWindowAnswering() {
  TestDir dir;
  const QString path = dir.filePath("big.bmp");
  QVERIFY(writePicture(path, 2048, 2048));
  form_->Edit1->setText(path);
  form_->Memo1->setPlainText("old text");
  activate();
  form_->Memo1->setFocus(Qt::OtherFocusReason);
  form_->Button3->click();

  QVERIFY(form_->converting());
  QVERIFY(QTest::qWaitFor([&] { return !form_->Memo1->isEnabled() || !form_->converting(); }));
  if (form_->converting()) {
    for (QWidget* control : {static_cast<QWidget*>(form_->Memo1), static_cast<QWidget*>(form_->Button2), static_cast<QWidget*>(form_->Button4)})
      QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    for (QWidget* control : {static_cast<QWidget*>(form_->Edit1), static_cast<QWidget*>(form_->Button1),
                             static_cast<QWidget*>(form_->Button3)})
      QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(form_->Memo1->text(), QByteArray());  // cleared once the picture was known to convert
  }
  QVERIFY(waitForConvert(form_.get()));
  QCOMPARE(QApplication::focusWidget(), form_->Memo1);
  QVERIFY(form_->Memo1->isEnabled() && form_->Button2->isEnabled() && form_->Button4->isEnabled());
  QVERIFY(!QGuiApplication::overrideCursor());
  QCOMPARE(form_->windowTitle(), QString("Конвертор для Nokia 1616 в 16bit на цвет"));
  QVERIFY(form_->Memo1->toPlainText() == arrayTextOf(path));
}

// "Конвертировать" during a fill starts over with the new path; the first
// picture's text never shows, and its worker stops.
void WindowTest::newConvertDuringAFillReplacesIt() {
  TestDir dir;
  const QString big = dir.filePath("big.bmp");
  const QString small = kSuite + "/g/rgb24.bmp";
  QVERIFY(writePicture(big, 2048, 2048));
  form_->Edit1->setText(big);
  form_->Button3->click();
  QVERIFY(form_->converting());
  form_->Edit1->setText(small);
  form_->Button3->click();
  QVERIFY(waitForConvert(form_.get()));
  QCOMPARE(form_->Memo1->toPlainText(), arrayTextOf(small));
  QVERIFY(!QGuiApplication::overrideCursor());
  QVERIFY(QTest::qWaitFor([] { return ConvertJob::running() == 0; }, 10000));
  QCOMPARE(form_->Memo1->toPlainText(), arrayTextOf(small));
}

// Closing the window during a long fill: it closes at once, the text area
// takes nothing more, and the worker stops at its next line.
// (That the program then ends, after a real close request from the window
// system, is shown by e2e_window_close.sh.)
void WindowTest::closeDuringALongFillStopsIt() {
  TestDir dir;
  const QString path = dir.filePath("big.bmp");
  QVERIFY(writePicture(path, 2048, 2048));
  form_->Edit1->setText(path);
  form_->Memo1->setPlainText("old text");
  form_->Button3->click();
  QVERIFY(form_->converting());
  form_->close();
  QVERIFY(!form_->converting());
  QVERIFY(!form_->isVisible());
  QVERIFY(!QGuiApplication::overrideCursor());
  QVERIFY(QTest::qWaitFor([] { return ConvertJob::running() == 0; }, 10000));
  QTest::qWait(50);
  QVERIFY(form_->Memo1->text().size() <= QByteArray("old text").size());
}

// Holding Enter on "Конвертировать" with no path: one message, however
// often the key repeats, whether Qt marks the repeats (isAutoRepeat) or they
// come as the X server sends them when a message box opens or closes in
// between, a release and a press of the same time. A new press later is
// taken.
void WindowTest::heldEnterPressesAButtonOnce() {
  activate();
  form_->Edit1->clear();
  form_->Button3->setFocus(Qt::OtherFocusReason);
  int messages = 0;
  bool boxTookARepeat = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    ++messages;
    // The key still held: its repeats reach the box's OK button first.
    QWidget* ok = QApplication::focusWidget();
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r", true);
    QApplication::sendEvent(ok ? ok : box, &repeat);
    QCoreApplication::processEvents();
    boxTookARepeat = boxTookARepeat || !box->isVisible();
    box->accept();
  });
  poll.start(5);
  auto key = [&](QEvent::Type type, bool autoRepeat, quint64 time) {
    QKeyEvent event(type, Qt::Key_Return, Qt::NoModifier, "\r", autoRepeat);
    event.setTimestamp(time);
    QApplication::sendEvent(form_->Button3, &event);
    QVERIFY(waitForConvert(form_.get()));
    QCoreApplication::processEvents();
  };
  key(QEvent::KeyPress, false, 1000);
  for (quint64 time = 1100; time < 1500; time += 40) {
    key(QEvent::KeyRelease, true, time);
    key(QEvent::KeyPress, true, time);
  }
  for (quint64 time = 1500; time < 2000; time += 40) {  // repeats Qt did not recognise
    key(QEvent::KeyRelease, false, time);
    key(QEvent::KeyPress, false, time);
  }
  key(QEvent::KeyRelease, false, 2100);
  QCOMPARE(messages, 1);
  QVERIFY(!boxTookARepeat);
  key(QEvent::KeyPress, false, 3000);  // pressed anew
  key(QEvent::KeyRelease, false, 3100);
  QCOMPARE(messages, 2);
}

// AltGr types characters (on some systems it comes as Ctrl+Alt): they reach
// the path field and the text area, never taken for Alt+letter.
void WindowTest::altGrCharactersAreTyped() {
  activate();
  form_->Memo1->clear();
  for (QWidget* field : {static_cast<QWidget*>(form_->Edit1), static_cast<QWidget*>(form_->Memo1)}) {
    field->setFocus(Qt::OtherFocusReason);
    QTest::sendKeyEvent(QTest::Click, field, Qt::Key_At, QString("@"), Qt::ControlModifier | Qt::AltModifier);
    QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString("€"), Qt::ControlModifier | Qt::AltModifier);
  }
  QCOMPARE(form_->Edit1->text(), QString("@€"));
  QCOMPARE(form_->Memo1->toPlainText(), QString("@€"));
}

// The piece table against a plain string, over random replacements,
// undos and redos of ASCII, Cyrillic, tabs, line breaks and a character
// outside the BMP: the text, every line's start, positions' lines, UTF-16
// offsets both ways and where characters other than printable ASCII lie.
void WindowTest::textBufferAgreesWithAPlainString() {
  const std::string pieces[] = {"0xF800, ", "\n", "логотип", "\t", "😀", "};\n", "x", "", "a\nb\nc"};
  QRandomGenerator random(1616);
  TextBuffer buffer;
  std::string model = "// Image 2px * 1px.\n// \n{\n0xF800, 0x07E0, \n};\n";
  buffer.reset(QByteArray::fromStdString(model));
  std::vector<std::string> undone, redone;
  // A character boundary at or before `p`.
  auto boundary = [&](std::size_t p) {
    while (p > 0 && p < model.size() && (static_cast<unsigned char>(model[p]) & 0xC0) == 0x80) --p;
    return p;
  };
  auto check = [&](int step) {
    const QByteArray text = buffer.text();
    QVERIFY2(text.toStdString() == model, qPrintable(QString("step %1").arg(step)));
    const qsizetype lines = static_cast<qsizetype>(std::count(model.begin(), model.end(), '\n')) + 1;
    QCOMPARE(buffer.lineCount(), lines);
    qsizetype start = 0;
    for (qsizetype line = 0; line < lines; ++line) {
      QCOMPARE(buffer.lineStart(line), start);
      const auto end = model.find('\n', static_cast<std::size_t>(start));
      QCOMPARE(buffer.lineEnd(line), end == std::string::npos ? qsizetype(model.size()) : qsizetype(end));
      start = end == std::string::npos ? 0 : static_cast<qsizetype>(end) + 1;
    }
    for (std::size_t p = 0; p <= model.size(); p += 1 + random.bounded(3u)) {
      const auto breaks = std::count(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(p), '\n');
      QCOMPARE(buffer.lineOf(static_cast<qsizetype>(p)), qsizetype(p == model.size() ? lines - 1 : breaks));
      const std::size_t b = boundary(p);
      const qsizetype units = QString::fromUtf8(model.data(), static_cast<qsizetype>(b)).size();
      QCOMPARE(buffer.utf16Of(static_cast<qsizetype>(b)), units);
      QCOMPARE(buffer.positionOfUtf16(units), qsizetype(b));
      const std::size_t to = std::min(model.size(), p + 5);
      const bool special = std::any_of(model.begin() + static_cast<std::ptrdiff_t>(p),
                                       model.begin() + static_cast<std::ptrdiff_t>(to), [](char c) {
                                         const auto u = static_cast<unsigned char>(c);
                                         return u == '\t' || u >= 0xC0;
                                       });
      QCOMPARE(buffer.hasSpecials(static_cast<qsizetype>(p), static_cast<qsizetype>(to)), special);
    }
    QCOMPARE(buffer.utf16Size(), QString::fromStdString(model).size());
  };
  for (int step = 0; step < 400; ++step) {
    const quint32 what = random.bounded(10u);
    if (what < 2 && buffer.canUndo()) {
      buffer.undo();
      redone.push_back(model);
      model = undone.back();
      undone.pop_back();
      // Typing runs undo together: the model goes back past all of them.
      while (!undone.empty() && buffer.text().toStdString() != model) {
        model = undone.back();
        undone.pop_back();
      }
    } else if (what < 3 && buffer.canRedo()) {
      buffer.redo();
      undone.push_back(model);
      model = redone.back();
      redone.pop_back();
    } else {
      const std::size_t from = boundary(random.bounded(static_cast<quint32>(model.size() + 1)));
      const std::size_t to = boundary(std::min(model.size(), from + random.bounded(what == 9 ? 200u : 12u)));
      const std::string& with = pieces[random.bounded(static_cast<quint32>(std::size(pieces)))];
      if (to == from && with.empty()) continue;
      undone.push_back(model);
      redone.clear();
      buffer.closeGroup();
      QVERIFY(buffer.replace(static_cast<qsizetype>(from), static_cast<qsizetype>(to), QByteArray::fromStdString(with),
                             {}));
      model.replace(from, to - from, with);
    }
    check(step);
    if (QTest::currentTestFailed()) return;
  }
}

// Each edit undone with Ctrl+Z, the text and selection as they were, and
// redone with Ctrl+Shift+Z or Ctrl+Y; the context menu offers both.
void WindowTest::undoAndRedo_data() {
  QTest::addColumn<QString>("edit");
  QTest::addColumn<QString>("after");
  QTest::addColumn<int>("redoKey");  // Qt::Key_Z with Shift, or Qt::Key_Y
  const QString text = "0x0000, 0x1111, \n0x2222, \n";
  QTest::newRow("typing a run") << "type" << "0x0000, abc0x1111, \n0x2222, \n" << int(Qt::Key_Z);
  QTest::newRow("select all, type") << "select all, type" << "q" << int(Qt::Key_Y);
  QTest::newRow("Return") << "return" << "0x0000, \n0x1111, \n0x2222, \n" << int(Qt::Key_Y);
  QTest::newRow("paste") << "paste" << "0x0000, // логотип\n0x1111, \n0x2222, \n" << int(Qt::Key_Z);
  QTest::newRow("cut") << "cut" << "0x0000, 0x2222, \n" << int(Qt::Key_Z);
  QTest::newRow("Ctrl+Backspace") << "ctrl+backspace" << "0x1111, \n0x2222, \n" << int(Qt::Key_Y);
  QTest::newRow("Ctrl+Delete") << "ctrl+delete" << "0x0000, \n0x2222, \n" << int(Qt::Key_Z);
  QTest::newRow("Ctrl+Delete at a line's end") << "ctrl+delete at end" << "0x0000, 0x1111, 0x2222, \n"
                                               << int(Qt::Key_Z);
}

void WindowTest::undoAndRedo() {
  QFETCH(QString, edit);
  QFETCH(QString, after);
  QFETCH(int, redoKey);
  ArrayTextArea* memo = form_->Memo1;
  const QString text = "0x0000, 0x1111, \n0x2222, \n";
  memo->setPlainText(text);
  memo->setFocus();
  memo->setSelection(8, 8);  // before 0x1111
  if (edit == "type") {
    QTest::keyClicks(memo, "abc");
  } else if (edit == "select all, type") {
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(memo, "q");
  } else if (edit == "return") {
    QTest::keyClick(memo, Qt::Key_Return);
  } else if (edit == "paste") {
    QGuiApplication::clipboard()->setText("// логотип\n");
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
  } else if (edit == "cut") {
    memo->setSelection(8, 17);
    QTest::keyClick(memo, Qt::Key_X, Qt::ControlModifier);
  } else if (edit == "ctrl+backspace") {
    QTest::keyClick(memo, Qt::Key_Backspace, Qt::ControlModifier);
  } else if (edit == "ctrl+delete") {
    QTest::keyClick(memo, Qt::Key_Delete, Qt::ControlModifier);
  } else if (edit == "ctrl+delete at end") {
    memo->setSelection(16, 16);
    QTest::keyClick(memo, Qt::Key_Delete, Qt::ControlModifier);
  }
  QCOMPARE(memo->toPlainText(), after);
  const qsizetype caretAfter = memo->caretPosition();
  const auto selectionBefore = edit == "select all, type" ? std::pair<qsizetype, qsizetype>{0, text.size()}
                               : edit == "cut"            ? std::pair<qsizetype, qsizetype>{8, 17}
                               : edit == "ctrl+delete at end" ? std::pair<qsizetype, qsizetype>{16, 16}
                                                              : std::pair<qsizetype, qsizetype>{8, 8};
  for (int round = 0; round < 2; ++round) {
    QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(memo->toPlainText(), text);
    QCOMPARE(std::pair(memo->selectionStart(), memo->selectionEnd()), selectionBefore);
    QVERIFY(!memo->isUndoAvailable());
    if (redoKey == Qt::Key_Z) QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    else QTest::keyClick(memo, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(memo->toPlainText(), after);
    QCOMPARE(memo->caretPosition(), caretAfter);
    QVERIFY(!memo->isRedoAvailable());
  }
  // The context menu's first two entries do the same.
  std::unique_ptr<QMenu> menu(memo->createStandardContextMenu());
  const QList<QAction*> actions = menu->actions();
  QCOMPARE(withoutMnemonic(actions[0]->text()).section('\t', 0, 0), QString("Отменить действие"));
  QCOMPARE(withoutMnemonic(actions[1]->text()).section('\t', 0, 0), QString("Повторить действие"));
  QVERIFY(actions[0]->isEnabled() && !actions[1]->isEnabled());
  actions[0]->trigger();
  QCOMPARE(memo->toPlainText(), text);
  std::unique_ptr<QMenu> again(memo->createStandardContextMenu());
  QVERIFY(!again->actions()[0]->isEnabled() && again->actions()[1]->isEnabled());
  again->actions()[1]->trigger();
  QCOMPARE(memo->toPlainText(), after);
}

// After "Выбрать всё" and "Скопировать в буфер обмена", keys edit the text
// without touching the copied block: the clipboard keeps the text, the
// area's block is the very one it had (never copied), also after "select
// all, type" and its undo; a run of typing undoes as one step, and moving
// the caret starts another.
void WindowTest::typingAfterACopyLeavesTheCopiedText() {
  const QString path = kSuite + "/g/rgb24.bmp";
  typePath(path);
  clickAndCatchMessage(form_->Button3);
  ArrayTextArea* memo = form_->Memo1;
  const QString converted = memo->toPlainText();
  const QByteArray block = memo->text();
  QTest::mouseClick(form_->Button2, Qt::LeftButton);
  QTest::mouseClick(form_->Button4, Qt::LeftButton);
  memo->setFocus();
  QTest::keyClick(memo, Qt::Key_Home, Qt::ControlModifier);
  QTest::keyClicks(memo, "abc");
  QTest::keyClick(memo, Qt::Key_End);
  QTest::keyClicks(memo, "def");
  QCOMPARE(QGuiApplication::clipboard()->text(), converted);
  QVERIFY(memo->buffer().pieceCount() <= 5);
  // A selection across the typed and the converted text, copied, then the
  // text typed on: the copy is the text as it was selected.
  const qsizetype lineEnd = memo->caretPosition();
  memo->setSelection(1, lineEnd);
  const QString selected = memo->selectedText();
  QString edited = "abc" + converted;
  edited.insert(edited.indexOf('\n'), "def");
  QCOMPARE(selected, edited.mid(1, lineEnd - 1));
  QTest::mouseClick(form_->Button4, Qt::LeftButton);
  memo->setSelection(lineEnd, lineEnd);
  QTest::keyClicks(memo, "ghi");
  QCOMPARE(QGuiApplication::clipboard()->text(), selected);
  QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);  // "ghi"
  QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);  // "def"
  QCOMPARE(memo->toPlainText(), "abc" + converted);
  QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);  // "abc"
  QCOMPARE(memo->toPlainText(), converted);
  QVERIFY(memo->text().isSharedWith(block));

  QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(memo, "b");
  QCOMPARE(memo->toPlainText(), QString("b"));
  QCOMPARE(memo->buffer().pieceCount(), 1);
  QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
  QVERIFY(memo->text().isSharedWith(block));
  QCOMPARE(memo->selectedText(), converted);
  QCOMPARE(QGuiApplication::clipboard()->text(), selected);

  // A large paste undone, then a key: the pasted block is let go.
  QByteArray pasted(1 << 20, 'p');
  QGuiApplication::clipboard()->setText(QString::fromLatin1(pasted));
  QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
  pasted = memo->text();  // the pasted block, shared
  QVERIFY(pasted.isDetached() == false);
  QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClicks(memo, "k");
  QVERIFY(pasted.isDetached());
}

namespace {

// Columns of `image` (device pixels) in rows [top, bottom) where some pixel
// is `colour` (or, with `dark`, darker than the midpoint).
std::vector<bool> columnsWith(const QImage& image, int top, int bottom, QColor colour, bool dark = false) {
  std::vector<bool> columns(static_cast<std::size_t>(image.width()));
  for (int y = std::max(0, top); y < std::min(bottom, image.height()); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (dark ? pixel.lightness() < 128 : pixel == colour) columns[static_cast<std::size_t>(x)] = true;
    }
  return columns;
}

}  // namespace

// Where each character is drawn is where the caret and the mouse find it:
// on a line of values, tabs, Cyrillic and a space-separated word, every
// non-blank character has ink inside its own cell (from its caret x to the
// next), blanks none; selecting one character highlights exactly its cell;
// a click just inside either half of the cell lands before or after it;
// QPlainTextEdit puts each caret at the same place. Run also with
// QT_SCALE_FACTOR=2.
void WindowTest::hitTestingIsPainting() {
  ArrayTextArea* memo = form_->Memo1;
  const QString line = "0xF800, 0x07E0, 0x001F, 0xFFFF, 0x1234,\tx\t\tжук 0xABCD, 0x9999, 0x0000, end";
  memo->setPlainText(line + "\n0x0000, \n");
  memo->setSelection(0, 0);
  form_->Button2->setFocus();  // no caret in the picture
  QCoreApplication::processEvents();
  const QImage plain = memo->viewport()->grab().toImage();
  const qreal scale = plain.devicePixelRatio();
  const QByteArray bytes = line.toUtf8();
  std::vector<qsizetype> starts;
  for (qsizetype p = 0; p <= bytes.size(); ++p)
    if (p == bytes.size() || (static_cast<unsigned char>(bytes[p]) & 0xC0) != 0x80) starts.push_back(p);
  const QRectF firstCaret = memo->caretRectAt(0);
  QCOMPARE(memo->caretRectAt(bytes.size()).top(), firstCaret.top());  // one row
  // Qt's own text box, given the same font, line and tab stops, puts every
  // character's caret at the same distance from the line's start.
  QPlainTextEdit reference;
  reference.setFont(memo->font());
  reference.setLineWrapMode(QPlainTextEdit::NoWrap);
  reference.setPlainText(line);
  reference.setTabStopDistance(8 * QFontMetricsF(memo->font()).horizontalAdvance(' '));
  reference.resize(1200, 100);
  auto referenceX = [&](int index) {
    QTextCursor cursor(reference.document());
    cursor.setPosition(index);
    return reference.cursorRect(cursor).x();
  };
  for (int i = 0; i <= line.size(); ++i) {
    const qsizetype position = line.left(i).toUtf8().size();
    QVERIFY2(std::abs((memo->caretRectAt(position).x() - firstCaret.x()) - (referenceX(i) - referenceX(0))) <= 1.0,
             qPrintable(QString("character %1: %2 here, %3 in QPlainTextEdit")
                            .arg(i)
                            .arg(memo->caretRectAt(position).x() - firstCaret.x())
                            .arg(referenceX(i) - referenceX(0))));
  }
  const auto ink = columnsWith(plain, static_cast<int>(firstCaret.top() * scale),
                               static_cast<int>(firstCaret.bottom() * scale), {}, true);
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    const qsizetype position = starts[i];
    const qreal left = memo->caretRectAt(position).x();
    const qreal right = memo->caretRectAt(starts[i + 1]).x();
    QVERIFY2(right > left, qPrintable(QString("character %1").arg(i)));
    const bool blank = bytes[position] == ' ' || bytes[position] == '\t';
    // A tab reaches the next stop, every eight spaces' width.
    if (bytes[position] == '\t') {
      const qreal space = memo->caretRectAt(bytes.indexOf(' ') + 1).x() - memo->caretRectAt(bytes.indexOf(' ')).x();
      const qreal stops = (right - firstCaret.x()) / (8 * space);
      QVERIFY2(std::abs(stops - std::round(stops)) < 0.01 && right - left > space / 2,
               qPrintable(QString("a tab from %1 to %2").arg(left).arg(right)));
    }
    // Ink in the cell's inside (glyphs may touch the neighbour's edge).
    bool inked = false;
    for (int x = static_cast<int>(std::ceil((left + 1) * scale)); x < static_cast<int>((right - 1) * scale); ++x)
      inked = inked || ink[static_cast<std::size_t>(x)];
    QVERIFY2(inked != blank, qPrintable(QString("character %1 (%2) at x %3..%4: %5")
                                            .arg(i)
                                            .arg(QString::fromUtf8(bytes.mid(position, starts[i + 1] - position)))
                                            .arg(left)
                                            .arg(right)
                                            .arg(inked ? "ink in a blank" : "no ink")));
    // Selecting it highlights its cell.
    memo->setSelection(position, starts[i + 1]);
    QCoreApplication::processEvents();
    const QColor highlight = memo->palette().color(QPalette::Inactive, QPalette::Highlight);
    const auto band = columnsWith(memo->viewport()->grab().toImage(), static_cast<int>(firstCaret.top() * scale),
                                  static_cast<int>(firstCaret.bottom() * scale), highlight);
    const auto first = static_cast<qreal>(std::find(band.begin(), band.end(), true) - band.begin());
    const auto last = static_cast<qreal>(band.rend() - std::find(band.rbegin(), band.rend(), true));
    QVERIFY2(std::abs(first - left * scale) <= 1 && std::abs(last - right * scale) <= 1,
             qPrintable(QString("character %1: highlight %2..%3, cell %4..%5").arg(i).arg(first).arg(last).arg(left * scale).arg(right * scale)));
    // Clicks in its left and right parts.
    const int y = static_cast<int>(firstCaret.center().y());
    QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, QPoint(static_cast<int>(std::ceil(left + 0.25)), y));
    QCOMPARE(memo->caretPosition(), position);
    if (right - left >= 3) {
      QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, QPoint(static_cast<int>(std::floor(right - 0.5)), y));
      QCOMPARE(memo->caretPosition(), starts[i + 1]);
    }
    if (QTest::currentTestFailed()) return;
  }
}

// Lines longer than the area, with and without tabs, wrap into rows the
// scroll bar counts: Down from the start visits every row once and always
// shows the caret; the scroll bar's end shows the last row; Ctrl+End and
// typing at the end keep the caret in view.
void WindowTest::everyRowCanBeReached() {
  ArrayTextArea* memo = form_->Memo1;
  QString text;
  for (int i = 0; i < 30; ++i) text += "0x0000, ";
  text += "\n";
  text += QString("0x1234,\t").repeated(900) + "\n";  // tabs
  text += "short\n\n";
  text += QString("ж").repeated(6000) + "\n";         // Cyrillic
  text += QString("0xABCD, ").repeated(2000);           // the last line, wrapped
  memo->setPlainText(text);
  memo->setFocus();
  QTest::keyClick(memo, Qt::Key_Home, Qt::ControlModifier);
  QVERIFY(memo->rowCount() > 6 + 100);
  qsizetype steps = 0;
  qreal lastTop = -1;
  qsizetype lastPosition = -1;
  while (memo->caretPosition() < memo->text().size() && steps < memo->rowCount() + 5) {
    QTest::keyClick(memo, Qt::Key_Down);
    ++steps;
    const QRectF caret = memo->caretRect();
    QVERIFY2(caret.top() >= 0 && caret.bottom() <= memo->viewport()->height(), qPrintable(QString("row %1").arg(steps)));
    QVERIFY(memo->caretPosition() > lastPosition);
    QVERIFY(caret.top() >= lastTop || memo->firstVisibleRow() > 0);
    lastTop = caret.top();
    lastPosition = memo->caretPosition();
  }
  // The last Down goes from the last row to the end of the text.
  QVERIFY2(steps == memo->rowCount() - 1 || steps == memo->rowCount(),
           qPrintable(QString("%1 steps, %2 rows").arg(steps).arg(memo->rowCount())));
  QCOMPARE(memo->verticalScrollBar()->maximum(), memo->rowCount() - memo->visibleRows());

  QTest::keyClick(memo, Qt::Key_Home, Qt::ControlModifier);
  QCOMPARE(memo->firstVisibleRow(), 0);
  QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
  QRectF caret = memo->caretRect();
  QVERIFY(caret.top() >= 0 && caret.bottom() <= memo->viewport()->height());
  QCOMPARE(memo->firstVisibleRow(), memo->verticalScrollBar()->maximum());
  QTest::keyClicks(memo, QString("0xEEEE, ").repeated(40));
  caret = memo->caretRect();
  QVERIFY(caret.top() >= 0 && caret.bottom() <= memo->viewport()->height());
  // Scrolled to the top, then to the bar's end: the text's last character
  // is on the last whole row.
  memo->verticalScrollBar()->setValue(0);
  memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
  const QRectF end = memo->caretRectAt(memo->text().size());
  QVERIFY(end.bottom() <= memo->viewport()->height() && end.bottom() > memo->viewport()->height() - memo->lineHeight() - 1);
}

// A screen reader finds the text area as editable text with its text,
// caret and selection, and can edit it; the path field is named by its
// label.
void WindowTest::screenReadersSeeTheText() {
  ArrayTextArea* memo = form_->Memo1;
  memo->setPlainText("0x0000, 0x1111, \n// логотип 😀\n};\n");
  QAccessibleInterface* area = QAccessible::queryAccessibleInterface(memo);
  QVERIFY(area);
  QCOMPARE(area->role(), QAccessible::EditableText);
  QVERIFY(area->state().editable && area->state().multiLine && area->state().focusable);
  QCOMPARE(area->text(QAccessible::Name), form_->GroupBox2->title());
  QAccessibleTextInterface* text = area->textInterface();
  QVERIFY(text && area->editableTextInterface());
  const QString all = memo->toPlainText();
  QCOMPARE(text->characterCount(), all.size());
  QCOMPARE(text->text(0, text->characterCount()), all);
  const int emoji = static_cast<int>(all.indexOf("😀"));
  QCOMPARE(text->text(emoji - 8, emoji + 2), QString("логотип 😀"));
  memo->setSelection(memo->text().indexOf("логотип"), memo->text().indexOf(" 😀"));
  int start = 0, end = 0;
  QCOMPARE(text->selectionCount(), 1);
  text->selection(0, &start, &end);
  QCOMPARE(all.mid(start, end - start), QString("логотип"));
  QCOMPARE(text->cursorPosition(), end);
  QCOMPARE(text->textAtOffset(start + 2, QAccessible::WordBoundary, &start, &end), QString("логотип"));
  QCOMPARE(text->textAtOffset(3, QAccessible::LineBoundary, &start, &end), QString("0x0000, 0x1111, \n"));
  QCOMPARE(text->textAfterOffset(3, QAccessible::LineBoundary, &start, &end), QString("// логотип 😀\n"));
  text->setCursorPosition(emoji + 2);
  QCOMPARE(memo->caretPosition(), memo->text().indexOf("\n};"));
  // Where a character is drawn, on the screen, and back.
  const QRect box = text->characterRect(3);
  QCOMPARE(text->offsetAtPoint(box.center()), 3);
  area->editableTextInterface()->replaceText(0, 6, "0xFFFF");
  QCOMPARE(memo->toPlainText().left(8), QString("0xFFFF, "));
  QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(memo->toPlainText(), all);

  QAccessibleInterface* path = QAccessible::queryAccessibleInterface(form_->Edit1);
  QCOMPARE(path->text(QAccessible::Name), form_->Label1->text());
}

// Triple-click selects the line; dragging below the area scrolls on while
// the mouse is held still; middle-click pastes the primary selection where
// the platform has one (the end-to-end test shows it under X).
void WindowTest::x11Habits() {
  ArrayTextArea* memo = form_->Memo1;
  QString text;
  for (int i = 0; i < 200; ++i) text += QString("0x%1, 0x0000, \n").arg(i, 4, 16, QChar('0'));
  memo->setPlainText(text);
  memo->setSelection(0, 0);
  const QPoint second(20, memo->lineHeight() + memo->lineHeight() / 2);
  QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, second);
  QMouseEvent dbl(QEvent::MouseButtonDblClick, second, memo->viewport()->mapToGlobal(second), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(memo->viewport(), &dbl);
  QTest::mouseRelease(memo->viewport(), Qt::LeftButton, {}, second);
  QCOMPARE(memo->selectedText(), QString("0x0001"));
  QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, second);
  QCOMPARE(memo->selectedText(), QString("0x0001, 0x0000, \n"));
  QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);

  // A double click on each of a full line's 14 values selects that value.
  QString values;
  for (int i = 0; i < 14; ++i) values += QString("0x%1, ").arg(i * 0x1111 + 0x10, 4, 16, QChar('0')).toUpper().replace("0X", "0x");
  memo->setPlainText(values + "\n");
  for (int i = 0; i < 14; ++i) {
    const QRectF first = memo->caretRectAt(i * 8 + 2);
    const QRectF last = memo->caretRectAt(i * 8 + 5);
    const QPoint middle(static_cast<int>((first.x() + last.x()) / 2), static_cast<int>(first.center().y()));
    QMouseEvent press(QEvent::MouseButtonDblClick, middle, memo->viewport()->mapToGlobal(middle), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(memo->viewport(), &press);
    QTest::mouseRelease(memo->viewport(), Qt::LeftButton, {}, middle);
    QCOMPARE(memo->selectedText(), values.mid(i * 8, 6));
  }
  memo->setPlainText(text);

  memo->verticalScrollBar()->setValue(0);
  QTest::mousePress(memo->viewport(), Qt::LeftButton, {}, QPoint(1, 5));
  const QPoint below(20, memo->viewport()->height() + 3 * memo->lineHeight());
  QMouseEvent move(QEvent::MouseMove, below, memo->viewport()->mapToGlobal(below), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(memo->viewport(), &move);
  const int afterMove = memo->verticalScrollBar()->value();
  QTest::qWait(600);  // held still
  const int afterWait = memo->verticalScrollBar()->value();
  QTest::mouseRelease(memo->viewport(), Qt::LeftButton, {}, below);
  QVERIFY2(afterWait >= afterMove + 10, qPrintable(QString("%1 rows, then %2").arg(afterMove).arg(afterWait)));
  QCOMPARE(memo->selectionStart(), 0);
  // The selection reaches the last row shown, and scrolling ends with the
  // button's release.
  QCOMPARE(memo->caretRect().top(), (memo->visibleRows() - 1) * memo->lineHeight());
  const int released = memo->verticalScrollBar()->value();
  QTest::qWait(200);
  QCOMPARE(memo->verticalScrollBar()->value(), released);

  if (QGuiApplication::clipboard()->supportsSelection()) {
    QGuiApplication::clipboard()->setText("PRIMARY", QClipboard::Selection);
    QTest::mouseClick(memo->viewport(), Qt::MiddleButton, {}, QPoint(2, memo->lineHeight() / 2));
    QVERIFY(memo->toPlainText().contains("PRIMARY"));
  }
}

// A window that fits the screen keeps its fixed size (1920 x 1080 here);
// at QT_SCALE_FACTOR=2 the screen is 960 x 540 to the window, which then
// fits into it, and its scroll bars bring every control into view and
// within reach of the mouse.
void WindowTest::windowFitsTheScreen() {
  const QSize design(1051, 603);
  const QSize screen = form_->screen()->availableGeometry().size();
  const int scale = std::max(1, qEnvironmentVariableIntValue("QT_SCALE_FACTOR"));
  QCOMPARE(QGuiApplication::primaryScreen()->geometry().size() * scale, QSize(1920, 1080));
  auto* across = form_->findChild<QScrollBar*>("FormScrollAcross");
  auto* down = form_->findChild<QScrollBar*>("FormScrollDown");
  QVERIFY(across && down);
  if (scale < 2) {
    QVERIFY(screen.width() >= 1100 && screen.height() >= 700);
    QCOMPARE(form_->size(), design);
    QCOMPARE(form_->minimumSize(), form_->maximumSize());
    QVERIFY(!across->isVisible() && !down->isVisible());
    QCOMPARE(form_->Memo1->pos(), QPoint(16, 124));
    return;
  }
  QVERIFY(form_->width() <= screen.width() && form_->height() <= screen.height());
  QVERIFY(form_->width() < design.width() && form_->height() < design.height());
  QCOMPARE(form_->maximumSize(), design);
  QVERIFY(across->isVisible() && down->isVisible());
  // The buttons at the bottom right, scrolled into view and clicked.
  form_->Memo1->setPlainText("0x0000, ");
  form_->Memo1->setSelection(0, 0);
  across->setValue(across->maximum());
  down->setValue(down->maximum());
  const QRect shown(0, 0, down->x(), across->y());
  for (QPushButton* button : {static_cast<QPushButton*>(form_->Button2), static_cast<QPushButton*>(form_->Button4)})
    QVERIFY2(shown.contains(QRect(button->mapTo(form_.get(), QPoint(0, 0)), button->size())),
             qPrintable(button->objectName()));
  QTest::mouseClick(form_->Button2, Qt::LeftButton);
  QCOMPARE(form_->Memo1->selectedText(), QString("0x0000, "));
  // Back at the top left, the focus taken by the last button scrolls it in.
  across->setValue(0);
  down->setValue(0);
  QCOMPARE(form_->GroupBox1->pos(), QPoint(8, 8));
  activate();
  form_->Button4->setFocus(Qt::TabFocusReason);
  QVERIFY(shown.contains(QRect(form_->Button4->mapTo(form_.get(), QPoint(0, 0)), form_->Button4->size())));
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
