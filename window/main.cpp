// bmp565-gui: the converter's window.
#include <QApplication>

#include "main_window.h"

int main(int argc, char** argv) {
  QApplication Application(argc, argv);
  installToolkitTranslations(QLocale::system());
  TForm1 Form1;
  Form1.show();
  return QApplication::exec();
}
