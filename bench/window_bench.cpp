// Times the window with one picture of SIZE x SIZE pixels: from the click on
// "Конвертировать" to a text ready in the text area, then "Выбрать всё" +
// "Скопировать в буфер обмена" (and a paste by xclip when an X display is
// there), and the memory the text takes, per byte of text; then keys typed
// into the text area after the copy (the slowest of 20, and the memory
// after them), Shift+Up after "Выбрать всё", and "select all, type a key"
// undone with Ctrl+Z (its time,
// and whether the whole text came back). Prints one line of name=value
// figures; bench/window_compare.sh runs it for several sizes
// and against an earlier build of the window, side by side.
//   window_bench SIZE
// Built only from what every version of the window offers (its buttons, the
// path field, the clipboard), so that the same source measures each.
// Prints figures; it is not a test.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>

#include "bench_pictures.h"
#include "main_window.h"

namespace {

// A field of /proc/self/status ("VmRSS", "VmHWM") in MiB, or -1.
double statusMiB(const char* field) {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  const QByteArray key = QByteArray(field) + ':';
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024;
  return -1;
}

double cpuMs() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Waits for a Convert command to end where the window runs it apart from
// its own thread; a window that converts inside the click has ended already.
template <class Form>
void waitForConvert(Form& form) {
  if constexpr (requires { form.converting(); }) {
    // Looked at now and then from the event loop, which sleeps meanwhile:
    // a busy wait here would take the processor from the conversion.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!form.converting()) loop.quit();
    });
    poll.start(5);
    if (form.converting()) loop.exec();
  }
  QCoreApplication::processEvents();
}

// One key pressed and released on `target`, its work and the repaint it
// causes done: the milliseconds until the window would answer the next.
double keyMs(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
  QElapsedTimer clock;
  clock.start();
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(target, &release);
  QCoreApplication::processEvents();
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fputs("usage: window_bench SIZE\n", stderr);
    return 64;
  }
  const int size = QString(argv[1]).toInt();
  QTemporaryDir dir;
  const QString path = dir.filePath("picture.bmp");
  bmp565::bench::writeNoisePicture(path.toStdString(), size, size);

  TForm1 form;
  form.show();
  QCoreApplication::processEvents();
  // A message box (a picture the window refuses) is recorded and closed.
  QString message;
  QTimer boxes;
  QObject::connect(&boxes, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      message = box->text();
      box->accept();
    }
  });
  boxes.start(5);

  const double idle = statusMiB("VmRSS");
  form.Edit1->setText(path);
  const double cpuBefore = cpuMs();
  QElapsedTimer clock;
  clock.start();
  form.Button3->click();
  waitForConvert(form);
  const double fillMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  const double fillCpuMs = cpuMs() - cpuBefore;
  const double filled = statusMiB("VmRSS");
  const double fillPeak = statusMiB("VmHWM");
  if (!message.isEmpty()) {
    std::printf("size=%d refused_ms=%.0f peak_mib=%.0f message=\"%s\"\n", size, fillMs, fillPeak - idle,
                qPrintable(message));
    return 0;
  }

  clock.restart();
  form.Button2->click();
  form.Button4->click();
  QCoreApplication::processEvents();
  const double copyMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  const double copyPeak = statusMiB("VmHWM");
  const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
  const auto textBytes = static_cast<double>(copied ? copied->data("text/plain").size() : 0);

  double pasteMs = -1;
  if (QGuiApplication::platformName() == "xcb" && !QStandardPaths::findExecutable("xclip").isEmpty()) {
    // Another program pastes: the text crosses the X selection protocol
    // while our event loop serves it.
    clock.restart();
    QProcess xclip;
    QEventLoop loop;
    QObject::connect(&xclip, &QProcess::finished, &loop, &QEventLoop::quit);
    // Counted by wc, so that the pasted text is not held by this process
    // too and its peak memory stays the window's.
    xclip.start("sh", {"-c", "xclip -o -selection clipboard | wc -c"});
    QTimer::singleShot(300000, &xclip, &QProcess::kill);  // a paste that hangs ends the run, not the bench
    loop.exec();
    pasteMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (xclip.readAllStandardOutput().trimmed().toDouble() != textBytes) std::puts("paste: size differs!");
  }
  // Keys typed after the copy, at the start of the text: the clipboard
  // still holds the whole text meanwhile.
  QWidget* area = form.Memo1;
  area->setFocus();
  keyMs(area, Qt::Key_Home, Qt::ControlModifier);
  const double firstKeyMs = keyMs(area, Qt::Key_A, Qt::NoModifier, "a");
  double slowestKeyMs = firstKeyMs;
  for (int i = 1; i < 20; ++i) slowestKeyMs = std::max(slowestKeyMs, keyMs(area, Qt::Key_A, Qt::NoModifier, "a"));
  const double typed = statusMiB("VmRSS");
  const double typedPeak = statusMiB("VmHWM");
  const QMimeData* still = QGuiApplication::clipboard()->mimeData();
  const bool clipboardKept = still && static_cast<double>(still->data("text/plain").size()) == textBytes;

  // The selection of all but the last row: offered as the X primary
  // selection, as every selection is.
  form.Button2->click();
  const double shiftUpMs = keyMs(area, Qt::Key_Up, Qt::ShiftModifier);

  // The whole text replaced by one key, then Ctrl+Z.
  form.Button2->click();
  const double replaceMs = keyMs(area, Qt::Key_B, Qt::NoModifier, "b");
  const double undoMs = keyMs(area, Qt::Key_Z, Qt::ControlModifier);
  form.Button2->click();
  form.Button4->click();
  const QMimeData* after = QGuiApplication::clipboard()->mimeData();
  const auto afterUndo = static_cast<double>(after ? after->data("text/plain").size() : 0);
  const bool undone = afterUndo == textBytes + 20;

  const double mib = 1024.0 * 1024.0;
  std::printf(
      "size=%d text_mib=%.0f fill_ms=%.0f fill_cpu_ms=%.0f copy_ms=%.0f paste_ms=%.0f filled_mib=%.0f peak_mib=%.0f "
      "bytes_per_text_byte=%.2f peak_per_text_byte=%.2f first_key_ms=%.1f slowest_key_ms=%.1f "
      "typed_per_text_byte=%.2f typed_peak_per_text_byte=%.2f clipboard_kept=%s shift_up_ms=%.1f replace_ms=%.1f "
      "undo_ms=%.1f undone=%s\n",
      size, textBytes / mib, fillMs, fillCpuMs, copyMs, pasteMs, filled - idle, std::max(fillPeak, copyPeak) - idle,
      (filled - idle) * mib / textBytes, (std::max(fillPeak, copyPeak) - idle) * mib / textBytes, firstKeyMs,
      slowestKeyMs, (typed - idle) * mib / textBytes, (typedPeak - idle) * mib / textBytes,
      clipboardKept ? "yes" : "no", shiftUpMs, replaceMs, undoMs, undone ? "yes" : "no");
  return 0;
}
