// Times the window's text area: filling it through the Convert command
// against setting the same text in one call, and select-all + copy + a paste
// by another program (xclip) when an X display is there.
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
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_pictures.h"
#include "main_window.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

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

  for (const auto& [w, h] : {std::pair{128, 160}, std::pair{1024, 1024}}) {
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
  return 0;
}
