// Times the window's text area: filling it through the Convert command
// against setting the same text in one call, and select-all + copy + a paste
// by another program (xclip) when an X display is there. Then a large
// picture: its fill time, the process's peak memory, and the memory still
// held after its text is replaced by a small picture's.
// Prints figures; it is not a test.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "bench_pictures.h"
#include "main_window.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A field of /proc/self/status ("VmRSS", "VmHWM") in MiB, or -1.
double statusMiB(const char* field) {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  const QByteArray key = QByteArray(field) + ':';
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024;
  return -1;
}

// This process's processor time, which the other programs on a shared
// machine disturb less than the wall-clock time.
double cpuMs() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

template <class F>
double timeMs(F&& f) {
  QElapsedTimer t;
  t.start();
  f();
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const bool x11 = QGuiApplication::platformName() == "xcb";
  std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));

  // With a size given, only the large picture of that size.
  for (const auto& [w, h] : argc > 1 ? std::vector<std::pair<int, int>>{}
                                     : std::vector<std::pair<int, int>>{{128, 160}, {1024, 1024}}) {
    const QString path = dir.filePath(QString("p%1x%2.bmp").arg(w).arg(h));
    bmp565::bench::writeNoisePicture(path.toStdString(), w, h);
    TForm1 form;
    form.show();
    form.Edit1->setText(path);
    const int runs = w < 500 ? 15 : 5;

    std::vector<double> fill, setText;
    QString text;
    for (int i = 0; i < runs; ++i) {
      fill.push_back(timeMs([&] { form.Button3->click(); }));
      text = form.Memo1->toPlainText();
      form.Memo1->clear();
      QCoreApplication::processEvents();
      setText.push_back(timeMs([&] { form.Memo1->setPlainText(text); }));
      form.Memo1->clear();
      QCoreApplication::processEvents();
    }
    const double fillMs = median(fill), setMs = median(setText);
    std::printf("%dx%d (%lld lines): fill through Convert %.1f ms, setPlainText of the same text %.1f ms, ratio %.2f\n",
                w, h, static_cast<long long>(text.count('\n')), fillMs, setMs, fillMs / setMs);

    form.Button3->click();
    std::vector<double> copy, paste;
    for (int i = 0; i < 3; ++i) {
      copy.push_back(timeMs([&] {
        form.Button2->click();
        form.Button4->click();
      }));
      if (x11 && !QStandardPaths::findExecutable("xclip").isEmpty()) {
        // Another program pastes: the text crosses the X selection protocol
        // while our event loop serves it.
        paste.push_back(timeMs([&] {
          QProcess xclip;
          QEventLoop loop;
          QObject::connect(&xclip, &QProcess::finished, &loop, &QEventLoop::quit);
          xclip.start("xclip", {"-o", "-selection", "clipboard"});
          loop.exec();
          if (xclip.readAllStandardOutput().size() != text.size()) std::puts("  paste: size differs!");
        }));
      }
    }
    if (paste.empty()) {
      std::printf("%dx%d: select all + copy %.1f ms (no X display: paste not measured)\n", w, h, median(copy));
    } else {
      std::printf("%dx%d: select all + copy %.1f ms, paste by xclip %.1f ms, together %.1f ms\n", w, h,
                  median(copy), median(paste), median(copy) + median(paste));
    }
  }

  // One large picture: its fill time, the peak memory, and what stays after
  // its text is replaced by a small picture's, without and with a copy of
  // it on the clipboard (which must stay there until another program takes
  // the clipboard).
  const int big = argc > 1 ? QString(argv[1]).toInt() : 4096;
  const QString bigPath = dir.filePath("big.bmp");
  const QString smallPath = dir.filePath("small.bmp");
  bmp565::bench::writeNoisePicture(bigPath.toStdString(), big, big);
  bmp565::bench::writeNoisePicture(smallPath.toStdString(), 128, 160);
  {
    TForm1 form;
    form.show();
    QCoreApplication::processEvents();
    auto convert = [&](const QString& path) {
      form.Edit1->setText(path);
      const double ms = timeMs([&] { form.Button3->click(); });
      QCoreApplication::processEvents();
      return ms;
    };
    const double idle = statusMiB("VmRSS");
    const double cpuBefore = cpuMs();
    const double fillMs = convert(bigPath);
    const double fillCpuMs = cpuMs() - cpuBefore;
    const double filled = statusMiB("VmRSS");
    const double fillPeak = statusMiB("VmHWM");
    const auto characters = static_cast<long long>(form.Memo1->document()->characterCount());
    convert(smallPath);
    const double replaced = statusMiB("VmRSS");

    convert(bigPath);
    const double copyMs = timeMs([&] {
      form.Button2->click();
      form.Button4->click();
    });
    QCoreApplication::processEvents();
    const double copied = statusMiB("VmRSS");
    const double copyPeak = statusMiB("VmHWM");
    convert(smallPath);
    const double replacedCopied = statusMiB("VmRSS");
    QGuiApplication::clipboard()->clear();  // as when another program takes the clipboard
    QCoreApplication::processEvents();
    const double clipboardGone = statusMiB("VmRSS");

    std::printf("%dx%d (%lld characters): fill through Convert %.0f ms (%.0f ms of processor time); memory (MiB): "
                "idle %.0f, filled %.0f, peak %.0f, after a 128x160 text replaced it %.0f\n",
                big, big, characters, fillMs, fillCpuMs, idle, filled, fillPeak, replaced);
    std::printf("%dx%d with a copy: select all + copy %.0f ms; memory (MiB): after the copy %.0f, peak %.0f, "
                "after a 128x160 text replaced it %.0f (the clipboard holds the copy), once the clipboard is "
                "given up %.0f\n",
                big, big, copyMs, copied, copyPeak, replacedCopied, clipboardGone);
  }
  return 0;
}
