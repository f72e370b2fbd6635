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
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <atomic>
#include <chrono>
#include <functional>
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

  QStringList filters;
  QString openText, cancelText;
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
    }
    dialog->reject();
  });
  typePath("typed/by/hand.bmp");
  QTest::mouseClick(form_->Button1, Qt::LeftButton);
  QCOMPARE(filters, QStringList{"Изображения (*.bmp *.BMP)"});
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

QTEST_MAIN(WindowTest)
#include "window_test.moc"
